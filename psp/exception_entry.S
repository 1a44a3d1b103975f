# The console's default exception handler: entered in exception mode on a
# processor exception of any thread. It saves the 32 general registers and
# Status, Cause, EPC and BadVAddr in psp_exception_frame (k0 and k1, the
# kernel's scratch registers, hold nothing of the thread's), then leaves
# exception mode into psp_exception_resume on the faulting thread.
	.set noreorder
	.set noat

	.text
	.globl psp_exception_entry
	.type psp_exception_entry, @function
	.balign 4
psp_exception_entry:
	lui $k0, %hi(psp_exception_frame)
	addiu $k0, $k0, %lo(psp_exception_frame)
	sw $0, 0($k0)
	sw $1, 4($k0)
	sw $2, 8($k0)
	sw $3, 12($k0)
	sw $4, 16($k0)
	sw $5, 20($k0)
	sw $6, 24($k0)
	sw $7, 28($k0)
	sw $8, 32($k0)
	sw $9, 36($k0)
	sw $10, 40($k0)
	sw $11, 44($k0)
	sw $12, 48($k0)
	sw $13, 52($k0)
	sw $14, 56($k0)
	sw $15, 60($k0)
	sw $16, 64($k0)
	sw $17, 68($k0)
	sw $18, 72($k0)
	sw $19, 76($k0)
	sw $20, 80($k0)
	sw $21, 84($k0)
	sw $22, 88($k0)
	sw $23, 92($k0)
	sw $24, 96($k0)
	sw $25, 100($k0)
	sw $26, 104($k0)
	sw $27, 108($k0)
	sw $28, 112($k0)
	sw $29, 116($k0)
	sw $30, 120($k0)
	sw $31, 124($k0)
	mfc0 $k1, $12
	sw $k1, 128($k0)
	mfc0 $k1, $13
	sw $k1, 132($k0)
	mfc0 $k1, $14
	sw $k1, 136($k0)
	mfc0 $k1, $8
	sw $k1, 140($k0)
	lui $k1, %hi(psp_exception_resume)
	addiu $k1, $k1, %lo(psp_exception_resume)
	mtc0 $k1, $14
	nop
	nop
	# The console's processor returns from an exception as MIPS32 does.
	.set push
	.set mips32
	eret
	.set pop
	nop
	.size psp_exception_entry, .-psp_exception_entry

# Back on the faulting thread, whose own stack may be what failed: the
# trap runs on a stack of its own.
	.globl psp_exception_resume
	.type psp_exception_resume, @function
	.balign 4
psp_exception_resume:
	lui $sp, %hi(psp_exception_stack_top)
	addiu $sp, $sp, %lo(psp_exception_stack_top)
	addiu $sp, $sp, -16
	lui $a0, %hi(psp_exception_frame)
	jal psp_exception_run
	addiu $a0, $a0, %lo(psp_exception_frame)
1:	b 1b
	nop
	.size psp_exception_resume, .-psp_exception_resume

# One stack for the trap: a second thread faulting while the first is still
# in its trap would share it.
	.bss
	.balign 16
psp_exception_stack:
	.space 16384
psp_exception_stack_top:

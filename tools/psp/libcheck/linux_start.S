# Start of a check program under qemu-mipsel (Linux o32): argc and argv on the
# stack; main's result goes to exit_group.
	.set noreorder
	.text
	.globl _start
	.type _start, @function
_start:
	lw $a0, 0($sp)
	addiu $a1, $sp, 4
	addiu $sp, $sp, -32
	jal main
	nop
	move $a0, $v0
	li $v0, 4246
	syscall
1:	b 1b
	nop

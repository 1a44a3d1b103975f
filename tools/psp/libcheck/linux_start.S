# Start of a check program under qemu-mipsel (Linux o32): argc and argv on the
# stack; main's result goes to the C library's exit, which flushes the
# streams and ends in _exit.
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
	jal exit
	move $a0, $v0
1:	b 1b
	nop

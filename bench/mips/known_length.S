# A program of known length for checking the instruction counter: 3 + 3 * LOOPS
# + 1 instructions run, the exit call included.
    .set noreorder
    .text
    .globl __start
    .type __start, @function
__start:
    li $t0, LOOPS
1:  addiu $t0, $t0, -1
    bnez $t0, 1b
    nop
    li $a0, 0
    li $v0, 4001            # exit
    syscall
    .size __start, . - __start

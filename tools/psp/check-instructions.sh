#!/bin/sh
# Fails when the console program holds an instruction its processor lacks:
# MIPS32's SPECIAL2 group (mul, clz, clo, madd, msub), 64-bit FPU loads and
# stores (ldc1/sdc1 decode as vector-unit loads there), trap instructions,
# any double-precision FPU operation, rdhwr (thread-local storage reads the
# UserLocal register, which the console does not have), and any access
# through gp (the program has no small data, so nothing may depend on the gp
# a thread starts with).
#
# Usage: check-instructions.sh PROGRAM.elf [OBJDUMP]
set -e
program=$1
objdump=${2:-mipsel-linux-gnu-objdump}
[ -f "$program" ] || { echo "usage: $0 PROGRAM.elf [OBJDUMP]" >&2; exit 2; }

# Decoded as MIPS32 release 2, so that the instructions MIPS II lacks show by
# name; a word that decodes as nothing is reported too.
found=$("$objdump" -d --no-show-raw-insn -M no-aliases -m mips:isa32r2 "$program" | awk '
    /^[0-9a-f]+ <.*>:$/ { function_name = $2; next }
    NF >= 2 && $1 ~ /^[0-9a-f]+:$/ {
        op = $2
        if (op ~ /^(mul|clz|clo|madd|maddu|msub|msubu)$/ ||
            op ~ /^(ldc1|sdc1|ldxc1|sdxc1|luxc1|suxc1|ldc2|sdc2|mthc1|mfhc1|dmfc1|dmtc1)$/ ||
            op ~ /^t(eq|ne|ge|geu|lt|ltu)i?$/ || op == "rdhwr" || op == ".word" ||
            op ~ /\.d$/ || op ~ /^cvt\.d\./ || $3 ~ /\(gp\)/)
            print function_name " " $0
    }')
if [ -n "$found" ]; then
    echo "$program: instructions the console cannot run:" >&2
    echo "$found" | head -40 >&2
    exit 1
fi
echo "$program: every instruction runs on the console"

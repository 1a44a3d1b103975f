// A qemu TCG plugin for qemu-mipsel that counts the guest's executed
// instructions exactly, each one against the function (ELF symbol) it lies in,
// and beside them the double-precision floating-point instructions and the
// calls into the C library's 64-bit division helpers, by calling function.
//
//   qemu-mipsel -plugin ./count_plugin.so,out=COUNTS.txt PROGRAM ARGS...
//
// COUNTS.txt, written when the program exits, holds one line a record:
//   total N
//   insns FUNCTION N
//   double FUNCTION N        double-precision arithmetic (only functions that ran any)
//   dmove FUNCTION N         64-bit FPU loads, stores and moves (ldc1, sdc1, ...:
//                            also how the ABI saves float registers)
//   call HELPER CALLER N     (only helpers that were called)
// Every instruction gets its own inline counter, added to before it runs, so
// a block left early (a fault, the exit call) counts exactly what ran.
//
// Only the handful of declarations the plugin uses are written out below;
// they follow qemu's plugin interface (version 1, as qemu 7.2 offers it).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
struct qemu_info_t {
    const char *target_name;
    struct {
        int min;
        int cur;
    } version;
    bool system_emulation;
    union {
        struct {
            int smp_vcpus;
            int max_vcpus;
        } system;
    };
};
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS = 0 };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 = 0 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn *insn,
                                                enum qemu_plugin_op op, void *ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
const void *qemu_plugin_insn_data(const struct qemu_plugin_insn *insn);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn *insn);
const char *qemu_plugin_insn_symbol(const struct qemu_plugin_insn *insn);
void qemu_plugin_outs(const char *string);

// What qemu looks up in the plugin (C linkage, exported by default).
extern const int qemu_plugin_version;
int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv);
}

const int qemu_plugin_version = 1;

namespace {

// The 64-bit division and remainder helpers of libgcc.
const char *const kHelpers[] = {"__divdi3",  "__udivdi3",   "__moddi3",
                                "__umoddi3", "__divmoddi4", "__udivmoddi4"};
const int kHelperCount = sizeof kHelpers / sizeof kHelpers[0];

struct Function {
    std::string name;
    uint64_t insns = 0;
    uint64_t doubles = 0;
    uint64_t double_moves = 0;
    int helper = -1;                    // index into kHelpers, or -1
    uint64_t calls[kHelperCount] = {};  // helper calls made from this function
};

std::mutex functions_lock;
std::map<std::string, Function *> functions;
std::string out_path;

// Written and read only inside the block callbacks: the function whose block
// last ended in a call, until a helper's first block takes it.
Function *last_caller = nullptr;

Function *function_named(const char *symbol) {
    std::string name = symbol != nullptr && symbol[0] != '\0' ? symbol : "?";
    auto found = functions.find(name);
    if (found != functions.end()) return found->second;
    Function *f = new Function;
    f->name = name;
    for (int i = 0; i < kHelperCount; i++)
        if (name == kHelpers[i]) f->helper = i;
    functions[name] = f;
    return f;
}

uint32_t insn_word(const struct qemu_plugin_insn *insn) {
    uint32_t word = 0;
    if (qemu_plugin_insn_size(insn) == 4) memcpy(&word, qemu_plugin_insn_data(insn), 4);
    return word;  // the guest is little-endian, as is the host
}

// MIPS32r2 double-precision arithmetic: every COP1 operation in the D or L
// format, the conversions to D, the COP1X multiply-adds in D.
bool is_double(uint32_t w) {
    uint32_t opcode = w >> 26;
    if (opcode == 0x11) {
        uint32_t fmt = (w >> 21) & 0x1F, funct = w & 0x3F;
        if (fmt == 0x11 || fmt == 0x15) return true;                     // .d, .l
        if ((fmt == 0x10 || fmt == 0x14) && funct == 0x21) return true;  // cvt.d.s, cvt.d.w
        return false;
    }
    if (opcode == 0x13) {
        uint32_t funct = w & 0x3F;
        return (funct >> 3) >= 4 && (funct & 7) == 1;  // madd.d, msub.d, nmadd.d, nmsub.d
    }
    return false;
}

// The 64-bit FPU loads, stores and half moves: ldc1, sdc1, ldxc1, sdxc1,
// luxc1, suxc1, mfhc1, mthc1.
bool is_double_move(uint32_t w) {
    uint32_t opcode = w >> 26;
    if (opcode == 0x35 || opcode == 0x3D) return true;
    if (opcode == 0x11) {
        uint32_t fmt = (w >> 21) & 0x1F;
        return fmt == 0x03 || fmt == 0x07;
    }
    if (opcode == 0x13) {
        uint32_t funct = w & 0x3F;
        return funct == 0x01 || funct == 0x09 || funct == 0x05 || funct == 0x0D;
    }
    return false;
}

// jal, jalr, bal/bgezal/bltzal (and their likely forms).
bool is_call(uint32_t w) {
    uint32_t opcode = w >> 26;
    if (opcode == 0x03) return true;                        // jal
    if (opcode == 0x00 && (w & 0x3F) == 0x09) return true;  // jalr
    if (opcode == 0x01) {
        uint32_t rt = (w >> 16) & 0x1F;
        return rt == 0x10 || rt == 0x11 || rt == 0x12 || rt == 0x13;  // bltzal, bgezal (+likely)
    }
    return false;
}

struct BlockNote {
    Function *first;      // function of the block's first instruction
    Function *calls_out;  // function making a call from this block, or null
};

void on_block(unsigned int, void *userdata) {
    BlockNote *note = static_cast<BlockNote *>(userdata);
    if (note->first->helper >= 0 && last_caller != nullptr && last_caller->helper < 0) {
        last_caller->calls[note->first->helper]++;
        last_caller = nullptr;
    }
    if (note->calls_out != nullptr) last_caller = note->calls_out;
}

void on_translate(qemu_plugin_id_t, struct qemu_plugin_tb *tb) {
    std::lock_guard<std::mutex> hold(functions_lock);
    size_t n = qemu_plugin_tb_n_insns(tb);
    if (n == 0) return;
    BlockNote *note = new BlockNote{nullptr, nullptr};
    for (size_t i = 0; i < n; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        Function *f = function_named(qemu_plugin_insn_symbol(insn));
        if (i == 0) note->first = f;
        uint32_t w = insn_word(insn);
        qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &f->insns, 1);
        if (is_double(w))
            qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64,
                                                       &f->doubles, 1);
        if (is_double_move(w))
            qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64,
                                                       &f->double_moves, 1);
        if (is_call(w)) note->calls_out = f;
    }
    // Blocks that neither enter a helper nor call need no callback.
    if (note->first->helper >= 0 || note->calls_out != nullptr)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, on_block, QEMU_PLUGIN_CB_NO_REGS, note);
    else
        delete note;
}

void on_exit(qemu_plugin_id_t, void *) {
    std::lock_guard<std::mutex> hold(functions_lock);
    FILE *out = out_path.empty() ? stderr : fopen(out_path.c_str(), "w");
    if (out == nullptr) {
        qemu_plugin_outs("count_plugin: cannot write the counts file\n");
        return;
    }
    uint64_t total = 0;
    for (auto &entry : functions) total += entry.second->insns;
    fprintf(out, "total %llu\n", static_cast<unsigned long long>(total));
    for (auto &entry : functions) {
        const Function *f = entry.second;
        if (f->insns != 0)
            fprintf(out, "insns %s %llu\n", f->name.c_str(),
                    static_cast<unsigned long long>(f->insns));
        if (f->doubles != 0)
            fprintf(out, "double %s %llu\n", f->name.c_str(),
                    static_cast<unsigned long long>(f->doubles));
        if (f->double_moves != 0)
            fprintf(out, "dmove %s %llu\n", f->name.c_str(),
                    static_cast<unsigned long long>(f->double_moves));
        for (int i = 0; i < kHelperCount; i++)
            if (f->calls[i] != 0)
                fprintf(out, "call %s %s %llu\n", kHelpers[i], f->name.c_str(),
                        static_cast<unsigned long long>(f->calls[i]));
    }
    if (out != stderr) fclose(out);
}

}  // namespace

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv) {
    if (info->system_emulation) {
        qemu_plugin_outs("count_plugin: for user-mode qemu only\n");
        return -1;
    }
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "out=", 4) == 0) {
            out_path = argv[i] + 4;
        } else {
            qemu_plugin_outs("count_plugin: unknown argument (takes out=FILE)\n");
            return -1;
        }
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, on_exit, nullptr);
    return 0;
}

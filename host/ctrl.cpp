// Controller and headphone remote services over the words the host's input
// sources set.
#include "sce/ctrl.h"

#include <atomic>

#include "host/host_input.h"
#include "host/host_volume.h"
#include "host/kernel.h"
#include "sce/errors.h"

namespace {

constexpr int kLongestRead = 64;     // samples one read may ask for
constexpr int kFastestCycle = 5555;  // microseconds; 0 means once per vblank
constexpr int kSlowestCycle = 20000;
constexpr unsigned char kStickCentre = 128;

// Written by the front ends (event loop thread) and the script (main thread or
// the clock), read by the services on any thread.
std::atomic<u32> input_buttons[HOST_INPUT_SOURCES];
std::atomic<u32> input_remote[HOST_INPUT_SOURCES];
// Reads of the words by the services, counted before each read so that a
// count taken after a press is passed only by a read that saw the press.
std::atomic<u32> ctrl_reads{0};
std::atomic<u32> hprm_reads{0};
// Written by the system's main thread.
std::atomic<int> ctrl_cycle{0};
std::atomic<int> ctrl_mode{PSP_CTRL_MODE_DIGITAL};

u32 combined(const std::atomic<u32> (&words)[HOST_INPUT_SOURCES]) {
    u32 word = 0;
    for (const std::atomic<u32> &source : words) word |= source.load(std::memory_order_relaxed);
    return word;
}

}  // namespace

void host_ctrl_press(HostInputSource source, u32 buttons) {
    input_buttons[source].fetch_or(buttons, std::memory_order_relaxed);
}

void host_ctrl_release(HostInputSource source, u32 buttons) {
    input_buttons[source].fetch_and(~buttons, std::memory_order_relaxed);
}

u32 host_ctrl_buttons() {
    return combined(input_buttons);
}

u32 host_ctrl_read_count() {
    return ctrl_reads.load();
}

void host_hprm_press(HostInputSource source, u32 keys) {
    u32 before = input_remote[source].fetch_or(keys, std::memory_order_relaxed);
    host_volume_keys_pressed(keys & ~before, host_hprm_keys());
}

void host_hprm_release(HostInputSource source, u32 keys) {
    input_remote[source].fetch_and(~keys, std::memory_order_relaxed);
}

void host_hprm_set(HostInputSource source, u32 keys) {
    u32 before = input_remote[source].exchange(keys, std::memory_order_relaxed);
    host_volume_keys_pressed(keys & ~before, host_hprm_keys());
}

void host_hprm_toggle_hold(HostInputSource source) {
    input_remote[source].fetch_xor(PSP_HPRM_HOLD, std::memory_order_relaxed);
}

u32 host_hprm_keys() {
    return combined(input_remote);
}

u32 host_hprm_read_count() {
    return hprm_reads.load();
}

int sceCtrlSetSamplingCycle(int cycle) {
    if (cycle != 0 && (cycle < kFastestCycle || cycle > kSlowestCycle))
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    return ctrl_cycle.exchange(cycle);
}

int sceCtrlSetSamplingMode(int mode) {
    if (mode != PSP_CTRL_MODE_DIGITAL && mode != PSP_CTRL_MODE_ANALOG)
        return SCE_ERROR_ILLEGAL_ARGUMENT;
    return ctrl_mode.exchange(mode);
}

// Returns at once with the current word: the host samples on demand.
int sceCtrlReadBufferPositive(SceCtrlData *pad_data, int count) {
    if (pad_data == nullptr || count < 1 || count > kLongestRead) return SCE_ERROR_ILLEGAL_ARGUMENT;
    ctrl_reads.fetch_add(1);
    u32 buttons = host_ctrl_buttons();
    u32 stamp = (u32)host_clock_microseconds();
    for (int i = 0; i < count; i++) {
        SceCtrlData &sample = pad_data[i];
        sample = SceCtrlData();
        sample.TimeStamp = stamp;
        sample.Buttons = buttons;
        sample.Lx = kStickCentre;
        sample.Ly = kStickCentre;
    }
    return count;
}

int sceHprmPeekCurrentKey(u32 *key) {
    if (key == nullptr) return SCE_ERROR_ILLEGAL_ARGUMENT;
    hprm_reads.fetch_add(1);
    *key = host_hprm_keys();
    return 0;
}

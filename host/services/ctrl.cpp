// Controller and headphone remote services over the words the host's input
// sources set.
#include "sce/ctrl.h"

#include <atomic>
#include <mutex>

#include "host/services/host_input.h"
#include "host/services/host_volume.h"
#include "host/services/kernel.h"
#include "sce/errors.h"

namespace {

constexpr int kLongestRead = 64;     // samples one read may ask for
constexpr int kFastestCycle = 5555;  // microseconds; 0 means once per vblank
constexpr int kSlowestCycle = 20000;
constexpr unsigned char kStickCentre = 128;
// Changes waiting per source: a system that reads once per vblank takes two
// for a tap, so this covers seconds of typing ahead of it.
constexpr int kQueuedWords = 64;

// The words of one service. A source's word is either set at once (the
// script) or queued and taken by the reads (the front ends); the word a read
// reports is every source's combined.
struct InputWords {
    std::mutex lock;  // the queues and the words taken from them
    u32 queue[HOST_INPUT_SOURCES][kQueuedWords];
    int queue_start[HOST_INPUT_SOURCES] = {};
    int queue_length[HOST_INPUT_SOURCES] = {};
    u32 taken[HOST_INPUT_SOURCES] = {};
    std::atomic<u32> direct[HOST_INPUT_SOURCES] = {};
};

InputWords buttons_words;
InputWords remote_words;
// A press and release queued once the system has read the controller again.
std::atomic<u32> ctrl_tap{0};
std::atomic<int> ctrl_tap_source{0};
// Written by the system's main thread.
std::atomic<int> ctrl_cycle{0};
std::atomic<int> ctrl_mode{PSP_CTRL_MODE_DIGITAL};

// The newest word of a source, queued or taken (words.lock held).
u32 latest_word_locked(const InputWords &words, int source) {
    int length = words.queue_length[source];
    int last = (words.queue_start[source] + length - 1) % kQueuedWords;
    return length > 0 ? words.queue[source][last] : words.taken[source];
}

// Every source's newest word combined: what the system will come to see.
u32 latest_words(InputWords &words) {
    std::lock_guard<std::mutex> hold(words.lock);
    u32 word = 0;
    for (int source = 0; source < HOST_INPUT_SOURCES; source++)
        word |= latest_word_locked(words, source) | words.direct[source].load();
    return word;
}

// Returns the source's newest word before this one.
u32 queue_word(InputWords &words, HostInputSource source, u32 word) {
    std::lock_guard<std::mutex> hold(words.lock);
    int &length = words.queue_length[source];
    int last = (words.queue_start[source] + length - 1) % kQueuedWords;
    u32 latest = latest_word_locked(words, source);
    if (word == latest) return latest;
    if (length == kQueuedWords) {
        // A system that stopped reading: keep the newest state rather than
        // leave a key down for good.
        words.queue[source][last] = word;
        return latest;
    }
    words.queue[source][(words.queue_start[source] + length) % kQueuedWords] = word;
    length++;
    return latest;
}

// The console's firmware sees the remote's volume keys and its HOLD switch as
// they change, not as the system reads them.
void volume_keys(u32 before, u32 after) {
    if (((after ^ before) & (PSP_HPRM_VOL_UP | PSP_HPRM_VOL_DOWN | PSP_HPRM_HOLD)) != 0)
        host_volume_keys_pressed(after & ~before, latest_words(remote_words));
}

// One read: each source takes its queued words in order until the next would
// change a bit this read already changed.
u32 read_words(InputWords &words) {
    u32 word = 0;
    std::lock_guard<std::mutex> hold(words.lock);
    for (int source = 0; source < HOST_INPUT_SOURCES; source++) {
        u32 changed = 0;
        while (words.queue_length[source] > 0) {
            u32 next = words.queue[source][words.queue_start[source]];
            u32 change = next ^ words.taken[source];
            if ((change & changed) != 0) break;
            changed |= change;
            words.taken[source] = next;
            words.queue_start[source] = (words.queue_start[source] + 1) % kQueuedWords;
            words.queue_length[source]--;
        }
        word |= words.taken[source] | words.direct[source].load(std::memory_order_relaxed);
    }
    return word;
}

}  // namespace

void host_ctrl_press(HostInputSource source, u32 buttons) {
    buttons_words.direct[source].fetch_or(buttons, std::memory_order_relaxed);
}

void host_ctrl_release(HostInputSource source, u32 buttons) {
    buttons_words.direct[source].fetch_and(~buttons, std::memory_order_relaxed);
}

void host_hprm_set(HostInputSource source, u32 keys) {
    volume_keys(remote_words.direct[source].exchange(keys, std::memory_order_relaxed), keys);
}

void host_ctrl_queue_word(HostInputSource source, u32 buttons) {
    queue_word(buttons_words, source, buttons);
}

void host_hprm_queue_word(HostInputSource source, u32 keys) {
    volume_keys(queue_word(remote_words, source, keys), keys);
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
void host_ctrl_tap_after_next_read(HostInputSource source, u32 buttons) {
    ctrl_tap_source.store(source, std::memory_order_relaxed);
    ctrl_tap.store(buttons, std::memory_order_release);
}

int sceCtrlReadBufferPositive(SceCtrlData *pad_data, int count) {
    if (pad_data == nullptr || count < 1 || count > kLongestRead) return SCE_ERROR_ILLEGAL_ARGUMENT;
    u32 buttons = read_words(buttons_words);
    if (u32 tap = ctrl_tap.exchange(0, std::memory_order_acquire)) {
        HostInputSource source = (HostInputSource)ctrl_tap_source.load(std::memory_order_relaxed);
        queue_word(buttons_words, source, tap);
        queue_word(buttons_words, source, 0);
    }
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
    *key = read_words(remote_words);
    return 0;
}

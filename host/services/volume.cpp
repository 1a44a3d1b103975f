// The output level the remote's volume keys step through, and its gain.
#include <atomic>

#include "host/services/host_volume.h"
#include "sce/ctrl.h"

namespace {

// Written by whichever thread delivers remote keys (front end, script), read by
// the mixer on the sound thread.
std::atomic<int> volume_level{kHostVolumeSteps};
std::atomic<void (*)(int)> volume_listener{nullptr};
std::atomic<int> volume_hold{0};
std::atomic<void (*)(bool)> volume_hold_listener{nullptr};

// The level squared: each step sounds about as big as the next, as a volume
// control should, where a straight line would crowd the audible change into the
// bottom few steps. Full is exactly unity, so sound at full level is untouched.
constexpr int32_t gain_of(int level) {
    return (int32_t)((int64_t)level * level * kHostVolumeUnity /
                     (kHostVolumeSteps * kHostVolumeSteps));
}

void step(int delta) {
    int before = volume_level.load(std::memory_order_relaxed);
    int after = before;
    do {
        after = before + delta;
        if (after < 0) after = 0;
        if (after > kHostVolumeSteps) after = kHostVolumeSteps;
    } while (!volume_level.compare_exchange_weak(before, after, std::memory_order_relaxed));
    void (*listener)(int) = volume_listener.load();
    if (listener != nullptr) listener(after);
}

}  // namespace

void host_volume_keys_pressed(u32 rising_keys, u32 held_keys) {
    int hold = (held_keys & PSP_HPRM_HOLD) != 0;
    if (volume_hold.exchange(hold, std::memory_order_relaxed) != hold) {
        void (*listener)(bool) = volume_hold_listener.load();
        if (listener != nullptr) listener(hold != 0);
    }
    if (hold) return;
    int delta = ((rising_keys & PSP_HPRM_VOL_UP) != 0 ? 1 : 0) -
                ((rising_keys & PSP_HPRM_VOL_DOWN) != 0 ? 1 : 0);
    if (delta != 0) step(delta);
}

void host_volume_set_level(int level) {
    step(level - volume_level.load(std::memory_order_relaxed));
}

int host_volume_level() {
    return volume_level.load(std::memory_order_relaxed);
}

int32_t host_volume_gain() {
    return gain_of(host_volume_level());
}

bool host_volume_hold() {
    return volume_hold.load(std::memory_order_relaxed) != 0;
}

void host_volume_set_listener(void (*listener)(int level)) {
    volume_listener.store(listener);
}

void host_volume_set_hold_listener(void (*listener)(bool hold)) {
    volume_hold_listener.store(listener);
}

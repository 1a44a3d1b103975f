// Held keys to button and remote words, per interactive source.
#include "host/frontends/host_keys.h"
#include "host/services/host_thread.h"
#include "sce/ctrl.h"

namespace {

// More keys than fingers: a press past this many held at once is ignored.
constexpr int kMostHeld = 32;

struct HeldKey {
    int key;
    HostKeyKind kind;
    u32 mask;
};

struct SourceKeys {
    HeldKey held[kMostHeld];
    int held_count = 0;
    u32 hold_switch = 0;  // PSP_HPRM_HOLD while switched on
};

SourceKeys source_keys[HOST_INPUT_SOURCES];

u32 word_of(const SourceKeys &keys, HostKeyKind kind) {
    u32 word = 0;
    for (int i = 0; i < keys.held_count; i++)
        if (keys.held[i].kind == kind) word |= keys.held[i].mask;
    return word;
}

void queue_words(HostInputSource source) {
    const SourceKeys &keys = source_keys[source];
    host_ctrl_queue_word(source, word_of(keys, HOST_KEY_BUTTON));
    host_hprm_queue_word(source, word_of(keys, HOST_KEY_REMOTE) | keys.hold_switch);
}

}  // namespace

void host_key_down(HostInputSource source, int key, HostKeyKind kind, u32 mask) {
    SourceKeys &keys = source_keys[source];
    for (int i = 0; i < keys.held_count; i++)
        if (keys.held[i].key == key) return;
    switch (kind) {
        case HOST_KEY_HOME:
            host_raise_exit_request();
            return;
        case HOST_KEY_HOLD:
            keys.hold_switch ^= PSP_HPRM_HOLD;
            break;
        case HOST_KEY_BUTTON:
        case HOST_KEY_REMOTE:
            break;
    }
    if (keys.held_count == kMostHeld) return;
    keys.held[keys.held_count++] = {key, kind, mask};
    queue_words(source);
}

void host_key_up(HostInputSource source, int key) {
    SourceKeys &keys = source_keys[source];
    for (int i = 0; i < keys.held_count; i++) {
        if (keys.held[i].key != key) continue;
        keys.held[i] = keys.held[--keys.held_count];
        queue_words(source);
        return;
    }
}

void host_key_tap(HostInputSource source, HostKeyKind kind, u32 mask) {
    // A key no source can hold: the terminal's keys are never held.
    constexpr int kTapKey = -1;
    host_key_down(source, kTapKey, kind, mask);
    host_key_up(source, kTapKey);
}

void host_keys_let_go(HostInputSource source) {
    source_keys[source].held_count = 0;
    queue_words(source);
}

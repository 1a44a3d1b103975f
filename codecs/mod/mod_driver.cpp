// Output driver for libmikmod: every voice is a software voice of the library's
// mixer, and the mixer writes straight into the audio block of channel 0.
//
// Locking: the library's own entry points that change what the mixer uses
// (output on/off, player start/stop, library exit) run under its lock, so the
// fill callback holds the same lock (MikMod_Lock) while it mixes. A play stop
// or exit that arrives mid-block therefore waits until the block is finished
// before the mixer's play state or the mixer itself is released. The playing
// flag is read first without the lock, so silent blocks never wait: a module
// load on the main thread, which holds the lock for its whole duration, only
// happens while the output is off.
#include "codecs/mod/mod_driver.h"

#include <string.h>

#include "codecs/mod/mod_codec.h"
#include "codecs/mod/mod_limiter.h"
#include "platform/audio.h"

// --- Driver state -------------------------------------------------------------
// Raised by mod_driver_play_start and lowered by mod_driver_play_stop, both on
// the main thread inside the library's locked output switches; read by the
// fill callback on the audio thread.
std::atomic<int> mod_driver_playing{0};
// -----------------------------------------------------------------------------

static const int mod_driver_channel = 0;
static const int mod_driver_bytes_per_frame = 4;  // signed 16-bit left and right
// The mixer is asked for whole blocks, at the same places in the song as the
// blocks delivered (so its volume ramps fall where they always fell), one
// block ahead of them for the limiter's look-ahead.
#define MOD_DRIVER_MIX_FRAMES 1024
// The mixer's own floating-point output, which nothing reads: the limiter
// takes the mix before the library converts (and would clamp) it.
static float mod_driver_mix[MOD_DRIVER_MIX_FRAMES * 2];
// Frames the library's mix callback has handed to the limiter during the
// current request; outside a request the callback takes nothing.
static bool mod_driver_mixing = false;
static unsigned mod_driver_mixed = 0;

static BOOL mod_driver_is_present(void) {
    return 1;
}

static int mod_driver_init(void) {
    if (VC_Init() != 0) return 1;
    audio_set_channel_callback(mod_driver_channel, mod_driver_fill);
    return 0;
}

// The callback stays bound: the library always stops play before exit, so from
// here on it delivers silence until another codec binds channel 0.
static void mod_driver_exit(void) {
    VC_Exit();
}

static int mod_driver_reset(void) {
    VC_Exit();
    return VC_Init();
}

// Play starting again after a pause keeps what the limiter holds: it is
// heard first. A new song resets the limiter (mod_driver_new_song).
static int mod_driver_play_start(void) {
    if (VC_PlayStart() != 0) return 1;
    mod_driver_playing.store(1);
    return 0;
}

static void mod_driver_play_stop(void) {
    mod_driver_playing.store(0);
    VC_PlayStop();
}

// The mixer runs the player itself while it fills blocks.
static void mod_driver_update(void) {}

// The library's mix callback: the 32-bit mix of `frames` stereo frames,
// after its reverberation and before its conversion.
static void mod_driver_take_mix(unsigned char *data, size_t frames) {
    if (!mod_driver_mixing) return;
    size_t room = MOD_DRIVER_MIX_FRAMES - mod_driver_mixed;
    if (frames > room) frames = room;
    mod_limiter_take((const int32_t *)data, (unsigned)frames);
    mod_driver_mixed += (unsigned)frames;
}

// One block of the song into the limiter; where the mixer should stop
// short, the rest is silence.
static void mod_driver_mix_block(void) {
    mod_driver_mixing = true;
    mod_driver_mixed = 0;
    VC_WriteBytes((SBYTE *)mod_driver_mix, (ULONG)sizeof mod_driver_mix);
    mod_driver_mixing = false;
    mod_limiter_take_silence(MOD_DRIVER_MIX_FRAMES - mod_driver_mixed);
}

void mod_driver_register(void) {
    VC_SetCallback(mod_driver_take_mix);
}

void mod_driver_new_song(void) {
    MikMod_Lock();
    mod_limiter_reset();
    MikMod_Unlock();
}

uint32_t mod_driver_frames_mixed(void) {
    return mod_limiter_taken();
}

void mod_driver_fill(void *buffer, unsigned int frame_count) {
    size_t bytes = (size_t)frame_count * mod_driver_bytes_per_frame;
    if (mod_driver_playing.load(std::memory_order_relaxed)) {
        MikMod_Lock();
        // Checked again under the lock: play may have stopped while we waited.
        if (mod_driver_playing.load(std::memory_order_relaxed)) {
            int16_t *out = (int16_t *)buffer;
            for (unsigned done = 0; done < frame_count;) {
                unsigned frames = frame_count - done;
                if (frames > MOD_DRIVER_MIX_FRAMES) frames = MOD_DRIVER_MIX_FRAMES;
                while (!mod_limiter_ready(frames)) mod_driver_mix_block();
                mod_limiter_deliver(out + done * 2, frames);
                done += frames;
            }
            mod_song_end_heard(mod_limiter_delivered());
            MikMod_Unlock();
            return;
        }
        MikMod_Unlock();
    }
    memset(buffer, 0, bytes);
}

MDRIVER module_output_driver = {
    nullptr,                                 // next: linked by the library
    "PSP Audio",                             // name
    "PSP Output Driver v1.0 - by Pellimar",  // version text
    0,                                       // hardware voice limit
    255,                                     // software voice limit
    nullptr,                                 // alias: never chosen by name
    nullptr,                                 // command-line help
    nullptr,                                 // command-line hook: no options
    mod_driver_is_present,
    VC_SampleLoad,
    VC_SampleUnload,
    VC_SampleSpace,
    VC_SampleLength,
    mod_driver_init,
    mod_driver_exit,
    mod_driver_reset,
    VC_SetNumVoices,
    mod_driver_play_start,
    mod_driver_play_stop,
    mod_driver_update,
    nullptr,  // pause: only the library's periodic update calls it, and that is never run
    VC_VoiceSetVolume,
    VC_VoiceGetVolume,
    VC_VoiceSetFrequency,
    VC_VoiceGetFrequency,
    VC_VoiceSetPanning,
    VC_VoiceGetPanning,
    VC_VoicePlay,
    VC_VoiceStop,
    VC_VoiceStopped,
    VC_VoiceGetPosition,
    VC_VoiceRealVolume,
};

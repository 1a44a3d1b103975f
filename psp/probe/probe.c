// A small console program that touches each service the player leans on:
// the frame buffer, a tone through the blocking audio output (its blocks also
// written to ms0:/probe-blocks.raw), a file read from ms0:, the buttons and
// the exit. It needs no C library.
#include <stddef.h>
#include <stdint.h>

#include "psp/sce_console.h"
#include "sce/audio.h"
#include "sce/ctrl.h"
#include "sce/display.h"
#include "sce/io.h"
#include "sce/thread.h"

// Runs one straight pass from screen to file to sound to buttons, logging each result in hex to
// descriptor 1 so that a failing step can be told from the text alone. The status square starts
// grey and is redrawn with the colour the file read returns. A failed file or audio step is
// reported and the run goes on; the button loop then lasts until START is seen.
#define WIDTH 480
#define HEIGHT 272
#define STRIDE 512
#define BLOCK_FRAMES 1024
#define TONE_BLOCKS 130

// The compiler may emit calls to memset and memcpy by itself, so both must exist when no C library
// is linked.
void *memset(void *to, int value, size_t count) {
    unsigned char *p = to;
    while (count--) *p++ = (unsigned char)value;
    return to;
}

void *memcpy(void *to, const void *from, size_t count) {
    unsigned char *p = to;
    const unsigned char *q = from;
    while (count--) *p++ = *q++;
    return to;
}

static size_t text_length(const char *text) {
    size_t n = 0;
    while (text[n]) n++;
    return n;
}

static void put(const char *text) { sceIoWrite(1, text, text_length(text)); }

// At most 40 label characters, eight digits and the newline make 49 bytes, which fit the line
// buffer; a longer label is cut.
static void put_hex(const char *label, uint32_t value) {
    char line[64];
    size_t n = 0;
    while (*label && n < 40) line[n++] = *label++;
    for (int shift = 28; shift >= 0; shift -= 4) line[n++] = "0123456789ABCDEF"[(value >> shift) & 15];
    line[n++] = '\n';
    sceIoWrite(1, line, n);
}

// Bit 30 selects the uncached view of video memory, so pixels reach the display without a cache
// flush.
static uint32_t *frame_buffer(void) {
    return (uint32_t *)(0x40000000u | (uint32_t)(uintptr_t)sceGeEdramGetAddr());
}

// Eight bars (colours in A-B-G-R byte order) and a status square at the top left.
static void draw_bars(uint32_t status_colour) {
    static const uint32_t bars[8] = {0xFFFFFFFF, 0xFF00FFFF, 0xFFFFFF00, 0xFF00FF00,
                                     0xFFFF00FF, 0xFF0000FF, 0xFFFF0000, 0xFF000000};
    uint32_t *fb = frame_buffer();
    // Each bar is 60 pixels wide: x = 130 falls in bar 2. Columns 480 to 511 only pad the row to
    // its stride and are cleared.
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < STRIDE; x++)
            fb[y * STRIDE + x] = x < WIDTH ? bars[x / (WIDTH / 8)] : 0;
    for (int y = 8; y < 40; y++)
        for (int x = 8; x < 40; x++) fb[y * STRIDE + x] = status_colour;
}

// sin(2 pi phase) for phase in [0, 1), in single precision.
static float sine_of_turn(float phase) {
    // Folding the phase keeps x within half a turn of zero, where the series up to the eleventh
    // power is accurate: 0.75 becomes -0.25, giving about -1.
    float x = phase < 0.5f ? phase : phase - 1.0f;  // [-0.5, 0.5)
    x *= 6.2831853f;
    float x2 = x * x;
    return x * (1.0f - x2 / 6.0f * (1.0f - x2 / 20.0f * (1.0f - x2 / 42.0f * (1.0f - x2 / 72.0f * (1.0f - x2 / 110.0f)))));
}

// Two blocks alternate, so one can be filled while the channel may still be playing the other.
static int16_t tone[2][BLOCK_FRAMES * 2] __attribute__((aligned(64)));

static void play_tone(void) {
    int channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, BLOCK_FRAMES, PSP_AUDIO_FORMAT_STEREO);
    put_hex("audio channel ", (uint32_t)channel);
    if (channel < 0) return;
    SceUID out = sceIoOpen("ms0:/probe-blocks.raw", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    put_hex("blocks file ", (uint32_t)out);
    // 1 kHz: 441 frames hold exactly ten periods.
    int at = 0;
    // 130 blocks of 1024 frames last about three seconds at 44100 Hz.
    for (int block = 0; block < TONE_BLOCKS; block++) {
        int16_t *half = tone[block & 1];
        for (int i = 0; i < BLOCK_FRAMES; i++) {
            // The remainder keeps the phase below one turn: at = 45 gives 450 % 441 = 9, so 9/441.
            // The peak is half of full scale.
            int16_t sample = (int16_t)(sine_of_turn((float)((at * 10) % 441) / 441.0f) * 16384.0f);
            half[2 * i] = sample;
            half[2 * i + 1] = sample;
            at = (at + 1) % 441;
        }
        if (out >= 0) sceIoWrite(out, half, sizeof tone[0]);
        sceAudioOutputPannedBlocking(channel, PSP_AUDIO_VOLUME_MAX, PSP_AUDIO_VOLUME_MAX, half);
    }
    if (out >= 0) sceIoClose(out);
    sceAudioChRelease(channel);
    put("tone done\n");
}

// Reads ms0:/probe.txt and echoes its first line; green square when read.
static uint32_t read_probe_file(void) {
    SceUID fd = sceIoOpen("ms0:/probe.txt", PSP_O_RDONLY, 0);
    put_hex("probe.txt open ", (uint32_t)fd);
    if (fd < 0) return 0xFF0000FF;
    // One byte more than the read asks for leaves room for the terminating NUL.
    char text[257];
    int n = sceIoRead(fd, text, 256);
    SceOff size = sceIoLseek(fd, 0, PSP_SEEK_END);
    sceIoClose(fd);
    put_hex("probe.txt read ", (uint32_t)n);
    put_hex("probe.txt size ", (uint32_t)size);
    // A negative count must leave before it is used as an index.
    if (n < 0) return 0xFF0000FF;
    text[n] = '\0';
    put("probe.txt: ");
    put(text);
    put("\n");
    return 0xFF00FF00;
}

int main(int argc, char **argv) {
    put("probe: start\n");
    put_hex("argc ", (uint32_t)argc);
    if (argc > 0) {
        put(argv[0]);
        put("\n");
    }
    sceDisplaySetMode(0, WIDTH, HEIGHT);
    sceDisplaySetFrameBuf(frame_buffer(), STRIDE, PSP_DISPLAY_PIXEL_FORMAT_8888,
                          PSP_DISPLAY_SETBUF_NEXTFRAME);
    draw_bars(0xFF808080);
    draw_bars(read_probe_file());
    sceCtrlSetSamplingCycle(0);
    sceCtrlSetSamplingMode(PSP_CTRL_MODE_DIGITAL);
    play_tone();
    put("probe: buttons (START leaves)\n");
    uint32_t last = 0;
    for (;;) {
        SceCtrlData pad;
        sceCtrlReadBufferPositive(&pad, 1);
        // Only changes are logged, and before the START test, so the press that ends the loop is
        // printed too.
        if (pad.Buttons != last) {
            put_hex("buttons ", pad.Buttons);
            last = pad.Buttons;
        }
        if (pad.Buttons & PSP_CTRL_START) break;
        sceDisplayWaitVblankStart();
    }
    put("probe: exit\n");
    return 0;
}

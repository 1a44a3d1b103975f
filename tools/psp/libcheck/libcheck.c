// One sample through one library, the result on standard output, so that the
// console's build of a library (run under qemu-mipsel) and the native build
// of the same source can be compared byte for byte.
//
//   libcheck mad FILE.mp3        libmad's synthesised samples (fixed point)
//   libcheck tremor FILE.ogg     Tremor's 16-bit interleaved output
//   libcheck mikmod FILE SECONDS libmikmod's software mixer, 44100 Hz float stereo
//   libcheck lha FILE.lzh        every member of an LHA archive, decompressed
//   libcheck resample RATE       libspeexdsp's resampler, a generated stereo
//                                signal from RATE to 44100 Hz (float samples)
//   libcheck zlib                a generated text compressed and restored
//   libcheck arith               64-bit integer and double arithmetic
#include <lhasa.h>
#include <mad.h>
#include <mikmod.h>
#include <stdint.h>
#include <stdio.h>
#include <speex/speex_resampler.h>
#include <stdlib.h>
#include <string.h>
#include <tremor/ivorbisfile.h>
#include <zlib.h>

static void out(const void *data, size_t size) { fwrite(data, 1, size, stdout); }

static unsigned char *read_file(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) {
        fprintf(stderr, "libcheck: cannot open %s\n", path);
        exit(2);
    }
    size_t capacity = 1 << 16, used = 0;
    unsigned char *data = malloc(capacity);
    for (;;) {
        if (used == capacity) data = realloc(data, capacity *= 2);
        size_t n = fread(data + used, 1, capacity - used, f);
        if (n == 0) break;
        used += n;
    }
    fclose(f);
    *size = used;
    return data;
}

static int check_mad(const char *path) {
    size_t size;
    unsigned char *data = read_file(path, &size);
    struct mad_stream stream;
    struct mad_frame frame;
    struct mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, data, size);
    int frames = 0;
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            if (MAD_RECOVERABLE(stream.error)) continue;
            break;
        }
        mad_synth_frame(&synth, &frame);
        for (unsigned i = 0; i < synth.pcm.length; i++) {
            int32_t pair[2] = {synth.pcm.samples[0][i],
                               synth.pcm.samples[synth.pcm.channels > 1][i]};
            out(pair, sizeof pair);
        }
        frames++;
    }
    fprintf(stderr, "mad: %d frames\n", frames);
    return frames > 0 ? 0 : 1;
}

static int check_tremor(const char *path) {
    FILE *f = fopen(path, "rb");
    OggVorbis_File vf;
    if (f == NULL || ov_open(f, &vf, NULL, 0) < 0) return 1;
    char buffer[4096];
    int section = 0;
    long total = 0, n;
    while ((n = ov_read(&vf, buffer, sizeof buffer, &section)) > 0) {
        out(buffer, (size_t)n);
        total += n;
    }
    ov_clear(&vf);
    fprintf(stderr, "tremor: %ld bytes\n", total);
    return total > 0 ? 0 : 1;
}

static int check_mikmod(const char *path, int seconds) {
    MikMod_RegisterDriver(&drv_nos);
    MikMod_RegisterAllLoaders();
    md_mixfreq = 44100;
    // The module codec's mode: 32-bit float samples from the standard mixer.
    md_mode = DMODE_FLOAT | DMODE_STEREO | DMODE_SOFT_MUSIC | DMODE_SOFT_SNDFX | DMODE_SURROUND;
    if (MikMod_Init("") != 0) return 1;
    MODULE *module = Player_Load(path, 64, 0);
    if (module == NULL) {
        fprintf(stderr, "mikmod: %s\n", MikMod_strerror(MikMod_errno));
        return 1;
    }
    Player_Start(module);
    static SBYTE buffer[4096];
    for (long done = 0; done < 44100L * 4 * seconds && Player_Active();
         done += (long)sizeof buffer) {
        ULONG n = VC_WriteBytes(buffer, sizeof buffer);
        out(buffer, n);
    }
    Player_Stop();
    Player_Free(module);
    MikMod_Exit();
    return 0;
}

// The archive reader's file-system side, which the library leaves to each
// platform: a check only reads members, so none of it is used but the first.
void lha_arch_set_binary(FILE *handle);
void lha_arch_set_binary(FILE *handle) { (void)handle; }
#define LHA_ARCH_UNUSED(name) \
    int name(void);           \
    int name(void) { abort(); }
LHA_ARCH_UNUSED(lha_arch_mkdir)
LHA_ARCH_UNUSED(lha_arch_chown)
LHA_ARCH_UNUSED(lha_arch_chmod)
LHA_ARCH_UNUSED(lha_arch_utime)
LHA_ARCH_UNUSED(lha_arch_fopen)
LHA_ARCH_UNUSED(lha_arch_exists)
LHA_ARCH_UNUSED(lha_arch_symlink)
LHA_ARCH_UNUSED(lha_arch_set_windows_timestamps)

static int check_lha(const char *path) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) return 1;
    LHAInputStream *stream = lha_input_stream_from_FILE(f);
    LHAReader *reader = lha_reader_new(stream);
    LHAFileHeader *header;
    int members = 0;
    while ((header = lha_reader_next_file(reader)) != NULL) {
        unsigned char buffer[4096];
        size_t n;
        while ((n = lha_reader_read(reader, buffer, sizeof buffer)) > 0) out(buffer, n);
        members++;
    }
    lha_reader_free(reader);
    lha_input_stream_free(stream);
    fclose(f);
    fprintf(stderr, "lha: %d members\n", members);
    return members > 0 ? 0 : 1;
}

// As the codecs use it: the lowest quality, interleaved floats in and out.
static int check_resample(int rate) {
    int error = 0;
    SpeexResamplerState *state = speex_resampler_init(2, rate, 44100, 0, &error);
    if (state == NULL) return 1;
    speex_resampler_skip_zeros(state);
    static float in[2 * 4096], resampled[2 * 8192];
    uint32_t noise = 1;
    for (int block = 0; block < 200; block++) {
        for (int i = 0; i < 4096; i++) {
            noise = noise * 1664525u + 1013904223u;
            float tone = (float)((block * 4096 + i) % 97) / 97.0f - 0.5f;
            in[2 * i] = tone * 20000.0f;
            in[2 * i + 1] = (float)(int32_t)noise / 65536.0f;
        }
        spx_uint32_t used = 4096, made = 8192;
        speex_resampler_process_interleaved_float(state, in, &used, resampled, &made);
        out(resampled, made * 2 * sizeof(float));
    }
    speex_resampler_destroy(state);
    return 0;
}

static int check_zlib(void) {
    enum { SIZE = 200000 };
    static unsigned char text[SIZE], packed[SIZE + SIZE / 100 + 64], back[SIZE];
    uint32_t state = 12345;
    for (int i = 0; i < SIZE; i++) {
        state = state * 1103515245u + 12345u;
        text[i] = "sonavel plays music "[(state >> 16) % 20];
    }
    uLongf packed_size = sizeof packed, back_size = sizeof back;
    if (compress2(packed, &packed_size, text, SIZE, 9) != Z_OK) return 1;
    if (uncompress(back, &back_size, packed, packed_size) != Z_OK) return 1;
    if (back_size != SIZE || memcmp(back, text, SIZE) != 0) return 1;
    out(packed, packed_size);
    fprintf(stderr, "zlib: %lu bytes packed\n", (unsigned long)packed_size);
    return 0;
}

// Values that exercise the 64-bit helpers and the soft-double routines; every
// result is exact or correctly rounded, so both builds must agree.
static int check_arith(void) {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; i++) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        uint64_t a = state, b = (state >> (i % 61)) | 1;
        int64_t sa = (int64_t)a, sb = (int64_t)(b >> 1) * ((i & 1) ? -1 : 1);
        if (sb == 0) sb = 7;
        uint64_t r[4] = {a / b, a % b, (uint64_t)(sa / sb), (uint64_t)(sa % sb)};
        out(r, sizeof r);
        double x = (double)(int64_t)(a >> 11) / (double)(b | 1);
        double y = (double)(int32_t)(a >> 7) * 1.0000001 - (double)(uint32_t)b;
        double d[4] = {x + y, x * y, x / (y == 0 ? 1 : y), (double)(float)x};
        out(d, sizeof d);
        int64_t c[4] = {(int64_t)x, (int64_t)(float)y, (int64_t)(x * 1e3), (int32_t)(y / 3)};
        out(c, sizeof c);
        float f = (float)(int64_t)a;
        out(&f, sizeof f);
        int clz = __builtin_clz((unsigned)(a | 1)), pop = __builtin_popcountll(a);
        out(&clz, sizeof clz);
        out(&pop, sizeof pop);
    }
    char text[64];
    snprintf(text, sizeof text, "%.17g %lld\n", 1.0 / 3.0, (long long)-1234567890123ll / 7);
    out(text, strlen(text));
    return 0;
}

int main(int argc, char **argv) {
    if (argc >= 3 && strcmp(argv[1], "mad") == 0) return check_mad(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "tremor") == 0) return check_tremor(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "mikmod") == 0) return check_mikmod(argv[2], atoi(argv[3]));
    if (argc >= 3 && strcmp(argv[1], "lha") == 0) return check_lha(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "resample") == 0) return check_resample(atoi(argv[2]));
    if (argc >= 2 && strcmp(argv[1], "zlib") == 0) return check_zlib();
    if (argc >= 2 && strcmp(argv[1], "arith") == 0) return check_arith();
    fprintf(stderr, "usage: libcheck mad|tremor|mikmod|lha|resample|zlib|arith [FILE [SECONDS]]\n");
    return 2;
}

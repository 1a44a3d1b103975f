// Signal-to-noise ratio in dB between two captures of signed 16-bit
// little-endian samples: the first is the signal, their difference the noise.
// Captures of different lengths compare over the shorter and the rest counts
// as noise. Prints "inf" for identical captures.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

static bool read_sample(FILE *in, int32_t *sample) {
    int low = fgetc(in);
    int high = fgetc(in);
    if (low == EOF || high == EOF) return false;
    *sample = (int16_t)(uint16_t)((unsigned)low | ((unsigned)high << 8));
    return true;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pcm_snr SIGNAL.raw OTHER.raw\n");
        return 2;
    }
    FILE *signal = fopen(argv[1], "rb");
    FILE *other = fopen(argv[2], "rb");
    if (signal == nullptr || other == nullptr) {
        fprintf(stderr, "pcm_snr: cannot open %s\n", signal == nullptr ? argv[1] : argv[2]);
        return 2;
    }
    double power = 0, noise = 0;
    for (;;) {
        int32_t a = 0, b = 0;
        bool have_a = read_sample(signal, &a);
        bool have_b = read_sample(other, &b);
        if (!have_a && !have_b) break;
        power += (double)a * a;
        noise += (double)(a - b) * (a - b);
    }
    if (noise == 0)
        printf("inf\n");
    else
        printf("%.1f\n", power == 0 ? -INFINITY : 10 * log10(power / noise));
    return 0;
}

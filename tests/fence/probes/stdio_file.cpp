// Scanned as the platform: a file through C stdio.
#include <stdio.h>
long first_bytes(const char *path, unsigned char *to) {
    FILE *file = fopen(path, "rb");
    if (file == nullptr) return -1;
    long got = (long)fread(to, 1, 16, file);
    fclose(file);
    return got;
}

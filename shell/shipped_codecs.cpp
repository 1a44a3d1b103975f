// The shipped codecs, in registry order. The list comes from
// codecs/shipped_codecs.txt through the header the build makes from it,
// shipped_list.h: each codec's entry header, and SHIPPED_CODECS(X) with
// X(name) for each codec in order.
#include "shell/shipped_codecs.h"

#include "shell/codec_registry.h"
#include "shipped_list.h"

namespace {

struct ShippedCodec {
    const char *name;
    CodecFiller fill;
    void (*library_version)(char *text, unsigned size);
};

#define SHIPPED_CODEC_ENTRY(name) {#name, fill_##name##_codec, name##_library_version},
const ShippedCodec shipped_codecs[] = {SHIPPED_CODECS(SHIPPED_CODEC_ENTRY)};
#undef SHIPPED_CODEC_ENTRY

constexpr int kShippedCount = (int)(sizeof shipped_codecs / sizeof shipped_codecs[0]);
static_assert(kShippedCount <= CODEC_REGISTRY_CAPACITY,
              "more shipped codecs than the registry holds");

bool in_range(int index) {
    return index >= 0 && index < kShippedCount;
}

}  // namespace

int shipped_codec_count(void) {
    return kShippedCount;
}

const char *shipped_codec_name(int index) {
    return in_range(index) ? shipped_codecs[index].name : "?";
}

void shipped_codec_fill(int index, PlayerCodec *record) {
    if (in_range(index)) shipped_codecs[index].fill(record);
}

void shipped_codec_library_version(int index, char *text, unsigned size) {
    if (size == 0) return;
    text[0] = '\0';
    if (in_range(index)) shipped_codecs[index].library_version(text, size);
}

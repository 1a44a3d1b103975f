// Entry point of the file readers: unpack an LHA archive if there is one, name
// the variant from its first four bytes and hand it to that variant's reader.
#include <string.h>

#include "ym/ym_bytes.h"
#include "ym/ym_lha.h"
#include "ym/ym_song.h"

// An archive may hold another archive; deeper nesting is not worth following.
#define YM_MAX_ARCHIVE_DEPTH 2

// Reads up to and including the zero byte. Control codes become spaces and bytes above 0x7F become
// '?', so 0x0A gives ' ' and 0xE9 gives '?'; spaces at both ends are then trimmed.
bool ym_read_text(YmCursor *cursor, std::string *text) {
    text->clear();
    while (true) {
        uint32_t byte = ym_cursor_u8(cursor);
        // Tested before the value is used, so a text cut off before its zero byte is refused
        // rather than taken as complete.
        if (cursor->failed) return false;
        if (byte == 0) break;
        if (byte < 0x20 || byte == 0x7F)
            byte = ' ';
        else if (byte > 0x7F)
            byte = '?';
        text->push_back(char(byte));
    }
    while (!text->empty() && (text->back() == ' ')) text->pop_back();
    size_t first = text->find_first_not_of(' ');
    text->erase(0, first == std::string::npos ? text->size() : first);
    return true;
}

// The && chain fixes the reading order and stops at the first failure, leaving later fields
// untouched.
bool ym_read_texts(YmCursor *cursor, YmSong *song) {
    return ym_read_text(cursor, &song->title) && ym_read_text(cursor, &song->author) &&
           ym_read_text(cursor, &song->comment);
}

bool ym_read_check_string(YmCursor *cursor) {
    static const char check[] = "LeOnArD!";
    const size_t length = sizeof check - 1;
    // The length test must come first, or memcmp could read past the end of the data. A mismatch
    // leaves the cursor where it was.
    if (ym_cursor_left(cursor) < length || memcmp(cursor->data + cursor->pos, check, length) != 0)
        return false;
    return ym_cursor_take(cursor, length);
}

static bool ym_has_id(const uint8_t *data, size_t size, const char *id) {
    return size >= 4 && memcmp(data, id, 4) == 0;
}

// The file name without its folder and suffix, for formats without a title.
static std::string ym_title_from_name(const char *file_name) {
    if (file_name == nullptr) return "";
    const char *base = file_name;
    for (const char *p = file_name; *p; p++)
        if (*p == '/' || *p == ':' || *p == '\\') base = p + 1;
    std::string title(base);
    size_t dot = title.rfind('.');
    // A leading dot is no suffix: ".ym" stays whole, while "dir/tune.a.ym" gives "tune.a".
    if (dot != std::string::npos && dot > 0) title.erase(dot);
    return title;
}

// Returns nullptr on success, otherwise an error text with the song left empty.
const char *ym_song_read(const uint8_t *data, size_t size, const char *file_name, YmSong *song) {
    *song = YmSong();
    // One buffer per level, because the second unpack reads from the first one's result. They must
    // outlive the reader calls below, which get a pointer into them.
    YmVector<uint8_t> unpacked[YM_MAX_ARCHIVE_DEPTH];
    for (int depth = 0; depth < YM_MAX_ARCHIVE_DEPTH; depth++) {
        YmLhaResult result = ym_lha_unpack(data, size, &unpacked[depth]);
        if (result == YM_LHA_NOT_ARCHIVE) break;
        if (result == YM_LHA_DAMAGED) return YM_TEXT_UNKNOWN_FORMAT;
        data = unpacked[depth].data();
        size = unpacked[depth].size();
    }

    const char *error;
    if (ym_has_id(data, size, "YM4!"))
        return YM_TEXT_NO_YM4;
    else if (ym_has_id(data, size, "YM2!") || ym_has_id(data, size, "YM3!") ||
             ym_has_id(data, size, "YM3b") || ym_has_id(data, size, "YM5!") ||
             ym_has_id(data, size, "YM6!"))
        error = ym_read_register_dump(data, size, song);
    else if (ym_has_id(data, size, "MIX1"))
        error = ym_read_mix(data, size, song);
    else if (ym_has_id(data, size, "YMT1") || ym_has_id(data, size, "YMT2"))
        error = ym_read_tracker(data, size, song);
    else
        return YM_TEXT_UNKNOWN_FORMAT;
    // A reader may fail after filling in some fields, so the song is reset.
    if (error != nullptr) {
        *song = YmSong();
        return error;
    }
    if (song->title.empty()) song->title = ym_title_from_name(file_name);
    return nullptr;
}

// Scanned as the shell: forbidden names in comments and texts only, so
// nothing to report. SDL_Init, std::mutex, fopen, current_codec.
#include "shell/codec.h"
/* <thread> and sleep_for in a block comment */
const char *const kNotes[] = {"fopen", "SDL_Init", "#include <mutex>", "std::this_thread"};
char thread_marker = 't';

// Built as system code: must not compile, as SDL is the host's alone.
#include <SDL.h>

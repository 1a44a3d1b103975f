// Scanned as the platform: SDL under its folder's name.
#include <SDL2/SDL.h>

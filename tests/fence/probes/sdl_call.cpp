// Scanned as the platform: an SDL call without its header.
extern "C" int SDL_Init(unsigned flags);
int start_video() {
    return SDL_Init(0x20);
}

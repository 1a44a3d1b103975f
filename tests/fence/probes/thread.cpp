// Scanned as the shell: a thread of the C++ library.
#include <thread>
void start_worker() {
    std::thread([] {}).detach();
}

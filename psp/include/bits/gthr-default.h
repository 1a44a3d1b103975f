// The C++ library's headers were made for POSIX threads, which the console
// does not have: they take the single-threaded model, so that nothing in
// them calls pthreads (system code shares data through 32-bit std::atomic
// and the console's own thread services).
#include <bits/gthr-single.h>

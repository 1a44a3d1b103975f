// Scanned as the YM codec: a condition variable of the C++ library.
#include <condition_variable>

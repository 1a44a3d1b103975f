// Scanned as the Ogg codec: a mutex of the C++ library.
#include <mutex>

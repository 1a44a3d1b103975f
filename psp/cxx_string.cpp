// The C++ library declares its std::string members as instantiated in its
// own shared library, which the console does not have: they are
// instantiated here.
#include <string>

template class std::__cxx11::basic_string<char>;

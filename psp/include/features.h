// The C++ library's headers come from the cross compiler, which was made for
// a GNU C library; they include <features.h> and test its version macro. The
// console's C library is newlib, which is not that library.
#pragma once

#include <sys/features.h>

#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif

// The program's version and the versions of the libraries it was built with.
#pragma once

#include <string>

#include "host/host_only.h"

// Lines of text, the first "sonavel VERSION".
std::string sonavel_version_text();

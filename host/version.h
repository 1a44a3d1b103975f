// The program's version and the versions of the libraries it was built with.
#pragma once

#include <string>

// Lines of text, the first "sonavel VERSION".
std::string sonavel_version_text();

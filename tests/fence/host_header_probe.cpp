// Built as system code: must not compile, as the host's own headers are fenced off.
#include "host/sce/host_io.h"

// Built as system code: must not compile, as the host's own headers are fenced off.
#include "host/services/host_io.h"

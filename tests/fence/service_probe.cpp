// Built as system code: compiles, as the console-service declarations are what
// the system sees of the host.
#include "sce/audio.h"
#include "sce/ctrl.h"
#include "sce/display.h"
#include "sce/errors.h"
#include "sce/exception.h"
#include "sce/io.h"
#include "sce/thread.h"
#include "sce/types.h"

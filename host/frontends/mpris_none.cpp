// A build without D-Bus has no desktop media controls.
#include "host/frontends/host_mpris.h"

bool host_mpris_start(std::string *error) {
    *error = "built without D-Bus";
    return false;
}

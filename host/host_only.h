// Included by every header of the host's own and of the tools over it
// (tools/render/): every header under host/. The console-service declarations
// (sce/*.h) are not the host's and do not include it. Only
// targets that link sonavel_host compile with SONAVEL_HOST_SIDE, so system code
// reaching past the declarations stops here.
#pragma once

#ifndef SONAVEL_HOST_SIDE
#error "host header included from system code: the system reaches the host only through sce/*.h"
#endif

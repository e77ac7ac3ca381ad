// The one export macro of the plug-in libraries: entry points get C linkage and
// default visibility, everything else in a library stays hidden.
#pragma once

#define ZR_EXPORT extern "C" __attribute__((visibility("default")))

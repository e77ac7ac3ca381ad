#include "particles/zr_live_display.h"

// Frames are not built from the live list yet: the display shows nothing and the frame
// driver goes on computing and writing frames.
int CLiveParticleViewer::buildLiveDisplay(int, LiveParticleSource*) {
    return -1;
}

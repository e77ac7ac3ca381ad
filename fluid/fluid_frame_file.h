// The fluid's frame files: three objects per particle type ("Standard", "Free Surface",
// "Alone") of 48-byte records, pilots first, and the restart that reads such a file back
// into the particle sets so that the simulation continues from it.
#pragma once

#include "saa.h"

class CLiquaraOperator;

// Writes "<outputPath>.<frame>.zrp"; a file that cannot be written is reported on the error
// stream and the simulation goes on. False in that case.
bool writeFluidFrameFile(CLiquaraOperator& op, int frame);

// Cuts ".N.ext" (or ".ext") off the last component of the name in place and returns N (0
// when the text after the dot has no leading digits); a name without a dot there, or
// shorter than 4 characters, is left as it is and N keeps its value.
void splitFrameNumber(char* name, int& number);

// The end frame the frame count of the dialog gives: start + count - 1, or start + 1.
int restartEndFrame(int startFrame, int frameCount);
// Moves the end frame: the display range, the type and source tables and the largest mass
// follow it. Nothing when it is the end frame already.
void applyRestartEndFrame(CLiquaraOperator& op, int endFrame);
// The simulation continues under `path` from the frame file it names: the particle sets are
// refilled from the file and the next frame computed is the one after it. False, with the
// error-stream line, when the file cannot be read or is not a fluid frame file; the particle
// sets and computed frames are then as they were. A path that does not fit is refused.
bool restartFromFile(CLiquaraOperator& op, const char* path);

// The callback of the restart item; data is the fluid operator. The host status.
int restartFromFrameFile(SAA_Dialog dialog, int item, void* data);

// The frame driver of the particle system: a new start, one frame's step (ageing, emission
// counts, emission, integration and the collision sub-steps), the advance to the host's
// current frame, and the computation and writing of frame files over a range.
#pragma once

#include "particles/zr_sparks_operator.h"

constexpr const char* kSparksWorkingFormat = "Working on frame  %d";
constexpr const char* kSparksCannotSaveMessage = "Cannot save zrp file\n";
// Shown when a read the host refuses leaves the run without what it computes from; the
// members are read again at the next update, and nothing is computed before.
constexpr const char* kSparksUnreadMemberMessage =
    "Cannot read a particle type or source: it is read again at the next update";
constexpr const char* kSparksUnreadCurvesMessage =
    "Cannot read the curves of a particle type or source: they are read again at the next update";
constexpr const char* kSparksUnreadControlFormat =
    "Cannot read a force control or obstacle at frame %d: the run is computed again at the next "
    "update";
constexpr const char* kSparksUnreadMailboxMessage =
    "Cannot read the particle system's messages: its members are read again at the next update";
// The same once frames are computed: a message lost may have been any change, and starting
// anew would rewrite every frame (at a scene's close, with members already gone).
constexpr const char* kSparksUnreadMailboxKeptMessage =
    "Cannot read the particle system's messages: its members are read again, the frames "
    "computed are kept, and no frame is computed until the particle system is refreshed";

// Starts anew: nothing computed, no particles, ids from 0, time step from the host's frame
// rate, display emptied, forces and obstacles made again from the scene, type and source
// tables over the frame range. False outside the limits, and when a table could not be read
// (said; the members are read again at the next update).
bool resetSparksSimulation(CSparksOperator& op);
// Computes the frame from the state of the frame before. False when a force control or an
// obstacle could not be read (said; the run starts anew at the next update).
bool stepSparksFrame(CSparksOperator& op, int frame);
// Computes forward from the last computed frame up to the current one (never past the end
// frame) and shows the current frame; going back only shows what was computed.
void advanceToFrame(CSparksOperator& op, int current);
// Starts anew and computes count frames from first, writing each one's file; with writeOnly
// the current particles are written as frame first without computing. False when a file
// could not be written.
bool runSparksFrames(CSparksOperator& op, bool writeOnly, int first, int count);
// Builds frame frameNumber's file content from the particles (one "Pro" object per type).
// False when memory is short; the frame then holds what was built for zrpFrameFree.
bool buildSparksFrame(CSparksOperator& op, int frameNumber, ZRPFrame& frame);

void setTimeStep(const float* step);
void updateObstacles(CSparksOperator& op, float seconds);
void prepareObstacles(CSparksOperator& op);
void updateForces(CSparksOperator& op, int frame);
// The forces of the element's gravity, gravity-control and force-control relations, in
// this order; a force control is wind, magnetic or electric by its ZR_FORCE_TYPE_DATA.
void collectSparkForces(CSparksOperator& op);

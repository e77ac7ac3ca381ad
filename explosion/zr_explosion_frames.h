// The explosion's frame loop: from the frame after the last computed one up to the current
// frame it throws streams, lets them shed particles, moves both (with obstacle collisions),
// writes one frame file per frame and fills the fire-light table.
#pragma once

#include <array>

#include "explosion/zr_explosion_operator.h"
#include "explosion/zr_explosion_streams.h"
#include "framework/zr_frame_file.h"

enum ExplosionFrameResult : int {
    EXPLOSION_FRAMES_OK = 0,
    EXPLOSION_FRAME_NOT_WRITTEN = 1,
    EXPLOSION_PARTICLE_ALLOCATION = 2,
    // A host query of the frame was refused: the frame is not written.
    EXPLOSION_HOST_REFUSED = 3,
    // A frame's file could not be written: said once, the run went on without it.
    EXPLOSION_FRAME_UNSAVED = 4,
};

// Computes and writes the frames up to current (clamped into the range by the caller).
// After a failure the recompute request is set, so that the next update starts again from
// a state that matches the files; a frame whose file alone failed leaves the run going.
int simulateExplosionFrames(CExplosionOperator& op, ExplosionSimulation& sim, int current);

// Moves p by v over dt, in obstacle sub-steps when the switch is on and there are obstacles.
void integrateWithObstacles(const CExplosionOperator& op, CVector3& v, CVector3& p, float dt,
                            int16_t collisionSwitch);

// Rebuilds the obstacle list from the models related to the icon; the number gathered.
int gatherExplosionObstacles(CExplosionOperator& op);

// Writes the end frame's file again as frame f. 0, or 1 when it could not be read or written.
int freezeLastFrame(const char* base, int end, int f, CExplosionOperator& op);

// The fire-light entry (red, green, blue, light value) of a frame's flame group.
std::array<float, 4> explosionFireLightEntry(const CExplosionOperator& op, const ZRPObject* flame);

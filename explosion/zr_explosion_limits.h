// The explosion's limits: what its dialog or a stored ZR_Erupta block may give before the
// settings size the per-frame tables of the run or drive its frame and collision loops.
#pragma once

#include <string>

#include "explosion/zr_explosion_operator.h"
#include "framework/zr_limits.h"

// Frame numbers beyond a million lie past any animation the host can play.
constexpr ZRLimit kExplosionStartFrameLimit = {"start frame", -1000000, 1000000};
constexpr ZRLimit kExplosionEndFrameLimit = {"end frame", -1000000, 1000000};
// Every emission point keeps a row per frame of the run for each of its tables.
constexpr ZRLimit kExplosionFrameCountLimit = {"frame count", 1, 100000};
// The dialog's own ranges: every stream moves through the obstacles once per sub-step, and
// each restart of its response is another pass over them.
constexpr ZRLimit kExplosionSubstepLimit = {"collision sub-steps", 1, 100};
constexpr ZRLimit kExplosionRestartLimit = {"collision restarts", 0, 100};

// The level-3 line for the first setting of the operator outside its limit, or an empty
// text. The frame count is end - start + 1 in 64 bits.
std::string explosionLimitBreach(const CExplosionOperator& op);

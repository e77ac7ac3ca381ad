// The fluid's limits: what its dialog or a stored ZR_LQ_DATA may give before the settings
// size the per-frame tables of its particle types and sources or drive its frame, time-step
// and collision loops.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>

#include "framework/zr_limits.h"

class CLiquaraOperator;

// Frame numbers beyond a million lie past any animation the host can play.
constexpr ZRLimit kLiquaraStartFrameLimit = {"start frame", -1000000, 1000000};
constexpr ZRLimit kLiquaraEndFrameLimit = {"end frame", -1000000, 1000000};
// Every particle type and source keeps a row per frame of the run.
constexpr ZRLimit kLiquaraFrameCountLimit = {"frame count", 1, 100000};
// Every pilot and slave moves through the obstacles once per collision sub-step.
constexpr ZRLimit kLiquaraSubstepLimit = {"collision sub-steps", 1, 1000};
// Each restart of a collision response costs a pass over the obstacles; none is harmless.
constexpr ZRLimit kLiquaraIterationLimit = {"collision iterations", INT32_MIN, 1000};
// The time step is the Courant number times spacing over speed: below a thousandth a frame
// splits into thousands of steps; above 1 the dialog never gives it.
constexpr ZRLimit kLiquaraCourantLimit = {"Courant number", 0.001, 1.0};
// The dialog's own rule: a finite spacing above 0.
constexpr ZRLimit kLiquaraSpacingLimit = {"particle spacing", FLT_MIN, FLT_MAX};

// The level-3 line for the first setting outside its limit, or an empty text. The frame
// count is end - start + 1 in 64 bits, 1 when the end lies before the start.
std::string liquaraLimitBreach(const CLiquaraOperator& op);

// Checks the operator's settings; a breach is kept on the operator (nothing is computed
// while it holds) and shown at level 3. True when every setting is inside.
bool checkLiquaraLimits(CLiquaraOperator& op);

// The ZR_Liquara fluid operator's entry points: the host creates, rebuilds, drives, renders,
// edits, saves and deletes the one fluid operator of a scene through them.
#pragma once

#include "fluid/liquara_operator.h"
#include "framework/zr_export.h"
#include "saa.h"

// The status a refused second fluid operator returns.
constexpr SAA_Status kLiquaraRefused = 124;
// Shown at level 3 when a scene already holds a fluid operator.
constexpr const char* kLiquaraSecondInstance = "Only one ZR_Liquara operator per scene!";

// courantNumber := 1 / max(value, 1) from the context's "SIMULATION_INV_COURANT"; the host's
// status of a failing call, the number then unchanged.
SAA_Status readInverseCourant(SAA_CustomContext ctx, CLiquaraOperator& op);
// Points the frame shader of every child model of the fluid's element at the first frame file
// of the output path: 0, or 1 after "Cannot set filename in shader!".
int updateShaderFilename(CLiquaraOperator& op);

ZR_EXPORT SAA_Status setupLiquara(SAA_CustomContext ctx);
ZR_EXPORT SAA_Status initLiquara(SAA_CustomContext ctx);
ZR_EXPORT SAA_Status updateLiquara(SAA_CustomContext ctx);
ZR_EXPORT SAA_Status renderLiquara(SAA_CustomContext ctx);
ZR_EXPORT SAA_Status editLiquara(SAA_CustomContext ctx);
ZR_EXPORT SAA_Status saveLiquara(SAA_CustomContext ctx);
ZR_EXPORT SAA_Status cleanupLiquara(SAA_CustomContext ctx);

// Attaching the explosion's volume shader to the shading sphere's material and exchanging the
// shader's custom values with the operator's copies of them.
#pragma once

#include "explosion/zr_explosion_operator.h"

// Attaches the shader named by the shader file name from the library folder (and its volume
// companion) to the shading sphere's only material, replacing the shaders there, and sets the
// shader link (0 on failure). 0, or the status of the host call that failed (a library that
// is not installed is no failure: the explosion then goes without its shader).
SAA_Status loadExplosionShader(CExplosionOperator& op);

// The material shader's custom values into the operator; the status of the last host call.
// Without the value list nothing changes; a failed get leaves its value as it was.
SAA_Status readExplosionShaderValues(CExplosionOperator& op);
// The operator's values into the material shader's custom values, "global" as the opposite
// of "local". Same result convention.
SAA_Status writeExplosionShaderValues(const CExplosionOperator& op);

// The object emitter: a source emits from the vertices, surface or volume of the model its
// operator is parented to, rigid (captured once per run and placed with the emitter's
// matrices) or deforming (captured at both ends of every frame).
#pragma once

#include "particles/zr_emission_engine.h"

// The source's element must hang under a mesh, patch, NURBS or subdivision model; otherwise
// the source loses its emitter until its settings are read again.
void checkObjectParent(CSparkSource& source);

// The emission of the object shape in the source's mode.
void emitFromObject(EmissionFrame& e);

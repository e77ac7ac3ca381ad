// The analytic emitter shapes: point, line, square, circle, cube and sphere, the unit shape
// in the emitter's own coordinates, emitting from their points, edges, surfaces and volumes.
#pragma once

#include "particles/zr_emission_engine.h"

// The emission of shapes 0 to 5 in the source's mode; modes a shape lacks emit nothing.
void emitFromAnalyticShape(EmissionFrame& e);

// Weight of sphere cell (i azimuth, j polar) of the surface table: the area the cell covers
// on the emitter scaled by (sx, sy, sz), up to a common factor.
float sphereCellWeight(int i, int j, float sx, float sy, float sz);
// Weight of circle segment i: the emitter's radius at the segment's middle angle times the
// segment's angle.
float circleSegmentWeight(int i, float sx, float sz);

// The curve file (.zrb) beside the parameter file: every curve that shapes an explosion, as
// text, so that curves can move from one explosion to another.
#pragma once

#include <string>

#include "explosion/zr_explosion_curves.h"

// Lines longer than this are corrupt.
constexpr size_t kCurveFileLineMax = 2047;
// Curve names longer than this are corrupt.
constexpr size_t kCurveFileNameMax = 255;
// No curve holds more keys.
constexpr int kCurveFileKeyMax = 1000000;

// The 8 control curve names of the file, in channel order.
extern const char* const kCurveFileControlName[kExplosionControlChannels];
// Shader curves of an earlier shader: read past.
extern const char* const kCurveFileIgnoredName[12];
// Radius curves of earlier files, read as the kinds' SIZE curves with doubled values.
extern const char* const kCurveFileRadiusName[kExplosionKinds];

// Appends the body of s: header line, key lines, then the activation's body.
void printCurveSnapshot(std::string& out, const CurveSnapshot& s);

// Writes the .zrb named after the parameter file; 0, or not 0 when it cannot be written.
int writeCurveFile(CExplosionOperator& op);
// Reads the .zrb named after the parameter file into the scene's curves; 0 (also when there
// is no file), 95 on a format error, or a host failure.
int readCurveFile(CExplosionOperator& op);

// The explosion's "Files" dialog and what its SAVE and LOAD move between the scene and the
// parameter, curve and picture files.
#pragma once

#include <cstdint>
#include <vector>

#include "explosion/erupta_instance.h"

// A name typed for the parameter file: with a folder it stands as typed; a bare name is put
// in the folder of the stored parameter-file name. false when it does not fit in
// kExplosionPathSize (out is then not written).
bool resolveParameterName(const CExplosionOperator& op, const char* name, char* out);

// The emission part's shapes (or its vertices as one shape at the start frame) and scaling
// into the operator's icon shape data, before a parameter file is written.
void collectIconShapes(CExplosionOperator& op);
// The icon shape data read from a file back onto the emission part, with the tags, the
// placement; the data is freed. Refused ("Sorry Corrupted File!  \n", false) when the file's
// vertex count is not the part's.
bool rebuildIconShapes(CExplosionOperator& op, const std::vector<int16_t>& tags);
// The curve file beside the parameter file into the scene's curves, with its messages; the
// status of the shader-curve search when that fails, else 0; read tells whether the file was
// read (a read file asks for a recompute).
int readExplosionCurveFile(CExplosionOperator& op, bool* read = nullptr);

// The settings block ZR_Erupta that the explosion keeps on its user-data carrier: 4866 bytes
// in version 10, readable in every older version, in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "explosion/zr_explosion_operator.h"

constexpr const char* kExplosionSettingsKey = "ZR_Erupta";
constexpr int32_t kExplosionSettingsVersion = 10;
constexpr size_t kExplosionSettingsSize = 4866;
constexpr size_t kExplosionKindGroupSize = 222;

// The number of bytes the layout of a version takes (a version above 10 as 10).
size_t explosionSettingsSize(int32_t version);

// The block of the operator in this machine's byte order, version 10. Each path field is
// written up to its terminator and zero-filled after it.
std::vector<uint8_t> encodeExplosionSettings(const CExplosionOperator& op);

// Fills the operator from a block: the fields its version holds, the defaults of the version
// table for the others, and what follows from them (duration, dialog copies of the kind
// switches, the shader-refresh flag, the old meaning of SCIA_COEFF). The paths are taken as
// stored. False, the operator untouched, when the block is shorter than its version's layout.
// version receives the block's version when given.
bool decodeExplosionSettings(const uint8_t* data, size_t size, bool foreign, CExplosionOperator& op,
                             int32_t* version = nullptr);

// The machine-dependent paths of a loaded block: a frame base whose folder is gone moves into
// the output folder (named after the instance when nothing is left of it), and a shader library
// folder that is gone is searched for again.
void rebuildExplosionPaths(CExplosionOperator& op);

// Writes the block on the user-data carrier. 0 when stored; 1 after "Allocation Problem in
// Save Default Parameter" when memory is short, and 1 when the host refused the store.
int saveExplosionSettings(CExplosionOperator& op);
// Reads the block from the user-data carrier and rebuilds the paths. 0 when the operator was
// filled; 1 after "Can't allocate memory and read user data" when the block is missing, empty
// or shorter than its version's layout.
int loadExplosionSettings(CExplosionOperator& op);

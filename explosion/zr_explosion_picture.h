// The icon picture (.zri) that the Files dialog leaves beside the parameter file: a fixed
// thumbnail that browsers of parameter files show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "explosion/zr_explosion_operator.h"

constexpr size_t kExplosionPictureSize = 21222;

// The picture, byte for byte.
const std::vector<uint8_t>& explosionIconPicture();

enum ExplosionPictureResult : int {
    PICTURE_WRITTEN = 0,
    PICTURE_EXISTS = 1,  // a file of that name could be opened: left alone
    PICTURE_FAILED = 2,  // "Can't open icon file %s\n"
};
// Writes the picture named after the operator's parameter-file name unless it exists.
int writeExplosionIconPicture(const CExplosionOperator& op);

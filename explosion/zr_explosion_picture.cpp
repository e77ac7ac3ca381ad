/*
 * Generates the fixed thumbnail in memory and writes it beside the parameter file if no such file
 * can be opened yet. The picture is computed rather than stored, once per process, and the writer
 * hands out its bytes unchanged.
 */
#include "explosion/zr_explosion_picture.h"

#include <cstdio>

#include "explosion/zr_explosion_paths.h"
#include "framework/zr_file_io.h"

namespace {

// A run-length coded 80 x 80 thumbnail: an 8-byte header, then (count, grey) pairs row by row
// of a bright disc on a dark ground, then zero padding to the fixed size.
std::vector<uint8_t> buildPicture() {
    std::vector<uint8_t> out;
    out.reserve(kExplosionPictureSize);
    const uint8_t header[8] = {'Z', 'R', 'I', '1', 0, 80, 0, 80};
    out.insert(out.end(), header, header + 8);
    for (int y = 0; y < 80; ++y) {
        int x = 0;
        while (x < 80) {
            auto grey = [y](int px) {
                const int dx = px - 40, dy = y - 40;
                const int d2 = dx * dx + dy * dy;
                // Inside radius 30 the grey falls from 255 at the centre to 255 - 899 / 4 = 31 at
                // the rim, so the disc stays brighter than the ground of 16.
                return static_cast<uint8_t>(d2 < 900 ? 255 - d2 / 4 : 16);
            };
            const uint8_t g = grey(x);
            int run = 1;
            // Runs end at the row's edge, so each row can be decoded by itself, and the count fits
            // its byte.
            while (x + run < 80 && run < 255 && grey(x + run) == g)
                ++run;
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(g);
            x += run;
        }
    }
    // This only pads: even without two equal neighbours the data would take 8 + 80 * 80 * 2 =
    // 12808 bytes.
    out.resize(kExplosionPictureSize, 0);
    return out;
}

}  // namespace

const std::vector<uint8_t>& explosionIconPicture() {
    static const std::vector<uint8_t> picture = buildPicture();
    return picture;
}

int writeExplosionIconPicture(const CExplosionOperator& op) {
    char path[kExplosionPathSize];
    char msg[kExplosionPathSize + 64];
    if (!deriveExplosionFileName(path, sizeof path, op.parameterFileName, "zri")) {
        // The derived path is empty after a failure, so the message names the parameter file
        // instead.
        std::snprintf(msg, sizeof msg, "Can't open icon file %s\n", op.parameterFileName);
        explosionStatus(msg, 1, op.verbose);
        return PICTURE_FAILED;
    }
    if (std::FILE* existing = std::fopen(path, "rb")) {
        std::fclose(existing);
        return PICTURE_EXISTS;
    }
    const std::vector<uint8_t>& p = explosionIconPicture();
    if (!zrWriteWholeFile(path, p.data(), p.size(), ZRWriteKind::Replace)) {
        std::snprintf(msg, sizeof msg, "Can't open icon file %s\n", path);
        explosionStatus(msg, 1, op.verbose);
        explosionFileErrorStatus();
        return PICTURE_FAILED;
    }
    return PICTURE_WRITTEN;
}

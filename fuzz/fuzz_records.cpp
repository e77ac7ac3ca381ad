// Every user-data record decoder of every library, as a loaded scene hands them blocks of any
// size in either byte order. The first byte picks the decoder and the byte order; the rest is
// the block.
#include <vector>

#include "explosion/zr_explosion_settings.h"
#include "fluid/fluid_parameters.h"
#include "fluid/fluid_source.h"
#include "fluid/fluid_type.h"
#include "framework/zr_member_lists.h"
#include "framework/zr_path.h"
#include "fuzz/records_common.h"
#include "obstacles/zr_obstacle.h"
#include "particles/zr_spark_records.h"
#include "particles/zr_sparks_data.h"
#include "viewers/kesset_data.h"
#include "viewers/viewer_data.h"

namespace {

// The enumerators run from 0 to 12 without gaps, which makes DECODERS, the last one, the count of
// 13. make_seeds.cpp writes these positions as plain numbers in each seed's first byte, so a new
// decoder belongs just before DECODERS; put further up, it would send the existing seeds to the
// wrong decoders.
enum Decoder {
    SPARKS_DATA,
    SPARK_PARTICLE,
    SPARK_SOURCE,
    MEMBER_LISTS,
    NEXT_IDS,
    LIQUARA_DATA,
    FLUID_SOURCE,
    FLUID_TYPE,
    KESSET_DATA,
    VIEWER_DATA,
    OBSTACLE_RECORD,
    OBSTACLE_DATA,
    EXPLOSION_SETTINGS,
    DECODERS
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool foreign = data[0] & 0x80;
    const ZRByteOrder order = zrBlockOrder(foreign);
    const uint8_t* p = data + 1;
    const size_t n = size - 1;
    // Some decoders take a pointer and a length, others a vector, so the same bytes are offered in
    // both forms. An input of one byte gives n = 0 and an empty block, which still reaches the
    // chosen decoder.
    const std::vector<uint8_t> block(p, p + n);
    // Bit 7 has already given the byte order, so it is masked off before the remainder is taken.
    // For example, 0x8B is foreign order with 0x0B = 11, OBSTACLE_DATA, while 0x0D = 13 wraps
    // round to 0, SPARKS_DATA.
    switch ((data[0] & 0x7f) % DECODERS) {
        case SPARKS_DATA: {
            SparksDataRecord r;
            decodeSparksData(p, n, order, kZRMaxPath, r);
            break;
        }
        case SPARK_PARTICLE: {
            SparkParticleRecord r;
            decodeSparkParticleRecord(p, n, order, r);
            break;
        }
        case SPARK_SOURCE: {
            SparkSourceRecord r;
            decodeSparkSourceRecord(p, n, order, r);
            break;
        }
        case MEMBER_LISTS: {
            MemberLists lists;
            decodeMemberLists(block, foreign, lists);
            break;
        }
        case NEXT_IDS: {
            int32_t a = 0, b = 0;
            decodeNextIds(block, foreign, a, b);
            break;
        }
        case LIQUARA_DATA: {
            CLiquaraOperator op;
            decodeLiquaraData(block, foreign, op);
            break;
        }
        case FLUID_SOURCE: {
            CFluidSource source;
            decodeFluidSourceRecord(p, n, foreign, source);
            break;
        }
        case FLUID_TYPE: {
            CFluidParticleType type;
            decodeFluidTypeRecord(p, n, foreign, type);
            break;
        }
        case KESSET_DATA: {
            KessetSettings s;
            decodeKessetData(p, n, order, s);
            break;
        }
        case VIEWER_DATA: {
            ViewerSettings s;
            decodeViewerData(p, n, order, s);
            break;
        }
        case OBSTACLE_RECORD: {
            // This one goes through a helper so that the header of the scene properties' record
            // isn't included next to obstacles/zr_obstacle.h.
            zrfuzz::decodeCommonObstacleRecord(p, n, order);
            break;
        }
        case OBSTACLE_DATA: {
            ObstacleData d;
            parseObstacleData(p, n, order, d);
            break;
        }
        case EXPLOSION_SETTINGS: {
            CExplosionOperator op;
            decodeExplosionSettings(p, n, foreign, op);
            break;
        }
    }
    return 0;
}

// The one rule by which every simulation turns a related model into an obstacle.
#include "obstacles/zr_box_obstacle.h"
#include "obstacles/zr_mesh_obstacle.h"
#include "obstacles/zr_obstacle.h"
#include "obstacles/zr_plane_obstacle.h"
#include "obstacles/zr_sphere_obstacle.h"

// Reads the record first, since the type, the one-sided switch and the deformable flag in it
// decide which class is built and how. The result of the read is ignored because a failed read
// still leaves usable defaults in data. The caller owns the returned obstacle.
std::unique_ptr<CObstacle> makeObstacle(const SAA_Scene* scene, const SAA_Elem* element,
                                        OneSidedRule rule, float obstacleValue, float sampleTime) {
    ObstacleData data;
    // A model without the record is a rigid box with the defaults.
    readObstacleData(scene, element, data);
    // Under Always the record's switch is not looked at; under FromRecord a stored 0 gives a
    // two-sided obstacle and any other byte a one-sided one.
    const bool oneSided = rule == OneSidedRule::Always || data.oneSided != 0;
    const bool deformable = data.deformable != 0;
    const float thickness = 0.0f;
    switch (data.type) {
        case static_cast<uint8_t>(ObstacleType::Plane):
            return std::make_unique<CPlaneObstacle>(scene, element, data.friction, data.bounce,
                                                    thickness, deformable, oneSided, obstacleValue,
                                                    sampleTime, false);
        case static_cast<uint8_t>(ObstacleType::Box):
            return std::make_unique<CBoxObstacle>(scene, element, data.friction, data.bounce,
                                                  thickness, deformable, oneSided, obstacleValue,
                                                  sampleTime, false);
        case static_cast<uint8_t>(ObstacleType::Sphere):
            return std::make_unique<CSphereObstacle>(scene, element, data.friction, data.bounce,
                                                     thickness, deformable, oneSided, obstacleValue,
                                                     sampleTime, false);
        case static_cast<uint8_t>(ObstacleType::Mesh):
            // No simulation uses the edge swept test, so no mesh keeps edge grids.
            return std::make_unique<CMeshObstacle>(scene, element, data.friction, data.bounce,
                                                   thickness, deformable, oneSided, obstacleValue,
                                                   sampleTime, false, false);
        // The type is a raw byte from the record, so values beyond the four kinds, such as 7, can
        // arrive here; callers must handle the null.
        default:
            return nullptr;
    }
}

// Adds to whatever out already holds and never clears it. Null arguments, a refused query and an
// empty relation all give 0 and leave out untouched.
int collectObstacles(const SAA_Scene* scene, const SAA_Elem* simulation, OneSidedRule rule,
                     float obstacleValue, float sampleTime,
                     std::vector<std::unique_ptr<CObstacle>>& out) {
    if (scene == nullptr || simulation == nullptr) {
        return 0;
    }
    SAA_RelHandle handle = 0;
    int count = 0;
    // The first query yields the count and the handle that the second one needs to fill the array.
    if (SAA_relationGetNbElementsExtended(scene, simulation, SAA_REL_OBSTACLE, 0, 0, &handle,
                                          &count) != SAA_SUCCESS ||
        count <= 0) {
        return 0;
    }
    // The count is known to be positive here; a negative one would turn into a huge size in this
    // cast.
    std::vector<SAA_Elem> models(static_cast<size_t>(count));
    if (SAA_relationGetElementsExtended(scene, simulation, SAA_REL_OBSTACLE, 0, 0, handle, count,
                                        models.data()) != SAA_SUCCESS) {
        return 0;
    }
    int made = 0;
    for (const SAA_Elem& model : models) {
        // Models of an unknown type are skipped, so five related models with one such type append
        // four obstacles, and an index in out need not match the index in the relation.
        if (std::unique_ptr<CObstacle> o =
                makeObstacle(scene, &model, rule, obstacleValue, sampleTime)) {
            out.push_back(std::move(o));
            ++made;
        }
    }
    return made;
}

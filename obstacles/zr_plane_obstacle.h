// CPlaneObstacle: a model standing for an infinite plane through the top of its bounding box,
// normal along the model's turned +Y axis.
#pragma once

#include <memory>
#include <vector>

#include "obstacles/zr_flat_shapes.h"
#include "obstacles/zr_obstacle.h"

class CPlaneObstacle : public CObstacle {
public:
    CPlaneObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction, float bounce,
                   float thickness, bool deformable, bool oneSided, float obstacleValue,
                   float sampleTime, bool firstSampleShape);
    ~CPlaneObstacle() override;

    int prepare(int frame) override;
    int evaluateFrame(float t0) override;
    bool collide(int sample, const CVector3& position, CVector3& velocity, float frictionScale,
                 float bounceScale) override;
    bool detect(int flags, const CVector3& position, const CVector3& second, float radius,
                int sample, ObstacleContacts& contacts) override;
    bool proximity(float radius, ObstacleContacts& contacts) override;
    bool surfaceToWorld(CVector3& world, const CVector3& surface, int sample, int item) override;
    bool worldToSurface(CVector3& surface, const CVector3& world, int sample, int item) override;
    int typeId() const override { return static_cast<int>(ObstacleType::Plane); }
    const CBoxShape* currentShape() const override { return nullptr; }

    // The plane of sample k (k = 1 .. N are used; 0 is never built).
    const CPlaneShape& samplePlane(int k) const { return *sampleShapes[k]; }

private:
    // The plane through (min x, max y, min z) of the local box under m, with the model's
    // turned +Y axis as normal.
    void buildPlane(CPlaneShape& shape, const Matrix4& m) const;
    CVector3 boxCorner(const Matrix4& m) const;
    void fitShapes(int n);

    std::vector<std::unique_ptr<CPlaneShape>> sampleShapes;
};

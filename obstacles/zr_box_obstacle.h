// CBoxObstacle: a model standing for its local bounding box, grown where it is thin, carried
// into world space per sample.
#pragma once

#include <memory>
#include <vector>

#include "obstacles/zr_box_shape.h"
#include "obstacles/zr_obstacle.h"

class CBoxObstacle : public CObstacle {
public:
    CBoxObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction, float bounce,
                 float thickness, bool deformable, bool oneSided, float obstacleValue,
                 float sampleTime, bool firstSampleShape);
    ~CBoxObstacle() override;

    int prepare(int frame) override;
    int evaluateFrame(float t0) override;
    bool collide(int sample, const CVector3& position, CVector3& velocity, float frictionScale,
                 float bounceScale) override;
    bool detect(int flags, const CVector3& position, const CVector3& second, float radius,
                int sample, ObstacleContacts& contacts) override;
    bool proximity(float radius, ObstacleContacts& contacts) override;
    // Box edges of samples 0 and 1 against the segment a0 .. a1 at sample 0 and b0 .. b1 at
    // sample 1; b1 receives the chosen edge's direction. False while box 0 has not been built
    // (it is built only for deformable obstacles or with firstSampleShape).
    bool sweptTest(const double a0[3], const double a1[3], const CVector3& b0, CVector3& b1,
                   float& frictionOut, CVector3& normalOut, CVector3& velocityOut,
                   float radius) override;
    bool surfaceToWorld(CVector3& world, const CVector3& surface, int sample, int item) override;
    bool worldToSurface(CVector3& surface, const CVector3& world, int sample, int item) override;
    int typeId() const override { return static_cast<int>(ObstacleType::Box); }
    // The box of the last sample built (sample 1 at rest, N otherwise); null before the
    // first evaluation.
    const CBoxShape* currentShape() const override;

    const CBoxShape& sampleBox(int k) const { return *sampleShapes[k]; }

    // The local box grown by the margin on every axis thinner than it.
    static void growThinAxes(CVector3& lo, CVector3& hi);

private:
    void buildBox(CBoxShape& box, const Matrix4& m) const;
    void fitShapes(int n);

    std::vector<std::unique_ptr<CBoxShape>> sampleShapes;
};

// CSphereObstacle: a model standing for its bounding sphere (the centroid of its vertices and
// the largest distance from it), one sphere per sample.
#pragma once

#include <memory>
#include <vector>

#include "obstacles/zr_obstacle.h"
#include "obstacles/zr_sphere_shape.h"

class CSphereObstacle : public CObstacle {
public:
    CSphereObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction, float bounce,
                    float thickness, bool deformable, bool oneSided, float obstacleValue,
                    float sampleTime, bool firstSampleShape);
    ~CSphereObstacle() override;

    // Loads a rigid model's vertices once for every later evaluation.
    int prepare(int frame) override;
    int evaluateFrame(float t0) override;
    // A hit needs the end point inside the sphere of the interval: a point that passes
    // through the sphere within one step is not stopped.
    bool collide(int sample, const CVector3& position, CVector3& velocity, float frictionScale,
                 float bounceScale) override;
    bool detect(int flags, const CVector3& position, const CVector3& second, float radius,
                int sample, ObstacleContacts& contacts) override;
    bool proximity(float radius, ObstacleContacts& contacts) override;
    // The segment b0 .. b1 within the radius of the centre of sphere 1.
    bool sweptTest(const double a0[3], const double a1[3], const CVector3& b0, CVector3& b1,
                   float& frictionOut, CVector3& normalOut, CVector3& velocityOut,
                   float radius) override;
    bool surfaceToWorld(CVector3& world, const CVector3& surface, int sample, int item) override;
    bool worldToSurface(CVector3& surface, const CVector3& world, int sample, int item) override;
    int typeId() const override { return static_cast<int>(ObstacleType::Sphere); }
    const CBoxShape* currentShape() const override { return nullptr; }

    const CSphereShape& sampleSphere(int k) const { return *sampleShapes[k]; }

private:
    void fitShapes(int n);
    // Sphere k of the vertices under m; a model without vertices leaves it empty.
    void buildSphere(int k, const Matrix4& m);
    // The interval's sphere exists and holds the model.
    bool sphereUsable(int k) const { return sphereFilled[k] != 0; }

    std::vector<std::unique_ptr<CSphereShape>> sampleShapes;
    std::vector<uint8_t> sphereFilled;  // per sample: built from at least one vertex
};

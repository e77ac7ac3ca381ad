// CMeshObstacle: any scene mesh as an obstacle, rigid or deforming, tested through triangle
// grids so that each query only meets the triangles near it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "obstacles/zr_mesh_shape.h"
#include "obstacles/zr_obstacle.h"

class CMeshObstacle : public CObstacle {
public:
    // The obstacle arguments, with the edge-grid switch (for sweptTest) before the last one.
    CMeshObstacle(const SAA_Scene* scene, const SAA_Elem* element, float friction, float bounce,
                  float thickness, bool deformable, bool oneSided, float obstacleValue,
                  float sampleTime, bool edgeGridsOn, bool firstSampleShape);
    ~CMeshObstacle() override;

    // Loads a rigid model once (triangles, closed flag, model-space triangle grid) or reads a
    // deformable model's vertices for the first comparison. 0.
    int prepare(int frame) override;
    // Builds the sample shapes and grids of the evaluation starting at t0. 0, or 4 when a
    // deformable model's triangle count changed (the obstacle is then invalid until the next
    // prepare).
    int evaluateFrame(float t0) override;
    bool collide(int sample, const CVector3& position, CVector3& velocity, float frictionScale,
                 float bounceScale) override;
    bool detect(int flags, const CVector3& position, const CVector3& second, float radius,
                int sample, ObstacleContacts& contacts) override;
    bool proximity(float radius, ObstacleContacts& contacts) override;
    // The mesh edge that passed through the segment during interval 0, else the one nearest
    // to it at sample 0 within the radius; false without edge grids.
    bool sweptTest(const double a0[3], const double a1[3], const CVector3& b0, CVector3& b1,
                   float& frictionOut, CVector3& normalOut, CVector3& velocityOut,
                   float radius) override;
    void setParameters(float newFriction, float newBounce, float newThickness, bool newDeformable,
                       bool newOneSided, float obstacleValue) override;
    bool surfaceToWorld(CVector3& world, const CVector3& surface, int sample, int item) override;
    bool worldToSurface(CVector3& surface, const CVector3& world, int sample, int item) override;
    int typeId() const override { return static_cast<int>(ObstacleType::Mesh); }
    // The box that bounds the last sample built, or null before the first evaluation.
    const CBoxShape* currentShape() const override;

    // Fill the grids from a sample shape (and the previous one for a swept grid).
    void fillTriangleGrid(TriangleGrid& grid, const CMeshShape& shape, const CMeshShape* previous);
    void fillEdgeGrid(EdgeGrid& grid, const CMeshShape& shape);

    // ---- State, read by tests ----
    int32_t triangleCount = 0;
    int32_t hostVertexCount = 0;
    std::vector<SAA_DVector> hostVertices;
    std::vector<SAA_DVector> newHostVertices;
    bool verticesChanged = true;
    bool closedSurface = false;
    bool meshValid = true;
    bool edgeGridsOn = false;
    std::unique_ptr<TriangleGrid> triangleGrid;  // rigid: model space
    std::vector<std::unique_ptr<EdgeGrid>> edgeGrids;
    std::vector<std::unique_ptr<TriangleGrid>> sampleTriangleGrids;  // deformable: world space
    std::vector<std::unique_ptr<CMeshShape>> sampleShapes;
    CVector3 inverseScale{1, 1, 1};
    CVector3 previousMin{0, 0, 0};
    CVector3 previousMax{0, 0, 0};
    // The sample the last evaluation built last (1 at rest, N when moving or deforming): the
    // next evaluation starts from it.
    int lastSample = 1;
    // Rigid shapes rebuilt by the latest evaluation (a shape whose matrix did not change is
    // kept as it was).
    int rebuiltShapes = 0;

private:
    bool deforming() const { return deformable && verticesChanged; }
    // Makes the shapes and grids fit N + 1 samples and the rigid or deformable mode.
    void fitSamples(int n);
    void swapSamples(int a, int b);
    // Builds S[k] from the loaded (deformable) geometry already transformed to world space,
    // its bounds parts and its orientation; the world box of its vertices into lo, hi.
    void buildWorldSample(int k, CVector3& lo, CVector3& hi);
    // Builds rigid S[k] from the loaded model-space vertices and M[k], unless it was built
    // from the same matrix since the last load.
    void buildRigidSample(int k);
    // Nearest crossing of the deforming interval i among the grid's candidates; -1 for none.
    float deformingCrossing(int i, int32_t& triangle, CVector3& carried, CVector3& motion);
    float rigidCrossing(int i, int32_t& triangle);

    // Per sample shape: the matrix it was built from, and whether it holds a rigid build.
    std::vector<SampleMatrix> shapeMatrices_;
    std::vector<uint8_t> shapeBuilt_;
    bool modelConvex_ = false;
    CVector3 modelMin_{0, 0, 0}, modelMax_{0, 0, 0};  // rigid: local bounds of the model
    int32_t modelVertexCount_ = 0;
    std::vector<int> candidates_;
    struct EdgeState {
        uint8_t state = 0;
        int32_t startPos = 0, endPos = 0;
    };
    std::vector<EdgeState> edgeStates_;  // all 0 between swept tests
    std::vector<MeshEdge> startEdges_, endEdges_;
};

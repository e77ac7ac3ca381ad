// Streams and particles of the explosion: the emitters thrown from the icon and the particles
// each of them sheds, with their creation, colours, motion and freeing, and the small
// geometric and colour routines they share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "explosion/zr_explosion_operator.h"
#include "framework/zr_vector.h"

class ExplosionFan;

struct ExplosionParticle {
    CVector3 direction{0, 0, 0};
    CVector3 perpendicular{0, 0, 0};
    CVector3 position{0, 0, 0};
    float orbit[2] = {0, 0};
    int32_t age = 1;
    int32_t life = 1;
    ExplosionParticle* prev = nullptr;
    ExplosionParticle* next = nullptr;
    float jitter = 0;
    float densityFactor = 1;
    float phase = 0;
    std::array<uint8_t, 4> colour{};
    float radiusStart = 0, radiusEnd = 0;
    float spinStart = 0, spinEnd = 0;
    int32_t id = 0;
    float size = 0;
};

struct ExplosionStream {
    ExplosionStream() = default;
    ExplosionStream(const ExplosionStream&) = delete;
    ExplosionStream& operator=(const ExplosionStream&) = delete;
    ~ExplosionStream();  // frees its particles

    CVector3 direction{0, 0, 0}, firstAxis{0, 0, 0}, secondAxis{0, 0, 0};
    int32_t id = 0;
    CVector3 position{0, 0, 0};
    CVector3 emissionPoint{0, 0, 0};
    std::vector<double> pointWeights;
    CVector3 helixOffset{0, 0, 0};
    CVector3 centre{0, 0, 0};
    CVector3 driftVelocity{0, 0, 0};
    CVector3 windVelocity{0, 0, 0};
    int32_t age = 0, life = 1, referenceLife = 1, particleCount = 0;
    ExplosionStream* prev = nullptr;
    ExplosionStream* next = nullptr;
    ExplosionParticle* particles = nullptr;
    float jitter = 0, phase = 0;
    std::array<uint8_t, 4> ownColour{}, groupColour{};
    uint8_t outputGroup = 0;
    float rigidSpinRate = 0, particleCarry = 0, coneRadius = 0, helixFraction = 0;
    float spinStart = 0, spinEnd = 0;
    float rotation[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float size = 0;
};

// The streams of one kind, newest first; owns them.
struct ExplosionStreamList {
    ExplosionStreamList() = default;
    ExplosionStreamList(const ExplosionStreamList&) = delete;
    ExplosionStreamList& operator=(const ExplosionStreamList&) = delete;
    ~ExplosionStreamList() { clear(); }
    void clear();
    int size() const;

    ExplosionStream* head = nullptr;
};

// The moving state of one run: the stream lists and the fans. The operator's tables, carries,
// running id and obstacles hold the rest.
struct ExplosionSimulation {
    ExplosionSimulation();
    ExplosionSimulation(const ExplosionSimulation&) = delete;
    ExplosionSimulation& operator=(const ExplosionSimulation&) = delete;
    ~ExplosionSimulation();

    PerKind<ExplosionStreamList> streams;
    std::vector<std::unique_ptr<ExplosionFan>> fans;
};

// A 2 ran0 - 1 draw.
float explosionJitter(int32_t& state);

// The group a stream's particles go to by EMISS_TYPE (an unknown value counts as 0).
int explosionOutputGroup(int32_t emissType, int k);

// Ramp of spins and radii over the first ASI_FRAME frames.
float explosionRamp(float t, float asiFrame, float K);

// A new stream of kind k at frame index i, born at b (a direction for the sphere icon, a
// point for the cylinder icon), linked in front of the list. False when its life would not
// start (the list is unchanged).
bool createExplosionStream(CExplosionOperator& op, ExplosionStreamList& list, int k, int i,
                           const CVector3& b);
// A new particle of the stream. 0 when added or when its life would not start, 2 when it
// could not be allocated.
int createExplosionParticle(CExplosionOperator& op, ExplosionStream& s, int k, int i);

// The stream's colours at frame index i; returns how many particles it emits this frame.
int updateStreamColour(CExplosionOperator& op, ExplosionStream& s, int k, int i);
void updateParticleColour(const CExplosionOperator& op, const ExplosionStream& s, int k,
                          ExplosionParticle& p);
float streamForwardSpeed(const CExplosionOperator& op, const ExplosionStream& s, int k, int i);
// The stream's velocity of the frame; fans add to the pull toward the wind.
CVector3 moveExplosionStream(const CExplosionOperator& op, const CVector3& gravity,
                             const CVector3& wind, int k, float q, ExplosionStream& s, float dt,
                             int i, const std::vector<std::unique_ptr<ExplosionFan>>& fans);
CVector3 moveExplosionParticle(const CExplosionOperator& op, int k, ExplosionParticle& p, float q,
                               float dt);
void streamCentre(ExplosionStream& s);

void streamPointWeights(const CExplosionOperator& op, std::vector<double>& w, const CVector3& x,
                        int i);
float weightedPointValue(const CExplosionOperator& op, std::vector<float> v,
                         const std::vector<double>& w);

CVector3 explosionPerpendicular(const CVector3& v, int32_t& state);
CVector3 explosionConeDirection(const CVector3& a, float angle, int32_t& state);
int nearestTaggedPoint(const CExplosionOperator& op, const CVector3& x, int i);

void explosionRgbToHls(float r, float g, float b, float& h, float& l, float& s);
void explosionHlsToRgb(float h, float l, float s, float& r, float& g, float& b);
float explosionHueChannel(float m1, float m2, float x);

// Unlinks and frees; the next particle or stream.
ExplosionParticle* freeExplosionParticle(ExplosionStream& s, ExplosionParticle* p);
ExplosionStream* freeExplosionStream(ExplosionStreamList& list, ExplosionStream* s);
void freeExplosionStreams(ExplosionSimulation& sim);

// A birth place on the emitting part: uniform ('0') or near point j ('1'), drawn from the
// emission-sampling stream of kind k.
CVector3 sampleEmissionPoint(CExplosionOperator& op, int k, int j, int i, bool weighted);
// Whether x lies inside the emitting face of the cylinder at frame index i.
bool insideEmissionFacets(const CExplosionOperator& op, int i, const CVector3& x);

// r times the upper 3x3 of a row-vector matrix.
CVector3 explosionTurn(const CVector3& r, const float m[4][4]);

/*
 * Creates explosion streams and their particles, colours them and works out their velocities from
 * tables indexed by frame or by age. A stream is born with weights over the emission points, and
 * later speed lookups blend the point tables through those weights. Stream colours have to be
 * updated before particle colours, because a particle starts from its stream's colour. The move
 * routines return velocities and leave positions to the caller, while phases, offsets and drift
 * are advanced inside the stream or particle. Random draws come from generators kept per kind and
 * purpose in the operator, so the order of calls affects the result.
 */
#include "explosion/zr_explosion_streams.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "explosion/zr_explosion_fans.h"
#include "explosion/zr_explosion_noise.h"
#include "explosion/zr_explosion_params.h"
#include "explosion/zr_explosion_random.h"
#include "framework/zr_random.h"

namespace {

constexpr float kPi = 3.1415927f;

float dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Every by-frame and by-age read is held inside its table: a particle can live one frame
// past the range, and a kind that is off has no tables at all.
template <typename T>
const T* entry(const std::vector<T>& t, int index) {
    // The result points into the vector, so it must not be kept across a resize. Callers have to
    // handle null, which stands for an empty table.
    if (t.empty()) {
        return nullptr;
    }
    index = std::max(0, std::min(index, static_cast<int>(t.size()) - 1));
    return &t[static_cast<size_t>(index)];
}

float tableValue(const std::vector<float>& t, int index) {
    const float* v = entry(t, index);
    return v ? *v : 0.0f;
}

uint8_t colourByte(float v) {
    // Clamping comes before the cast because converting an out-of-range float to a byte is
    // undefined. The cast truncates, so 0.5 becomes 127.
    v = std::max(0.0f, std::min(v, 1.0f));
    if (std::isnan(v)) {
        v = 0;
    }
    return static_cast<uint8_t>(255.0f * v);
}

int lifeIndex(int age, int life) {
    if (life < 1) {
        life = 1;
    }
    // Life is measured in thousandths: age 5 of life 20 gives index 250. An age past the life
    // stays on the last sample.
    const int idx = static_cast<int>(1000.0 * age / life);
    return std::max(0, std::min(idx, kExplosionLifeSamples - 1));
}

// Colour mode 0 reads the table at the frame index, the other modes at the life index.
void readColour(const ExplosionKindTables& t, int mode, int i, int lifeIdx,
                std::array<uint8_t, 4>& out) {
    // With no table the colour already in out is kept; alpha is left to readAlpha in either case.
    if (const auto* c = entry(t.colour, mode == 0 ? i : lifeIdx)) {
        out[0] = colourByte((*c)[0]);
        out[1] = colourByte((*c)[1]);
        out[2] = colourByte((*c)[2]);
    }
}

void readAlpha(const ExplosionKindTables& t, int mode, int i, int lifeIdx,
               std::array<uint8_t, 4>& out) {
    if (const float* a = entry(t.alpha, mode == 0 ? i : lifeIdx)) {
        out[3] = colourByte(*a);
    }
}

void fadeAlpha(std::array<uint8_t, 4>& c, int age, int life, int32_t fading) {
    // The threshold is a percentage of life: at age 15 of life 20 this is 75, so a fading value of
    // 50 already dims while 100 dims nothing until the age passes the life.
    const float pct = 100.0f * static_cast<float>(age) / static_cast<float>(std::max(life, 1));
    if (pct > static_cast<float>(fading)) {
        c[3] = static_cast<uint8_t>(fadeFactor(pct, fading) * c[3]);
    }
}

bool validKind(int k) {
    return k >= 0 && k < kExplosionKinds;
}

CVector3 randomDirection(int32_t& state) {
    // Only a zero-length draw is rejected, as it has no direction to normalize. The bound keeps a
    // generator stuck on such draws from hanging the loop.
    for (int tries = 0; tries < 1000; ++tries) {
        CVector3 d(explosionJitter(state), explosionJitter(state), explosionJitter(state));
        if (d.length() > 0) {
            d.normalize(1e-7f);
            return d;
        }
    }
    return CVector3(1, 0, 0);
}

// One value per emission point, in point order, to line up with a stream's pointWeights. Points
// without a table contribute 0 instead of being skipped, which would shift the others.
std::vector<float> pointValues(const CExplosionOperator& op, int k, int index) {
    std::vector<float> v;
    v.reserve(op.run.points.size());
    for (const EmissionPoint& pt : op.run.points) {
        v.push_back(tableValue(pt.speed[k], index));
    }
    return v;
}

// Row vector times the upper 3x3 part, so (1, 0, 0) comes out as the first row. Any translation in
// the matrix is ignored, as fits a direction or offset.
CVector3 turnByMatrix(const CVector3& r, const float m[4][4]) {
    return CVector3(r.x * m[0][0] + r.y * m[1][0] + r.z * m[2][0],
                    r.x * m[0][1] + r.y * m[1][1] + r.z * m[2][1],
                    r.x * m[0][2] + r.y * m[1][2] + r.z * m[2][2]);
}

}  // namespace

// ---- Lists ----

ExplosionStream::~ExplosionStream() {
    // A stream owns its particles, so deleting the stream frees them too. The next pointer has to
    // be read before the delete.
    while (particles) {
        ExplosionParticle* next = particles->next;
        delete particles;
        particles = next;
    }
}

void ExplosionStreamList::clear() {
    while (head) {
        ExplosionStream* next = head->next;
        delete head;
        head = next;
    }
}

int ExplosionStreamList::size() const {
    // No count is stored, so each call walks the whole list.
    int n = 0;
    for (const ExplosionStream* s = head; s; s = s->next) {
        ++n;
    }
    return n;
}

ExplosionSimulation::ExplosionSimulation() = default;
ExplosionSimulation::~ExplosionSimulation() = default;

// Unlinks and deletes p and returns its successor, so a loop can free while it walks. p must
// belong to s, otherwise the head pointer and particleCount of the wrong stream change.
ExplosionParticle* freeExplosionParticle(ExplosionStream& s, ExplosionParticle* p) {
    ExplosionParticle* next = p->next;
    if (p->prev) {
        p->prev->next = next;
    } else {
        s.particles = next;
    }
    if (next) {
        next->prev = p->prev;
    }
    delete p;
    --s.particleCount;
    return next;
}

// Works like the particle version: the caller continues from the returned stream, and the
// particles go with the deleted one through its destructor.
ExplosionStream* freeExplosionStream(ExplosionStreamList& list, ExplosionStream* s) {
    ExplosionStream* next = s->next;
    if (s->prev) {
        s->prev->next = next;
    } else {
        list.head = next;
    }
    if (next) {
        next->prev = s->prev;
    }
    delete s;
    return next;
}

void freeExplosionStreams(ExplosionSimulation& sim) {
    for (ExplosionStreamList& l : sim.streams) {
        l.clear();
    }
}

// ---- Small routines ----

float explosionJitter(int32_t& state) {
    // Maps ran0's 0 to 1 onto -1 to 1, so jitter amplitudes elsewhere act as plus or minus ranges.
    return 2.0f * ran0(state) - 1.0f;
}

int explosionOutputGroup(int32_t emissType, int k) {
    switch (emissType) {
        case EMIT_FLAME:
            return KIND_FLAME;
        case EMIT_SMOKE:
            return KIND_SMOKE;
        case EMIT_SPARKS:
            return KIND_SPARKS;
        default:
            return k;
    }
}

// Rises from 0 at t = 0 and is held at 1 from asiFrame on. With asiFrame 30 and K 70, t = 15 gives
// 50 / 85, about 0.59, and the formula reaches 100 / 100 at t = 30, so the two parts join without
// a jump.
float explosionRamp(float t, float asiFrame, float K) {
    if (t >= asiFrame) {
        return 1.0f;
    }
    return (t / 0.3f) / (t + K);
}

CVector3 explosionPerpendicular(const CVector3& v, int32_t& state) {
    CVector3 c;
    // A vector this short has no usable direction to be perpendicular to, so a random direction is
    // returned.
    if (v.length() <= 0.0001f) {
        c.set(explosionJitter(state), explosionJitter(state), explosionJitter(state));
    } else {
        int tries = 0;
        do {
            CVector3 u(explosionJitter(state), explosionJitter(state), explosionJitter(state));
            // The cross product is perpendicular to v whatever u is; it vanishes only when u is
            // zero or parallel to v, and then another u is drawn.
            c = v.cross(u);
        } while (c.length() <= 0 && ++tries < 1000);
        if (c.length() <= 0) {  // a stuck generator: any perpendicular will do
            // The axis is chosen by the smaller of the x and y components, so it cannot be
            // parallel to v and the product is not zero.
            c = v.cross(std::fabs(v.x) < std::fabs(v.y) ? CVector3(1, 0, 0) : CVector3(0, 1, 0));
        }
    }
    c.normalize(1e-7f);
    return c;
}

CVector3 explosionConeDirection(const CVector3& a, float angle, int32_t& state) {
    const CVector3 p = explosionPerpendicular(a, state);
    // The square root spreads the directions evenly over the cone instead of crowding them at its
    // axis: a draw of 0.25 with angle 0.4 tilts by 0.2. The angle is in radians, and a must be a
    // unit vector for the result to be one.
    const float t = std::sqrt(ran0(state)) * angle;
    return std::cos(t) * a + std::sin(t) * p;
}

// Compares angles between x and the directions of tagged points at frame i. Without a usable
// tagged point it returns 0, so the caller must make sure there is at least one point before
// indexing with it.
int nearestTaggedPoint(const CExplosionOperator& op, const CVector3& x, int i) {
    int best = 0;
    float bestAngle = 0;
    bool found = false;
    const size_t n = op.run.points.size();
    for (size_t j = 0; j < n && j < op.icon.tags.size(); ++j) {
        if (op.icon.tags[j] == 0) {
            continue;
        }
        const CVector3* d = entry(op.run.points[j].direction, i);
        if (!d) {
            continue;
        }
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
        const float a = std::acos(std::max(-1.0f, std::min(dot(x, *d), 1.0f)));
        if (!found || a < bestAngle) {
            best = static_cast<int>(j);
            bestAngle = a;
            found = true;
        }
    }
    return best;
}

// Fills w with one weight per point, scaled to sum to 1. The cylinder uses the inverse square of
// the distance to each segment start: distances 1 and 2 give 0.8 and 0.2. Other icons use the
// angle to the power -12, so a point at half the angle counts 4096 times as much. The floors on
// distance and angle prevent a division by zero when x coincides with a point.
void streamPointWeights(const CExplosionOperator& op, std::vector<double>& w, const CVector3& x,
                        int i) {
    const size_t n = op.run.points.size();
    w.assign(n, 0.0);
    double sum = 0;
    for (size_t j = 0; j < n; ++j) {
        const EmissionPoint& pt = op.run.points[j];
        if (op.ICON_TYPE == ICON_CYLINDER) {
            const CVector3* s = entry(pt.segmentStart, i);
            const double d = s ? static_cast<double>((*s - x).length()) : 0.0;
            const double m = std::max(d, 1e-12);
            w[j] = 1.0 / (m * m);
        } else {
            const CVector3* dir = entry(pt.direction, i);
            const float u = dir ? std::max(-1.0f, std::min(dot(x, *dir), 1.0f)) : 0.0f;
            const double a = std::max(static_cast<double>(std::acos(u)), 1e-5);
            w[j] = std::pow(a, -12.0);
        }
        sum += w[j];
    }
    if (op.ICON_TYPE != ICON_CYLINDER) {
        sum = std::max(sum, 1e-16);
    }
    if (sum > 0) {
        for (double& v : w) {
            v /= sum;
        }
    }
}

// Blends the per-point values by the weights: a plain weighted sum for the cylinder, a power mean
// for other icons. The vector is taken by value because the second case overwrites it with
// magnitudes.
float weightedPointValue(const CExplosionOperator& op, std::vector<float> v,
                         const std::vector<double>& w) {
    const size_t n = std::min(v.size(), w.size());
    if (op.ICON_TYPE == ICON_CYLINDER) {
        double s = 0;
        for (size_t j = 0; j < n; ++j) {
            s += v[j] * w[j];
        }
        return static_cast<float>(s);
    }
    if (n == 0) {
        return 0;
    }
    // The mean below works on magnitudes, so the sign of the first point's value is set aside here
    // and applied to the result.
    const float sign = v[0] > 0 ? 1.0f : -1.0f;
    float M = -1e30f, m = 1e30f;
    for (size_t j = 0; j < n; ++j) {
        v[j] = std::fabs(v[j]);
        M = std::max(M, v[j]);
        m = std::min(m, v[j]);
    }
    if (M <= 1e-12f) {
        return sign * M;
    }
    // Nearly equal values need no weighting; the midpoint is returned without the costly powers.
    if (M - m <= M * 0.0001f) {
        return sign * (M + m) / 2;
    }
    // With exponent 1, weights 0.5 and 0.5 and values 2 and 4, M is 4 and q is 0.5 and 1. A
    // becomes 1.5 and B becomes 1, so the result is 4 / 1.5, about 2.67, the harmonic mean. The
    // floor of 0.001 on q keeps a zero value from dividing by zero.
    const double P = op.weightingExponent;
    double A = 0, B = 0;
    for (size_t j = 0; j < n; ++j) {
        const double q = std::max(static_cast<double>(v[j] / M), 0.001);
        A += std::pow(w[j] / q, P);
        B += std::pow(w[j], P);
    }
    if (!(A > 0)) {
        return sign * M;
    }
    return static_cast<float>(sign * M * std::pow(B / A, 1.0 / P));
}

// ---- Colour model ----

void explosionRgbToHls(float r, float g, float b, float& h, float& l, float& s) {
    // Hue, lightness and saturation all come out in 0 to 1. Pure green has M 1 and m 0, so
    // lightness is 0.5, saturation 1 and hue 2 * 60 / 360, a third.
    const float M = std::max(r, std::max(g, b));
    const float m = std::min(r, std::min(g, b));
    l = (M + m) / 2;
    // Grey has no hue, and the divisions by M - m below would fail.
    if (M == m) {
        s = 0;
        h = 0;
        return;
    }
    s = l <= 0.5f ? (M - m) / (M + m) : (M - m) / (2 - M - m);
    const float rc = (M - r) / (M - m), gc = (M - g) / (M - m), bc = (M - b) / (M - m);
    if (r == M) {
        h = bc - gc;
    } else if (g == M) {
        h = 2 + rc - bc;
    } else {
        h = 4 + gc - rc;
    }
    h *= 60;
    if (h < 0) {
        h += 360;
    }
    h /= 360;
}

// One channel of the conversion back, with the hue x in degrees. It ramps from m1 to m2 over 0 to
// 60, holds m2 to 180, falls back by 240 and rests at m1. A single wrap is enough because callers
// shift a hue of 0 to 360 by at most 120.
float explosionHueChannel(float m1, float m2, float x) {
    if (x > 360) {
        x -= 360;
    } else if (x < 0) {
        x += 360;
    }
    if (x < 60) {
        return m1 + (m2 - m1) * x / 60;
    }
    if (x < 180) {
        return m2;
    }
    if (x < 240) {
        return m1 + (m2 - m1) * (240 - x) / 60;
    }
    return m1;
}

void explosionHlsToRgb(float h, float l, float s, float& r, float& g, float& b) {
    const float H = h * 360;
    // m2 is the highest and m1 the lowest channel value. For hue a third, lightness 0.5 and
    // saturation 1 they are 1 and 0; red is read at 240, green at 120 and blue at 0, which gives
    // pure green again.
    const float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
    const float m1 = 2 * l - m2;
    if (s == 0) {
        r = g = b = l;
        return;
    }
    r = explosionHueChannel(m1, m2, H + 120);
    g = explosionHueChannel(m1, m2, H);
    b = explosionHueChannel(m1, m2, H - 120);
}

// ---- Emission place ----

bool insideEmissionFacets(const CExplosionOperator& op, int i, const CVector3& x) {
    const EmissionFaceFrame* f = entry(op.run.faceFrame, i);
    // Only mode 0 has an outline to test; otherwise every sample is accepted.
    if (!f || f->mode != 0) {
        return true;
    }
    // The face outline runs through the segment starts of the first eight points (the
    // octagon of the cylinder's face), in point order.
    std::vector<CVector3> ring;
    for (size_t j = 0; j < op.run.points.size() && j < 8; ++j) {
        if (const CVector3* s = entry(op.run.points[j].segmentStart, i)) {
            ring.push_back(*s);
        }
    }
    if (ring.size() < 3) {
        return true;
    }
    // Adds the signed angles under which x sees each edge. From the centre of a regular octagon
    // these are eight times pi / 4, about 6.28, while from outside they cancel to about 0. The
    // limit of 6.0 leaves room for rounding.
    double sum = 0;
    for (size_t j = 0; j < ring.size(); ++j) {
        const CVector3 a = ring[j] - x;
        const CVector3 b = ring[(j + 1) % ring.size()] - x;
        const float la = a.length(), lb = b.length();
        // On a corner the angle is undefined, so the point counts as inside.
        if (la < 1e-8f || lb < 1e-8f) {
            return true;
        }
        const float c = std::max(-1.0f, std::min(dot(a, b) / (la * lb), 1.0f));
        const float sign = dot(a.cross(b), f->normal) < 0 ? -1.0f : 1.0f;
        sum += sign * std::acos(c);
    }
    // The winding follows the face normal, so inside sums to a full positive turn.
    return sum > 6.0;
}

// The result has two meanings: a place on the face for the cylinder, a unit direction for other
// icons. createExplosionStream expects the same convention in its argument b. Point j matters only
// when weighted is set, and a missing one falls back to a fixed value.
CVector3 sampleEmissionPoint(CExplosionOperator& op, int k, int j, int i, bool weighted) {
    int32_t& st = op.randomState[k][EMISSION_SAMPLE];
    const size_t n = op.run.points.size();
    const bool haveJ = j >= 0 && static_cast<size_t>(j) < n;
    if (op.ICON_TYPE == ICON_CYLINDER) {
        if (weighted) {
            const CVector3* s = haveJ ? entry(op.run.points[j].segmentStart, i) : nullptr;
            return s ? *s : CVector3(0, 0, 0);
        }
        const EmissionFaceFrame* f = entry(op.run.faceFrame, i);
        if (!f) {
            return CVector3(0, 0, 0);
        }
        CVector3 x = f->origin;
        // A face that lets no sample in would hold the loop for ever.
        for (int tries = 0; tries < 1000; ++tries) {
            const float u1 = ran0(st), u2 = ran0(st);
            // Two independent draws cover the parallelogram spanned by the edges, which is then
            // cut down to the outline. If all tries miss, the last sample is returned.
            x = f->origin + u1 * f->edge1 + u2 * f->edge2;
            if (insideEmissionFacets(op, i, x)) {
                break;
            }
        }
        return x;
    }
    if (weighted) {
        const CVector3* d = haveJ ? entry(op.run.points[j].direction, i) : nullptr;
        return explosionConeDirection(d ? *d : CVector3(0, 1, 0), op.kind[k].STR_GENERATION_ANGLE,
                                      st);
    }
    return randomDirection(st);
}

// ---- Creation ----

bool createExplosionStream(CExplosionOperator& op, ExplosionStreamList& list, int k, int i,
                           const CVector3& b) {
    const ExplosionKindParameters& P = op.kind[k];
    const ExplosionRunTables& T = op.run;
    int32_t& s3 = op.randomState[k][STREAM_JITTER];
    // This one draw jitters life, spin, speed, phase and cone together, so those properties vary
    // in step within a stream. It is taken before the life test, so a refused stream still
    // advances the generator.
    const float r = explosionJitter(s3);

    const std::vector<float>& S = T.kind[k].streamLife;
    int life = 1, refLife = 1;
    const int linkEnd = P.PHASE_LINK_END;
    const bool linked = P.CTRL_STR_LIFE == 1 && P.PHASE_LINK_INI == k && validKind(linkEnd) &&
                        op.PHASE_ACTIVE[linkEnd] != 0 && !T.kind[linkEnd].streamLife.empty();
    if (linked) {
        const int a = std::max(static_cast<int>(tableValue(S, i)), 1);
        const int c = std::max(static_cast<int>(tableValue(T.kind[linkEnd].streamLife, i)), 1);
        refLife = a;
        // The linked phase starts part way through the first life: with a 20, transition 0.5 and c
        // 30 the stream lives 40 frames. referenceLife stays 20, so its colours run through their
        // tables in the first 20.
        life = static_cast<int>(a * P.LIFE_TRANSITION_START + c);
    } else if (P.CTRL_STR_LIFE == 0) {
        // In this mode the table holds the last frame, not a duration: end 50 at index 9 with
        // start frame 1 leaves 41 frames, 10 to 50 inclusive. A stream whose end has passed is not
        // created.
        life = static_cast<int>(tableValue(S, i)) - i - op.startFrame + 1;
        if (life <= 0) {
            return false;
        }
        refLife = life;
    } else {
        life = refLife = std::max(static_cast<int>(tableValue(S, i)), 1);
    }
    life += static_cast<int>(r * P.S_LIFE_J);
    life = std::max(life, 1);

    ExplosionStream* s = new (std::nothrow) ExplosionStream;
    if (!s) {
        return false;
    }
    try {
        // Reserving here means the later assign of one weight per point does not have to allocate.
        s->pointWeights.reserve(T.points.size());
    } catch (...) {
        delete s;
        return false;
    }
    s->jitter = r;
    s->life = life;
    s->referenceLife = std::max(refLife, 1);

    if (op.ICON_TYPE == ICON_CYLINDER) {
        s->emissionPoint = s->position = b;
        streamPointWeights(op, s->pointWeights, b, i);
        // The direction is blended component by component from the points, then spread inside the
        // generation angle. Other icons arrive with b already being the direction.
        std::vector<float> vx, vy, vz;
        for (const EmissionPoint& pt : T.points) {
            const CVector3* d = entry(pt.direction, i);
            vx.push_back(d ? d->x : 0);
            vy.push_back(d ? d->y : 0);
            vz.push_back(d ? d->z : 0);
        }
        CVector3 d(weightedPointValue(op, vx, s->pointWeights),
                   weightedPointValue(op, vy, s->pointWeights),
                   weightedPointValue(op, vz, s->pointWeights));
        d.normalize(1e-7f);
        s->direction = explosionConeDirection(d, P.STR_GENERATION_ANGLE, s3);
    } else {
        s->direction = b;
        const CVector3* c = entry(T.iconCentre, i);
        s->position = c ? *c : CVector3(0, 0, 0);
        streamPointWeights(op, s->pointWeights, b, i);
    }

    const float g = r * P.OMEGA_STR_RIGID_J + P.VORT;
    bool axesSet = false;
    if (P.TERNA_STR_TYPE == 1 && !T.points.empty()) {
        // The axes are tied to the nearest tagged point instead of chosen at random, which gives
        // streams around the same point a related orientation.
        const int j = nearestTaggedPoint(op, s->direction, i);
        const CVector3* pd = entry(T.points[j].direction, i);
        const CVector3 a = s->direction.cross(pd ? *pd : CVector3(0, 0, 0));
        if (a.length() >= 1e-7f) {
            s->firstAxis = a;
            s->firstAxis.normalize(1e-7f);
            s->secondAxis = s->direction.cross(s->firstAxis);
            // Parallel directions have no cross product. The cylinder can still use the offset
            // from the tagged segment start; if that also fails, the random axes below apply.
            axesSet = true;
        } else if (op.ICON_TYPE == ICON_CYLINDER) {
            const CVector3* v0 = entry(T.points[j].segmentStart, i);
            CVector3 e = s->position - (v0 ? *v0 : s->position);
            if (e.length() >= 1e-7f) {
                e.normalize(1e-7f);
                s->secondAxis =
                    dot(e, s->direction) >= 1e-7f ? explosionPerpendicular(s->direction, s3) : e;
                s->firstAxis = s->secondAxis.cross(s->direction);
                axesSet = true;
            }
        }
        s->rigidSpinRate = -g * T.points[j].referenceLength;
    } else {
        s->rigidSpinRate = -g;
    }
    if (!axesSet) {
        s->firstAxis = explosionPerpendicular(s->direction, s3);
        s->secondAxis = s->direction.cross(s->firstAxis);
    }
    // The rate divided by the frame rate is the turn for one frame, so the matrix can be built
    // once at birth.
    if (s->rigidSpinRate != 0 && op.frameRate > 0) {
        const SAA_Vector axis{s->firstAxis.x, s->firstAxis.y, s->firstAxis.z};
        explosionQuery(
            op, SAA_matrixCreateAxisRotation(&axis, s->rigidSpinRate / op.frameRate, s->rotation));
    }

    const CVector3* iv = entry(T.iconVelocity, i);
    s->driftVelocity = iv ? *iv : CVector3(0, 0, 0);
    // In this mode the launch speed goes into the drift once, and streamForwardSpeed returns 0 so
    // that it is not added again.
    if (P.CTRL_SPEED == 2) {
        const float v =
            r * P.SPEED_J + weightedPointValue(op, pointValues(op, k, i), s->pointWeights);
        s->driftVelocity += v * s->direction;
    }
    s->phase = r * kPi;
    s->spinStart = r * P.OMEGA_STR_INI_J + P.OMEGA_STR_INI;
    s->spinEnd = r * P.OMEGA_STR_END_J + P.OMEGA_STR_END;
    s->coneRadius = std::max(r * P.CONO_STR_J + P.CONO_STR, 0.0f);
    s->helixFraction = std::max(0.0f, std::min(r * P.ELICO_STR_J + P.ELICO_STR, 1.0f));
    // Streams and particles draw from the same counter, so an id is not shared between them.
    s->id = op.nextId++;
    s->outputGroup = static_cast<uint8_t>(explosionOutputGroup(P.EMISS_TYPE, k));
    s->size = tableValue(T.kind[k].size, i);

    s->next = list.head;
    if (list.head) {
        list.head->prev = s;
    }
    list.head = s;
    return true;
}

// Returns 2 when memory runs out and 0 otherwise. A particle with no life left also gives 0, so 0
// does not prove that one was added.
int createExplosionParticle(CExplosionOperator& op, ExplosionStream& s, int k, int i) {
    const ExplosionKindParameters& P = op.kind[k];
    const ExplosionRunTables& T = op.run;
    const float r = explosionJitter(op.randomState[k][PARTICLE_JITTER]);

    // Modes 0 and 1 look up the life by frame, the others by stream age. Modes 0 and 2 hold an end
    // frame, which is turned into a remaining duration below.
    const int t = (P.CTRL_PAR_LIFE == 0 || P.CTRL_PAR_LIFE == 1) ? i : s.age;
    int life = static_cast<int>(tableValue(T.kind[k].particleLife, t));
    if (P.CTRL_PAR_LIFE == 0 || P.CTRL_PAR_LIFE == 2) {
        life = life - i - op.startFrame + 1;
    }
    if (life <= 0) {
        return 0;
    }
    // Jitter is applied after the test above, so it can shorten a particle to one frame but not
    // suppress it.
    life = std::max(life + static_cast<int>(r * P.P_LIFE_J), 1);

    ExplosionParticle* p = new (std::nothrow) ExplosionParticle;
    if (!p) {
        return 2;
    }
    p->jitter = r;
    p->life = life;
    int32_t& s2 = op.randomState[k][PARTICLE_DIRECTION];
    CVector3 d;
    int tries = 0;
    do {
        d.set(explosionJitter(s2), explosionJitter(s2), explosionJitter(s2));
    } while (d.length() == 0 && ++tries < 1000);
    d.normalize(1e-34f);
    p->direction = d;
    p->perpendicular = explosionPerpendicular(d, s2);
    if (P.LOCAL_PART_ORIG == 1) {
        p->position = s.position;
    } else if (op.ICON_TYPE == ICON_CYLINDER) {
        p->position = s.emissionPoint;
    } else {
        const CVector3* c = entry(T.iconCentre, i);
        p->position = c ? *c : s.position;
    }
    p->phase = r * kPi;
    // The stream's own jitter scales all its particles' radii by 0.5 to 1.5, so whole streams
    // differ in width.
    const float f = 1.0f + 0.5f * s.jitter;
    p->radiusStart = (r * P.RAGG_PAR_J_INI + P.RAGG_PAR_INI) * f;
    p->radiusEnd = (r * P.RAGG_PAR_J_END + P.RAGG_PAR_END) * f;
    p->spinStart = r * P.OMEGA_PAR_INI_J + P.OMEGA_PAR_INI;
    p->spinEnd = r * P.OMEGA_PAR_END_J + P.OMEGA_PAR_END;
    if (P.LMIN > 0) {
        const float m = (p->radiusStart + p->radiusEnd) / 2;
        // The noise is sampled off the stream's position by the mean radius, in the particle's own
        // direction, so particles born together get different densities. Turbulence 0.75 with LMIN
        // 0.4 gives a factor of 1.1.
        const CVector3 y = s.position + m * p->perpendicular;
        const float sc = P.NOISE3D_SCALE;
        p->densityFactor =
            (turbulence(y.x * sc, y.y * sc, y.z * sc, P.NOISE3D_ITER, P.NOISE3D_POWER) - 0.5f) *
                P.LMIN +
            1.0f;
    }
    p->id = op.nextId++;
    p->size = tableValue(T.kind[k].size, i);
    p->next = s.particles;
    if (s.particles) {
        s.particles->prev = p;
    }
    s.particles = p;
    ++s.particleCount;
    return 0;
}

// ---- Colours ----

int updateStreamColour(CExplosionOperator& op, ExplosionStream& s, int k, int i) {
    const ExplosionKindParameters& P = op.kind[k];
    const ExplosionRunTables& T = op.run;
    const int li = lifeIndex(s.age, s.referenceLife);
    // A stream has no life fraction of its own particles: mode 2 colours its own record as
    // over its life.
    readColour(T.kind[k], P.CTRL_RGBA, i, li, s.ownColour);
    readAlpha(T.kind[k], P.CTRL_ALPHA, i, li, s.ownColour);
    fadeAlpha(s.ownColour, s.age, s.life, P.FADING_STR_AGE);
    if (P.EMISS_TYPE > 1) {
        const int g = s.outputGroup;
        const ExplosionKindParameters& G = op.kind[g];
        // Mode 2 is passed over here because it depends on each particle's own life;
        // updateParticleColour reads it then.
        if (G.CTRL_RGBA == 0 || G.CTRL_RGBA == 1) {
            readColour(T.kind[g], G.CTRL_RGBA, i, li, s.groupColour);
        }
        if (G.CTRL_ALPHA == 0 || G.CTRL_ALPHA == 1) {
            readAlpha(T.kind[g], G.CTRL_ALPHA, i, li, s.groupColour);
        }
        fadeAlpha(s.groupColour, s.age, s.life, P.FADING_STR_AGE);
    }

    const std::vector<float>& R = T.kind[k].particleRate;
    float x = tableValue(R, P.CTRL_PAR_RATE == 1 ? s.age : i) + s.particleCarry;
    // Returns before any draw, so neither the generator nor the carry changes for a stream that
    // emits no particles.
    if (P.EMISS_TYPE == EMIT_STREAM_ITSELF) {
        return 0;
    }
    int32_t& s4 = op.randomState[k][PARTICLE_COUNT];
    x = (1.0f - 2.0f * ran0(s4)) * P.P_RATE_J + x;
    x = std::max(x, 0.0f);
    int n = 0;
    if (x >= 1) {
        // A value of 2.7 emits 2 and carries 0.7. The cap limits both the cast and the number of
        // particles from one call.
        n = static_cast<int>(std::min(x, 1e6f));
        s.particleCarry = x - static_cast<float>(n);
    } else if (x > 0 && ran0(s4) > 0.5f) {
        n = 1;
        s.particleCarry -= 1.0f;
    } else {
        // Nothing is emitted, so the amount is kept: without jitter, a rate of 0.3 leaves 0.3 and
        // the next call starts from 0.6.
        s.particleCarry = x;
    }
    return n;
}

void updateParticleColour(const CExplosionOperator& op, const ExplosionStream& s, int k,
                          ExplosionParticle& p) {
    const ExplosionKindParameters& P = op.kind[k];
    const int g = P.EMISS_TYPE == EMIT_OWN_GROUP ? k : s.outputGroup;
    const ExplosionKindParameters& G = op.kind[g];
    const std::array<uint8_t, 4>& sc = g == k ? s.ownColour : s.groupColour;
    const int li = lifeIndex(p.age, p.life);
    // The stream's colour, already faded by its age, is the base. Mode 2 then replaces colour or
    // alpha with the value for the particle's life, and the particle's own fade applies on top.
    p.colour = sc;
    if (G.CTRL_RGBA == 2) {
        readColour(op.run.kind[g], 2, 0, li, p.colour);
    }
    if (G.CTRL_ALPHA == 2) {
        readAlpha(op.run.kind[g], 2, 0, li, p.colour);
    }
    fadeAlpha(p.colour, p.age, p.life, P.FADING_PAR_AGE);
}

// ---- Motion ----

float streamForwardSpeed(const CExplosionOperator& op, const ExplosionStream& s, int k, int i) {
    const ExplosionKindParameters& P = op.kind[k];
    if (P.CTRL_SPEED == 2) {
        return 0;
    }
    const int index = P.CTRL_SPEED == 1 ? s.age : i;
    return s.jitter * P.SPEED_J + weightedPointValue(op, pointValues(op, k, index), s.pointWeights);
}

// Returns the stream's velocity for this step; dt must not be zero, since offsets are divided by
// it. Phase, helix offset, drift and wind velocity are updated on the way, so it should run once
// per stream and step.
CVector3 moveExplosionStream(const CExplosionOperator& op, const CVector3& gravity,
                             const CVector3& wind, int k, float q, ExplosionStream& s, float dt,
                             int i, const std::vector<std::unique_ptr<ExplosionFan>>& fans) {
    const ExplosionKindParameters& P = op.kind[k];
    const float K = op.run.rampConstant[k];
    const float a = static_cast<float>(s.age);
    float w = s.spinStart, e = 0;
    // With age and K both zero the ramp has no meaningful value, so the stream keeps its starting
    // spin and no offset.
    if (!(a + K <= 1e-10f)) {
        e = explosionRamp(a, P.ASI_FRAME, K);
        w = s.spinStart + (s.spinEnd - s.spinStart) * e;
    }
    s.phase += w * dt;
    const float R = s.coneRadius, h = s.helixFraction;
    // helixFraction divides the cosine swing between the travel direction and the first axis:
    // radius 2 and fraction 0.25 give 1.5 along and 0.5 across. The ramp e lets the swing grow
    // from nothing, so a new stream does not jump.
    const float X = R * (1 - h) * std::cos(s.phase) * e;
    const float Y = R * h * std::cos(s.phase) * e;
    const float Z = R * std::sin(s.phase) * e;
    // The change in offset divided by dt becomes velocity, so the helix adds to the other motion.
    // The forward speed q joins only this component.
    const float lx = ((X - s.helixOffset.x) + q * dt) / dt;
    const float ly = (Y - s.helixOffset.y) / dt;
    const float lz = (Z - s.helixOffset.z) / dt;
    s.helixOffset.set(X, Y, Z);
    CVector3 v = lx * s.direction + ly * s.firstAxis + lz * s.secondAxis;

    const std::vector<float>& B = op.run.kind[k].buoyancy;
    const float b =
        std::max(s.jitter * P.BUOYANCY_J + tableValue(B, P.CTRL_BUOYANCY == 0 ? i : s.age), 0.0f);
    // Stored in the drift, so the pull accumulates over steps. Buoyancy greater than GRAVITY_COEFF
    // reverses it and the stream rises against gravity.
    s.driftVelocity += (P.GRAVITY_COEFF - b) * gravity * dt * 0.5f;
    v += s.driftVelocity;

    const float Cw = P.WIND_COEFF;
    if (Cw > 0) {
        CVector3 F(0, 0, 0);
        for (const auto& fan : fans) {
            F += explosionFanForce(*fan, s.position);
        }
        const CVector3 T = wind + F;
        const CVector3 d = T - v;
        // Each stored wind component is held between 0 and the remaining difference, so it neither
        // overshoots nor pushes away from the target: with a difference of 3, a stored 5 becomes 3
        // and a stored -1 becomes 0.
        float* u[3] = {&s.windVelocity.x, &s.windVelocity.y, &s.windVelocity.z};
        const float dc[3] = {d.x, d.y, d.z};
        for (int c = 0; c < 3; ++c) {
            if (dc[c] > 0) {
                *u[c] = std::max(0.0f, std::min(*u[c], dc[c]));
            } else {
                *u[c] = std::max(dc[c], std::min(*u[c], 0.0f));
            }
        }
        v += s.windVelocity;
        v = (Cw * (T - v) + v) / (Cw + 1);
        s.windVelocity += (T - v) * Cw;
    }
    return v;
}

// Gives the velocity of the particle's orbit in the plane of its direction and perpendicular, plus
// the CR_PAR_R share of q along the direction. As for streams, it comes from the change in offset,
// so dt must not be zero and the orbit is updated by the call.
CVector3 moveExplosionParticle(const CExplosionOperator& op, int k, ExplosionParticle& p, float q,
                               float dt) {
    const ExplosionKindParameters& P = op.kind[k];
    const float K = op.run.rampConstant[k];
    const float a = static_cast<float>(p.age);
    float w = p.spinStart, R = p.radiusStart;
    if (!(a + K <= 1e-10f)) {
        const float f = explosionRamp(a - 1, P.ASI_FRAME, K);
        w = p.spinStart + (p.spinEnd - p.spinStart) * f;
        R = p.radiusStart + (p.radiusEnd - p.radiusStart) * f;
    }
    p.phase += w * dt;
    const float X = R * std::cos(p.phase), Y = R * std::sin(p.phase);
    const CVector3 u = (((X - p.orbit[0]) + q * dt * P.CR_PAR_R) / dt) * p.direction +
                       ((Y - p.orbit[1]) / dt) * p.perpendicular;
    p.orbit[0] = X;
    p.orbit[1] = Y;
    return u;
}

void streamCentre(ExplosionStream& s) {
    // Without particles there is no mean to take, and dividing by a count of 0 would fail; the
    // stream's own position stands in.
    if (!s.particles) {
        s.centre = s.position;
        return;
    }
    CVector3 c(0, 0, 0);
    int n = 0;
    for (const ExplosionParticle* p = s.particles; p; p = p->next) {
        c += p->position;
        ++n;
    }
    s.centre = c / static_cast<float>(n);
}

CVector3 explosionTurn(const CVector3& r, const float m[4][4]) {
    return turnByMatrix(r, m);
}

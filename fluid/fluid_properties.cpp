/*
 * Turns a particle's type table into the numbers the solver reads. propertyRow picks the row
 * through timeBaseFrame, variedValue spreads its entry by a draw from the particle's seed, and
 * several of the property functions then clamp the result to a usable range. Mass, viscosity and
 * tension go through a cache in the particle, which holds only as long as the solver state's
 * propertyStamp stays the same. The density functions all rest on particleMass, while outputState
 * and outputColour derive what is shown of a particle.
 */
#include "fluid/fluid_properties.h"

#include <cmath>

#include "fluid/fluid_solver_state.h"
#include "framework/zr_random.h"

// At frame 10 a particle of age 3 reads row 7 in birth mode, row 4 in age mode and row 10
// otherwise. The 64-bit result keeps the subtraction from overflowing at very low frames; it may
// be negative, and rowOfFrame gets it as it is.
int64_t timeBaseFrame(uint8_t mode, int32_t currentFrame, uint16_t age) {
    if (mode == FLUID_TIME_BASE_BIRTH) {
        return static_cast<int64_t>(currentFrame) - age;
    }
    if (mode == FLUID_TIME_BASE_AGE) {
        return static_cast<int64_t>(age) + 1;
    }
    return currentFrame;
}

const FluidTypeFrameRow& propertyRow(const CFluidParticle& p, int tb) {
    // Static because the function returns a reference, which must outlive the call.
    static const FluidTypeFrameRow kZeroRow;
    if (p.type == nullptr) {
        return kZeroRow;
    }
    const int64_t frame =
        timeBaseFrame(p.type->timeBase[tb], fluidSolverState().currentFrame, p.age);
    return p.type->rowOfFrame(frame);
}

namespace {

// The generator state is local, so the same seed and offset give the same number at every call and
// no draw needs to be stored in the particle.
float draw(int32_t seed, int32_t offset) {
    int32_t s = ran0Seed(seed, offset);
    return ran0(s);
}

float vary(float base, float u, float amplitude) {
    return base + (2.0f * u - 1.0f) * amplitude;
}

}  // namespace

float variedValue(const CFluidParticle& p, int column, int tb, int32_t offset) {
    const float base = propertyRow(p, tb)[column];
    const float amplitude = p.type ? p.type->variation[column] : 0.0f;
    return vary(base, draw(p.seed, offset), amplitude);
}

namespace {

enum CachedValue : uint8_t { CACHED_MASS = 1, CACHED_VISCOSITY = 2, CACHED_TENSION = 4 };

// The value of the particle's cache while a sub-step runs, computed on first use; outside a
// sub-step (stamp 0) computed afresh every time.
template <class Compute>
float cachedValue(const CFluidParticle& p, CachedValue which,
                  float CFluidParticle::PropertyCache::*field, Compute compute) {
    const uint32_t stamp = fluidSolverState().propertyStamp;
    if (stamp == 0) {
        return compute();
    }
    CFluidParticle::PropertyCache& c = p.cache;
    // One stamp covers all three values, so the first read under a new stamp drops every held bit;
    // the others are then computed when first asked for. Reading a property therefore writes to
    // the cache of a const particle.
    if (c.stamp != stamp) {
        c.stamp = stamp;
        c.held = 0;
    } else if (c.held & which) {
        return c.*field;
    }
    const float v = compute();
    c.*field = v;
    c.held = static_cast<uint8_t>(c.held | which);
    return v;
}

}  // namespace

float particleMass(const CFluidParticle& p) {
    // Wall particles carry no type; every state of theirs takes the walls' mass.
    if (p.state == FLUID_STATE_WALL || p.type == nullptr) {
        return fluidSolverState().largestMass;
    }
    return cachedValue(p, CACHED_MASS, &CFluidParticle::PropertyCache::mass, [&p] {
        const float m = variedValue(p, COL_MASS, TB_MASS, kSeedMass);
        // The floor keeps a zero or negative mass out of the divisions by density below. Written
        // this way round, the test also turns a NaN into 1e-8.
        return m > 1e-8f ? m : 1e-8f;
    });
}

float particleViscosity(const CFluidParticle& p) {
    float v = cachedValue(p, CACHED_VISCOSITY, &CFluidParticle::PropertyCache::viscosity, [&p] {
        return variedValue(p, COL_VISCOSITY, TB_VISCOSITY, kSeedViscosity);
    });
    // Applied after the cache, which holds the value without the surface factor, so a change of
    // state within a sub-step takes effect at once. A viscosity of 0.01 becomes 0.05.
    if (p.state == FLUID_STATE_SURFACE) {
        v = v / 0.2f;
    }
    return v > 0.0f ? v : 0.0f;
}

float particleCompressibility(const CFluidParticle& p) {
    // Sharing the seed offset means sharing the draw: with positive variations, a particle high in
    // its viscosity range is equally high in its compressibility range.
    const float c = variedValue(p, COL_COMPRESSIBILITY, TB_COMPRESSIBILITY, kSeedViscosity);
    if (c > 1.0f) {
        return 1.0f;
    }
    return c > 0.0f ? c : 0.0f;
}

float particleTension(const CFluidParticle& p) {
    return cachedValue(p, CACHED_TENSION, &CFluidParticle::PropertyCache::tension, [&p] {
        const float t = variedValue(p, COL_TENSION, TB_TENSION, kSeedTension);
        return t > 0.0f ? t : 0.0f;
    });
}

float particleCoriolis(const CFluidParticle& p) {
    return variedValue(p, COL_CORIOLIS, TB_CORIOLIS, kSeedCoriolis);
}

float particleAirFriction(const CFluidParticle& p) {
    float a = variedValue(p, COL_AIR_FRICTION, TB_AIR_FRICTION, kSeedAirFriction);
    // Negated so that a NaN becomes 0 too; a plain a < 0 would let it through.
    if (!(a >= 0.0f)) {
        a = 0.0f;
    }
    // Caps friction times time step at 1: a step of 0.04 allows at most 25.
    const float limit = 1.0f / fluidSolverState().timeStep;
    if (a > limit) {
        a = limit;
    }
    return a;
}

float particleMaxSpeed(const CFluidParticle& p) {
    const float v = propertyRow(p, TB_SPEED_MAX)[COL_SPEED_MAX];
    return v > 1e-8f ? v : 1e-8f;
}

float particleCollisionFriction(const CFluidParticle& p) {
    return variedValue(p, COL_COLLISION_FRICTION, TB_COLLISION_FRICTION, kSeedCollisionFriction);
}

float particleElectric(const CFluidParticle& p) {
    return variedValue(p, COL_ELECTRIC, TB_ELECTRIC, kSeedElectric);
}

float particleMagnetic(const CFluidParticle& p) {
    return variedValue(p, COL_MAGNETIC, TB_MAGNETIC, kSeedMagnetic);
}

float particleDensity(const CFluidParticle& p) {
    return particleMass(p) * fluidSolverState().densityScale;
}

float particleReducedDensity(const CFluidParticle& p) {
    return particleDensity(p) * fluidSolverState().lambdaSixth;
}

float inverseDensity(const CFluidParticle& p) {
    return -1.0f / particleDensity(p);
}

float viscosityCoefficient(const CFluidParticle& p) {
    return particleViscosity(p) / (particleDensity(p) * fluidSolverState().poissonScale);
}

int8_t outputState(const CFluidParticle& p) {
    switch (p.state) {
        case FLUID_STATE_DISABLED_WALL:
        case FLUID_STATE_WALL:
        case FLUID_STATE_ISOLATED_WALL:
        case FLUID_STATE_SURFACE_WALL:
            return p.state;
        default:
            break;
    }
    const FluidSolverState& s = fluidSolverState();
    // This is the number density summed over neighbours, not the mass density of particleDensity.
    // With a ratio of 0.98 and a reference of 10, anything above 9.8 counts as fluid, whatever its
    // speed.
    if (p.density > s.surfaceRatio * s.referenceNumberDensity) {
        return FLUID_STATE_FLUID;
    }
    if (p.density <= 0.0f) {
        return FLUID_STATE_ISOLATED;
    }
    // A thin particle counts as surface only from the threshold speed on; a slower one is filed as
    // fluid.
    if (p.particleSpeed() < s.outputSpeedThreshold) {
        return FLUID_STATE_FLUID;
    }
    return FLUID_STATE_SURFACE;
}

uint8_t colourByte(float value) {
    if (value > 1.0f) {
        return 255;
    }
    if (value >= 0.0f) {
        // Only 0..1 reaches the cast, since converting a negative number or a NaN to a byte is
        // undefined. The fraction is cut off: 0.5 gives 127.
        return static_cast<uint8_t>(value * 255.0f);
    }
    return 0;
}

void outputColour(CFluidParticle& p) {
    // One stream serves all five values in a fixed order: red, green, blue, opacity, size.
    // Inserting or swapping a draw would change the look of existing particles.
    int32_t s = ran0Seed(p.seed, kSeedColour);
    float u[5];
    for (float& x : u) {
        x = ran0(s);
    }
    static const FluidTypeFrameRow kZero;
    const FluidTypeFrameRow& var = p.type ? p.type->variation : kZero;
    // Colour, opacity and size each have their own time base, so the three rows may belong to
    // different frames.
    const FluidTypeFrameRow& colour = propertyRow(p, TB_COLOUR);
    const FluidTypeFrameRow& opacity = propertyRow(p, TB_OPACITY);
    const FluidTypeFrameRow& size = propertyRow(p, TB_SIZE);
    p.colour.r = colourByte(vary(colour[COL_RED], u[0], var[COL_RED]));
    p.colour.g = colourByte(vary(colour[COL_GREEN], u[1], var[COL_GREEN]));
    p.colour.b = colourByte(vary(colour[COL_BLUE], u[2], var[COL_BLUE]));
    p.colour.a = colourByte(vary(opacity[COL_OPACITY], u[3], var[COL_OPACITY]));
    const float sz = vary(size[COL_SIZE], u[4], var[COL_SIZE]);
    p.particleSize() = sz < 0.0f ? 0.0f : sz;
}

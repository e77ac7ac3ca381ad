// Property values of a fluid particle: its type's row of the frame its time base picks,
// plus a variation drawn once from the particle's seed, so that a particle keeps its own
// value for its whole life.
#pragma once

#include <cstdint>

#include "fluid/fluid_particle.h"
#include "fluid/fluid_type.h"

// Seed offsets of the per-property streams.
constexpr int32_t kSeedMass = 163782827;
constexpr int32_t kSeedCollisionFriction = 327565654;
constexpr int32_t kSeedViscosity = 491348481;  // compressibility shares it
constexpr int32_t kSeedTension = 655131308;
constexpr int32_t kSeedCoriolis = 818914135;
constexpr int32_t kSeedAirFriction = 982696962;
constexpr int32_t kSeedElectric = 1146479789;
constexpr int32_t kSeedMagnetic = 1310262616;
constexpr int32_t kSeedColour = 1474045443;

// The frame whose row a time-base mode reads for the particle at the current frame.
int64_t timeBaseFrame(uint8_t mode, int32_t currentFrame, uint16_t age);
// The type's row for the particle under time base tb (zeros for a particle without type).
const FluidTypeFrameRow& propertyRow(const CFluidParticle& p, int tb);
// row[column] + (2u - 1) variation[column], u one draw from seed + offset.
float variedValue(const CFluidParticle& p, int column, int tb, int32_t offset);

// A wall particle (state 2, or no type) has the largest MASS; at least 1e-8.
float particleMass(const CFluidParticle& p);
// Five times larger at the free surface; at least 0.
float particleViscosity(const CFluidParticle& p);
float particleCompressibility(const CFluidParticle& p);  // within [0, 1]
float particleTension(const CFluidParticle& p);          // at least 0
float particleCoriolis(const CFluidParticle& p);
float particleAirFriction(const CFluidParticle& p);  // within [0, 1 / time step]
float particleMaxSpeed(const CFluidParticle& p);     // no variation; at least 1e-8
float particleCollisionFriction(const CFluidParticle& p);
float particleElectric(const CFluidParticle& p);
float particleMagnetic(const CFluidParticle& p);

// rho = MASS x densityScale and the quantities derived from it.
float particleDensity(const CFluidParticle& p);
float particleReducedDensity(const CFluidParticle& p);  // rho lambda / 6
float inverseDensity(const CFluidParticle& p);          // -1 / rho
float viscosityCoefficient(const CFluidParticle& p);    // VISCOSITY / (rho poissonScale)

// The state a frame file files the particle under, from its density and speed.
int8_t outputState(const CFluidParticle& p);
// Writes the particle's colour bytes and display size.
void outputColour(CFluidParticle& p);
// A colour channel as a byte: above 1 is 255, below 0 (or NaN) is 0, else trunc(v x 255).
uint8_t colourByte(float value);

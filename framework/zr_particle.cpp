/*
 * Resets and fills the particle state that the simulations share, the coloured particle running
 * the base's step before adding its own colour.
 */
#include "framework/zr_particle.h"

void CParticleBase::reset() {
    position.setZero();
    velocity.setZero();
}

void CParticleBase::setState(const CVector3& pos, const float vel[3]) {
    position = pos;
    velocity.set(vel[0], vel[1], vel[2]);
}

void CParticleBase::setState(const float pos[3], const float vel[3]) {
    position.set(pos[0], pos[1], pos[2]);
    velocity.set(vel[0], vel[1], vel[2]);
}

CParticleBase& CParticleBase::setId(int id) {
    particleId = id;
    return *this;
}

int& CParticleBase::id() {
    return particleId;
}

// Size is left as it was; only position, velocity and colour are cleared.
void CParticle::reset() {
    CParticleBase::reset();
    colour.clear();
}

void CParticle::setState(const float pos[3], const float vel[3], const ColorRGBA& c) {
    CParticleBase::setState(pos, vel);
    colour = c;
}

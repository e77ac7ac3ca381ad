/*
 * Keeps the energy account of a fluid run, per unit of mass. At each mark of a sub-step it sums
 * kinetic and potential energy over the fluid particles and books the change under a phase. The
 * marks must come in the order of the cases below, because each leaves totals in the ledger that
 * later ones subtract. The phases of a sub-step then add up to its end energy minus the end energy
 * of the sub-step before.
 */
#include "fluid/fluid_energy_ledger.h"

namespace {

double kineticOf(const CVector3& v) {
    return 0.5 * (double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

// Zero at the origin and rising against gravity: g of -9.8 along y and a height of 2 give 19.6.
double potentialOf(const CVector3& g, const CVector3& x) {
    return -(double(g.x) * x.x + double(g.y) * x.y + double(g.z) * x.z);
}

// The sum of f over the fluid particles of a set, in slot order.
template <class F>
double sumOver(const CFluidParticleSet& set, F f) {
    double sum = 0.0;
    // Slots below wallCount are passed over, and empty slots yield null.
    for (int i = set.wallCount; i < set.slotCount(); ++i) {
        if (const CFluidParticle* p = set.at(i)) {
            sum += f(*p);
        }
    }
    return sum;
}

int64_t countOf(const CFluidParticleSet& set) {
    return static_cast<int64_t>(sumOver(set, [](const CFluidParticle&) { return 1.0; }));
}

double energyOf(const CFluidParticleSet* set, const CVector3& g) {
    // A run without slaves counts as zero energy, so the marks need no case of their own for it.
    if (set == nullptr) {
        return 0.0;
    }
    return sumOver(*set, [&](const CFluidParticle& p) {
        return kineticOf(p.velocity) + potentialOf(g, p.position);
    });
}

}  // namespace

void recordFluidEnergy(FluidEnergyLedger& l, FluidEnergyMark mark, const CFluidParticleSet& pilots,
                       const CFluidParticleSet* slaves) {
    const CVector3 g = l.gravity;
    switch (mark) {
        case MARK_RUN_START:
            l.run.fill(0.0);
            l.substeps = 0;
            l.hasEnd = false;
            l.runStartEnergy = 0.0;
            l.runStartParticles = 0;
            // A new run also clears the frame totals.
            [[fallthrough]];
        case MARK_FRAME_START:
            l.frame.fill(0.0);
            l.frameSubsteps.clear();
            break;
        case MARK_SUBSTEP_START:
            l.substep.fill(0.0);
            l.slavesStart = energyOf(slaves, g);
            l.startEnergy = energyOf(&pilots, g) + l.slavesStart;
            // Between two sub-steps only the ageing of a new frame deletes particles.
            if (l.hasEnd) {
                // A loss is booked as negative: an end of 100 followed by a start of 92 adds -8.
                l.substep[ENERGY_REMOVED] += l.startEnergy - l.endEnergy;
            } else if (l.substeps == 0) {
                l.runStartEnergy = l.startEnergy;
                l.runStartParticles = countOf(pilots) + (slaves != nullptr ? countOf(*slaves) : 0);
            }
            break;
        case MARK_AFTER_EXPLICIT: {
            // The survivors still hold their start velocity and position beside the tentative
            // velocity, so the killed particles' share is what the survivors miss of the start.
            const double startOfSurvivors = sumOver(pilots, [&](const CFluidParticle& p) {
                return kineticOf(p.velocity) + potentialOf(g, p.savedPosition);
            });
            l.tentativeKinetic = sumOver(
                pilots, [](const CFluidParticle& p) { return kineticOf(p.previousVelocity); });
            l.startPotential = sumOver(
                pilots, [&](const CFluidParticle& p) { return potentialOf(g, p.savedPosition); });
            // Taking the potential back out of the survivors' start leaves their start kinetic
            // energy, so only the change of speed is booked.
            l.substep[ENERGY_EXPLICIT] +=
                l.tentativeKinetic - (startOfSurvivors - l.startPotential);
            // The slaves' share is added because startEnergy includes it. Survivors 37, slaves 10
            // and a start of 50 book -3.
            l.substep[ENERGY_REMOVED] += startOfSurvivors + l.slavesStart - l.startEnergy;
            break;
        }
        case MARK_AFTER_CORRECTION:
            l.correctedKinetic =
                sumOver(pilots, [](const CFluidParticle& p) { return kineticOf(p.velocity); });
            l.substep[ENERGY_CORRECTION] += l.correctedKinetic - l.tentativeKinetic;
            break;
        case MARK_AFTER_MOVE: {
            const double k =
                sumOver(pilots, [](const CFluidParticle& p) { return kineticOf(p.velocity); });
            const double phi = sumOver(
                pilots, [&](const CFluidParticle& p) { return potentialOf(g, p.position); });
            // Velocity changes since the correction go to collision, and height changes since the
            // start go to potential.
            l.substep[ENERGY_COLLISION] += k - l.correctedKinetic;
            l.substep[ENERGY_POTENTIAL] += phi - l.startPotential;
            // Pilots only; the slaves' energy is added at the next mark.
            l.afterMoveEnergy = k + phi;
            break;
        }
        case MARK_AFTER_SLAVES: {
            const double e = energyOf(slaves, g);
            l.substep[ENERGY_SLAVES] += e - l.slavesStart;
            l.afterMoveEnergy += e;
            break;
        }
        case MARK_SUBSTEP_END:
            l.endEnergy = energyOf(&pilots, g) + energyOf(slaves, g);
            // Whatever the sets gained after the last mark counts as emitted.
            l.substep[ENERGY_EMITTED] += l.endEnergy - l.afterMoveEnergy;
            // From here on the next sub-step start compares itself with endEnergy.
            l.hasEnd = true;
            for (int k = 0; k < kFluidEnergyPhaseCount; ++k) {
                l.frame[k] += l.substep[k];
                l.run[k] += l.substep[k];
            }
            l.frameSubsteps.push_back(l.substep);
            ++l.substeps;
            break;
    }
}

const char* fluidEnergyPhaseName(int phase) {
    // Looked up by phase index, so the order must match the ENERGY_ constants; an index out of
    // range gives an empty string.
    static const char* const kNames[kFluidEnergyPhaseCount] = {
        "explicit", "correction", "collision", "potential", "slaves", "removed", "emitted"};
    return phase >= 0 && phase < kFluidEnergyPhaseCount ? kNames[phase] : "";
}

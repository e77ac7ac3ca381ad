// A hand-filled run of the explosion for the kernel tests: no host curves, every table set
// to plain values over F frames.
#pragma once

#include <cmath>
#include <memory>

#include "explosion/zr_explosion_operator.h"
#include "explosion/zr_explosion_random.h"

// Sphere icon with emission points of the given unit directions; every kind active, every
// table constant. Streams live 3 frames, particles 2; one stream per frame per kind.
inline std::unique_ptr<CExplosionOperator> makeSimOperator(int F, std::vector<CVector3> dirs = {
                                                                      CVector3(0, 1, 0),
                                                                      CVector3(1, 0, 0)}) {
    auto op = std::make_unique<CExplosionOperator>();
    op->frameRate = 25;
    op->startFrame = 1;
    op->endFrame = F;
    op->lastComputedFrame = 0;
    op->ICON_TYPE = ICON_SPHERE;
    op->SEED = 7;
    op->verbose = 0;
    op->nextId = 0;
    ExplosionRunTables& T = op->run;
    T.frameCount = F;
    const size_t n = dirs.size();
    T.points.resize(n);
    for (size_t j = 0; j < n; ++j) {
        EmissionPoint& p = T.points[j];
        p.direction.assign(F, dirs[j]);
        p.referenceLength = 1;
        for (int k = 0; k < kExplosionKinds; ++k) {
            p.speed[k].assign(F, 2.0f);
            p.rate[k].assign(F, 1.0f / static_cast<float>(n));
        }
        p.segmentStart.assign(F, dirs[j]);
    }
    op->icon.directions.resize(n);
    op->icon.tags.assign(n, 0);
    T.iconCentre.assign(F, CVector3(0, 0, 0));
    T.gravity.assign(F, CVector3(0, 0, 0));
    T.wind.assign(F, CVector3(0, 0, 0));
    T.iconVelocity.assign(F, CVector3(0, 0, 0));
    T.faceFrame.resize(F);
    T.fireLight.assign(F, {0, 0, 0, 0});
    for (int k = 0; k < kExplosionKinds; ++k) {
        op->PHASE_ACTIVE[k] = 1;
        ExplosionKindTables& t = T.kind[k];
        t.colour.assign(F, {1.0f, 0.5f, 0.25f});
        t.alpha.assign(F, 1.0f);
        t.buoyancy.assign(F, 0.0f);
        t.streamLife.assign(F, 3.0f);
        t.particleRate.assign(F, 2.0f);
        t.particleLife.assign(F, 2.0f);
        t.size.assign(F, 0.125f);
        T.rampConstant[k] = 0;
        ExplosionKindParameters& P = op->kind[k];
        P = ExplosionKindParameters();
        P.CTRL_STR_LIFE = 1;
        P.CTRL_PAR_LIFE = 1;
        P.PHASE_LINK_INI = -1;
        P.PHASE_LINK_END = -1;
        P.FADING_STR_AGE = 100;
        P.FADING_PAR_AGE = 100;
        P.SCIA_COEFF = 1;
        P.CR_PAR_R = 1;
        P.EMISS_TYPE = EMIT_OWN_GROUP;
        P.GRAVITY_COEFF = 1;
    }
    op->kind[KIND_SPARKS].EMISS_TYPE = EMIT_STREAM_ITSELF;
    seedExplosionRandom(*op);
    return op;
}

/*
 * Ties the fluid to the host's scene. collectSceneObjects clears the results of the last run and
 * rebuilds the forces and obstacles from the element's relations; fluidMemberActions hands it out
 * as the reset action. The update, evaluate and prepare functions then walk those lists, so they
 * see only what the latest reset collected. prepareObstacles belongs before a run's first
 * evaluateObstacles, because it makes that evaluation rebuild every sample.
 */
#include "fluid/fluid_scene_objects.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "fluid/fluid_solver_state.h"
#include "fluid/fluid_source.h"
#include "fluid/liquara_operator.h"
#include "framework/zr_user_data.h"
#include "obstacles/zr_obstacle.h"

namespace {

// The elements related to the fluid's element by one relation kind, in the host's order;
// none when the host cannot list them.
std::vector<SAA_Elem> relatedElements(const SAA_Scene& scene, const SAA_Elem& element, int kind) {
    // The host is asked twice: first for the count and a handle, then for the elements themselves,
    // written into an array already sized to that count.
    SAA_RelHandle handle = 0;
    int count = 0;
    std::vector<SAA_Elem> out;
    if (SAA_relationGetNbElementsExtended(&scene, &element, kind, 0, 0, &handle, &count) !=
            SAA_SUCCESS ||
        count <= 0) {
        return out;
    }
    out.resize(static_cast<size_t>(count));
    if (SAA_relationGetElementsExtended(&scene, &element, kind, 0, 0, handle, count, out.data()) !=
        SAA_SUCCESS) {
        // After a failed fetch the entries cannot be relied on, so the caller gets an empty list
        // rather than blank elements.
        out.clear();
    }
    return out;
}

}  // namespace

bool collectSceneObjects(CLiquaraOperator& op) {
    op.framesKept = 0;
    op.lastComputedFrame = kNoFrame;
    op.lastShownFrame = kNoFrame;
    op.pilots.reset(0);
    op.slaves.reset(0);
    // The host writes into a copy, so a refused request leaves the operator's previous rate in
    // force.
    float fps = op.frameRate;
    if (SAA_sceneGetPlayCtrlFrameRate(&op.scene, &fps) == SAA_SUCCESS) {
        op.frameRate = fps;
    } else {
        // The run's time step follows from it: a rate the host refuses is no rate of the scene.
        char line[128];
        std::snprintf(line, sizeof line,
                      "Cannot read the frame rate: the fluid computes with %g frames a second",
                      static_cast<double>(op.frameRate));
        op.showStatus(line, SAA_STATUS_WARNING);
    }
    // A host without a usable frame rate gets frames without sub-steps, not endless ones.
    op.frameDuration = op.frameRate > 0.0f ? 1.0f / op.frameRate : 0.0f;
    op.display.reset(true);
    fluidSolverState().collisionLimit = op.collisionIterations;

    // Without this, each reset would add a second set of forces to the old one.
    op.deleteForces();
    for (int kind : {SAA_REL_GRAVITY, SAA_REL_GRAVITY_CONTROL}) {
        for (const SAA_Elem& e : relatedElements(op.scene, op.icon, kind)) {
            op.forces.push_back(std::make_unique<CGravityForce>(&op.scene, e));
        }
    }
    op.windPresent = 0;
    for (const SAA_Elem& e : relatedElements(op.scene, op.icon, SAA_REL_FORCE_CONTROL)) {
        // An element without the tag reads as -1 and becomes wind; 1 is magnetic and every other
        // value electric.
        const int tag = getIntUserData(op.scene, e, ZR_FORCE_TYPE_DATA, -1);
        if (tag == -1) {
            op.forces.push_back(std::make_unique<CWindForce>(&op.scene, e));
            op.windPresent = 1;
        } else if (tag == 1) {
            op.forces.push_back(std::make_unique<CMagneticForce>(&op.scene, e));
        } else {
            op.forces.push_back(std::make_unique<CElectricForce>(&op.scene, e));
        }
    }

    op.deleteObstacles();
    // A count below 1 is taken as 1, which keeps the division below valid. A published step of
    // 0.04 with 4 sub-steps samples every 0.01; the step used is the one published at the time of
    // the reset.
    const int substeps = op.collisionSubsteps < 1 ? 1 : op.collisionSubsteps;
    const float sampleTime = fluidSolverState().publishedTimeStep / static_cast<float>(substeps);
    collectObstacles(&op.scene, &op.icon, OneSidedRule::Always, op.obstacleMargin, sampleTime,
                     op.obstacles);
    return true;
}

void updateForces(CLiquaraOperator& op, int frame) {
    for (const auto& f : op.forces) {
        if (f) {
            f->update(frame);
        }
    }
}

void evaluateObstacles(CLiquaraOperator& op, float t) {
    for (const auto& o : op.obstacles) {
        if (o) {
            o->evaluateFrame(t);
        }
    }
}

void prepareObstacles(CLiquaraOperator& op) {
    // The run's first evaluation rebuilds every sample, whatever frame the model is set at.
    for (const auto& o : op.obstacles) {
        if (o) {
            o->prepare(1);
        }
    }
}

FluidMemberActions fluidMemberActions() {
    FluidMemberActions a;
    a.newSource = []() -> std::unique_ptr<CSourceElement> {
        return std::make_unique<CFluidSource>();
    };
    a.loadSource = [](CLiquaraOperator&, CSourceElement& source) {
        // A source of another class is left unloaded.
        if (auto* s = dynamic_cast<CFluidSource*>(&source)) {
            s->loadFluidSourceData();
        }
    };
    // The lambda drops the result, which is true even when the host refused the frame rate or a
    // relation.
    a.resetSimulation = [](CLiquaraOperator& op) { collectSceneObjects(op); };
    return a;
}

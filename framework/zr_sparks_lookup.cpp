/*
 * Finds operators of a given kind and name in the scene, picks out the particle system among them,
 * and evaluates an element at the current frame so that it acts on what was posted to it. The
 * particle-system lookup builds on the general listing and turns its allocation failure into -1.
 */
#include "framework/zr_sparks_lookup.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "framework/zr_context.h"

int zrListOperatorInstances(const SAA_Scene& scene, const char* kind, const char* name,
                            std::vector<SAA_Elem>& out) {
    out.clear();
    int count = 0;
    SAA_Status status = SAA_cusOperatorGetNbInstances(&scene, kind, name, &count);
    // A count of zero skips the second query and leaves out empty with a success status, so no
    // warning is shown.
    if (status == SAA_SUCCESS && count > 0) {
        try {
            out.resize(static_cast<size_t>(count));
        } catch (const std::bad_alloc&) {
            return 1;
        }
        status = SAA_cusOperatorGetInstances(&scene, kind, name, count, out.data());
    }
    if (status != SAA_SUCCESS) {
        // Either query can fail; after the second, out already has its full size and has to be
        // emptied.
        out.clear();
        const std::string line = std::string("Cannot list the ") + name + " operators of the scene";
        SAA_statusBarSet(line.c_str(), SAA_STATUS_WARNING);
    }
    return status;
}

int findSparksElement(SAA_CustomContext, const SAA_Scene& scene, SAA_Elem& out) {
    out = zrNoElement();
    std::vector<SAA_Elem> instances;
    const int status =
        zrListOperatorInstances(scene, kSparksLookupKind, kSparksLookupName, instances);
    if (status == 1) {
        return -1;
    }
    // An empty scene returns the success status here, so callers have to test out as well as the
    // result.
    if (status != SAA_SUCCESS || instances.empty()) {
        return status;
    }
    out = instances[0];
    // A particle system that was deleted leaves its mark on an element the host may still
    // list; it hides any later instance too.
    if (getIntUserData(scene, out, ZR_KS_CLEANED, 0) != 0) {
        out = zrNoElement();
    }
    return 0;
}

SAA_Status evaluateAtCurrentFrame(const SAA_Scene& scene, const SAA_Elem& element) {
    int frame = 0;
    SAA_sceneGetPlayCtrlCurrentFrame(&scene, &frame);
    SAA_Time seconds = 0.0f;
    // Both values start at zero, so a failed conversion evaluates at time 0.
    SAA_frame2Seconds(&scene, frame, &seconds);
    return SAA_updatelistEvalElement(&scene, &element, seconds);
}

void announceSparksOperator(const char* name, const char* version) {
    char line[160];
    // A line longer than 159 characters is cut to fit, with its terminator kept.
    std::snprintf(line, sizeof line, "Name: %s, Module: %s, Version: %s", name, "Actor", version);
    SAA_statusBarSet(line, SAA_STATUS_INFO);
}

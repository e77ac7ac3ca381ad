// The ZR_Erupta operator's entry points: setup on an emission icon, both inits, the update
// that recomputes and plays the run, edit, save, render and cleanup.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "explosion/erupta_dialog.h"
#include "explosion/erupta_files_dialog.h"
#include "explosion/erupta_instance.h"
#include "explosion/zr_explosion_controls.h"
#include "explosion/zr_explosion_curves.h"
#include "explosion/zr_explosion_frames.h"
#include "explosion/zr_explosion_icon.h"
#include "explosion/zr_explosion_limits.h"
#include "explosion/zr_explosion_params.h"
#include "explosion/zr_explosion_paths.h"
#include "explosion/zr_explosion_precompute.h"
#include "explosion/zr_explosion_settings.h"
#include "explosion/zr_explosion_shader.h"
#include "explosion/zr_explosion_shading.h"
#include "framework/zr_context.h"
#include "framework/zr_export.h"
#include "framework/zr_file_io.h"
#include "framework/zr_frame_file.h"
#include "framework/zr_host_glue.h"
#include "framework/zr_sim_paths.h"

namespace {

// The instances this library made, by context: cleanup frees its instance even when the host
// cannot give the instance data back.
CZRInstanceRegistry<EruptaInstance>& madeInstances() {
    static CZRInstanceRegistry<EruptaInstance> instances;
    return instances;
}

constexpr const char* kSdkVersion = "SDKv1.82.0";
constexpr int kDynamicGravity = 0;
constexpr int kDynamicWind = 2;
constexpr int kMaxIconParts = 4;

constexpr const char* kShaderNotMade =
    "The explosion's shader could not be made: the explosion is left without it";

constexpr const char* kRefusedCurrentFrame =
    "The host refused the current frame: the explosion's frames are computed at the next "
    "update";

void banner() {
    char line[128];
    std::snprintf(line, sizeof line, "Name: %s, Module: %s, Version: %s", kExplosionOperatorName,
                  kExplosionModule, kExplosionVersion);
    SAA_statusBarSet(line, SAA_STATUS_INFO);
}

// A setup or init the host cannot serve ends with its status; the host shows no reason for a
// refused operator, so the line says which step failed.
SAA_Status refuseStart(SAA_Status status, const char* what) {
    char line[128];
    std::snprintf(line, sizeof line, "Can't start %s: %s", kExplosionOperatorName, what);
    SAA_statusBarSet(line, SAA_STATUS_ERROR);
    return status;
}

// Starts the scene interface and switches the host's automatic operator update off.
SAA_Status startSceneInterface() {
    SAA_Status status = SAA_sceneInitInternal(kSdkVersion);
    SAA_Scene scene{};
    if (status == SAA_SUCCESS) {
        status = SAA_sceneGetCurrent(&scene);
    }
    if (status == SAA_SUCCESS) {
        status = SAA_sceneSetAutoUpdate(&scene, SAA_FALSE);
    }
    return status == SAA_SUCCESS ? status
                                 : refuseStart(status, "the host refused the scene interface");
}

// The elements related to the icon by kind (the controls are the relation's first element);
// false when the host refused the list, which is no empty one.
bool relatedToIcon(const CExplosionOperator& op, int kind, std::vector<SAA_Elem>& out) {
    SAA_RelHandle handle{};
    int count = 0;
    out.clear();
    if (SAA_relationGetNbElementsExtended(&op.scene, &op.iconElement, kind, 0, 0, &handle,
                                          &count) != SAA_SUCCESS) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    out.assign(static_cast<size_t>(count), zrNoElement());
    if (SAA_relationGetElementsExtended(&op.scene, &op.iconElement, kind, 0, 0, handle, count,
                                        out.data()) != SAA_SUCCESS) {
        out.clear();
        return false;
    }
    return true;
}

// Destroys this operator's control among the elements related by kind. When the host will
// not list them, the control the operator holds goes instead, and the line says so.
void destroyControl(CExplosionOperator& op, int kind, const char* name, const SAA_Elem& held) {
    std::vector<SAA_Elem> related;
    bool listed = relatedToIcon(op, kind, related);
    for (const SAA_Elem& c : related) {
        char text[256] = {};
        if (SAA_elementGetName(&op.scene, &c, sizeof text, text) != SAA_SUCCESS) {
            listed = false;
        } else if (std::strncmp(text, name, std::strlen(name)) == 0) {
            SAA_elementDestroy(&op.scene, &c);
        }
    }
    if (!listed) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "The host refused the elements related to the explosion: %s may stay in "
                      "the scene",
                      name);
        SAA_statusBarSet(line, SAA_STATUS_ERROR);
        if (zrNamesElement(held)) {
            SAA_elementDestroy(&op.scene, &held);
        }
    }
}

// The update finds its controls by relation and name: one the host made without either would
// leave every run without its force, so setup ends instead (its cleanup removes the controls
// already made).
bool createControl(CExplosionOperator& op, int type, const char* name, int relation, float x,
                   float y, float z, SAA_Elem& control, SAA_Status& status) {
    status = SAA_dynamicControlCreate(&op.scene, type, &control);
    if (status == SAA_SUCCESS) {
        status = SAA_elementSetName(&op.scene, &control, name);
        if (status == SAA_SUCCESS) {
            status = SAA_relationCreate(&op.scene, &control, &op.iconElement, relation);
        }
        if (status != SAA_SUCCESS) {
            SAA_elementDestroy(&op.scene, &control);
        }
    }
    if (status != SAA_SUCCESS) {
        control = zrNoElement();
        char line[96];
        std::snprintf(line, sizeof line, "Can't create the control %s", name);
        SAA_statusBarSet(line, SAA_STATUS_ERROR);
        return false;
    }
    status = SAA_modelSetTranslation(&op.scene, &control, 1, 1, 1, x, y, z);
    return true;
}

// The frame base, the parameter-file name and the instance number of a new operator.
void defaultPaths(CExplosionOperator& op) {
    char folder[kExplosionPathSize];
    const char* taken = explosionOutputFolder(folder);
    char base[32];
    std::snprintf(base, sizeof base, "Erupta_%d.zrp", op.instanceNumber);
    if (!explosionJoinPath(op.frameBase, sizeof op.frameBase, folder, base)) {
        op.frameBase[0] = '\0';
    } else {
        // Frames in a folder the artist did not name would turn up unseen (and older ones
        // there would pass for this run's).
        sayExplosionFolderNote(
            defaultFolderNote({"ZR_PARTICLE_PATH", "ERUPTA_PARTICLES"}, taken, folder));
    }
    if (!explosionJoinPath(op.parameterFileName, sizeof op.parameterFileName, folder,
                           "Default.zri")) {
        op.parameterFileName[0] = '\0';
    }
}

void makeShadingSphere(CExplosionOperator& op, SAA_Status& relationStatus, SAA_Elem& material) {
    relationStatus = SAA_FAILURE;
    SAA_Elem sphere = zrNoElement();
    if (SAA_meshCreateSphere(&op.scene, 10.0f, 8, 8, &sphere) != SAA_SUCCESS) {
        explosionStatus("Can't create shading sphere. \n", 1, op.verbose);
    } else {
        SAA_modelSetWireType(&op.scene, &sphere, 1);
        SAA_elementSetName(&op.scene, &sphere, "Shading Sphere");
        SAA_modelSetParent(&op.scene, &sphere, &op.iconElement);
        op.shadingSphere = sphere;
    }
    material = zrNoElement();
    if (SAA_materialCreate(&op.scene, &material) != SAA_SUCCESS) {
        explosionStatus("Can't create shader material. \n", 1, op.verbose);
        return;
    }
    relationStatus = SAA_modelRelationCreateMat(&op.scene, &op.shadingSphere, &material);
    if (relationStatus != SAA_SUCCESS) {
        explosionStatus("Can't create shader material relation. \n", 1, op.verbose);
    }
}

// The material shader of the shading sphere's only material, when there is exactly one: 1
// found, 0 none, -1 when the host refused a query (which is no missing shader).
int findMaterialShader(CExplosionOperator& op) {
    SAA_RelHandle handle{};
    int materials = 0;
    SAA_Elem material = zrNoElement();
    int shaders = 0;
    SAA_Elem shader = zrNoElement();
    if (SAA_relationGetNbElementsExtended(&op.scene, &op.shadingSphere, SAA_REL_MATERIAL, 0, 0,
                                          &handle, &materials) != SAA_SUCCESS) {
        return -1;
    }
    if (materials != 1) {
        return 0;
    }
    if (SAA_relationGetElementsExtended(&op.scene, &op.shadingSphere, SAA_REL_MATERIAL, 0, 0,
                                        handle, 1, &material) != SAA_SUCCESS ||
        SAA_elementMRShaderGetNb(&op.scene, &material, SAA_SHADER_MATERIAL, &shaders) !=
            SAA_SUCCESS) {
        return -1;
    }
    if (shaders != 1) {
        return 0;
    }
    if (SAA_elementMRShaderGet(&op.scene, &material, SAA_SHADER_MATERIAL, 1, &shader) !=
        SAA_SUCCESS) {
        return -1;
    }
    op.materialShader = shader;
    return 1;
}

// The render shader reads the frames named by "filename": one the host would not set leaves a
// render with no frames or another run's, so the status comes back.
SAA_Status setShaderFileName(CExplosionOperator& op) {
    if (!zrNamesElement(op.materialShader)) {
        return SAA_SUCCESS;  // no shader to point (none found, or its library is missing)
    }
    SAA_CusvalList list = 0;
    SAA_Status status = SAA_elementGetCustomValueList(&op.scene, &op.materialShader, &list);
    if (status == SAA_SUCCESS) {
        status = SAA_cusvalSetStringValue(&op.scene, list, "filename", op.frameBase);
    }
    return status;
}

// Points the render shader at the frame base; a refusal is said and asked again at the next
// update.
void nameRenderFrames(EruptaInstance& inst) {
    inst.shaderFileNamePending = setShaderFileName(inst.op) != SAA_SUCCESS;
    if (inst.shaderFileNamePending) {
        SAA_statusBarSet(
            "The host refused the render shader's frame file name: it is set again at the next "
            "update",
            SAA_STATUS_WARNING);
    }
}

// Init's common tail: scales taken as matching the curves, the requests, the curve watches,
// the names, the mailbox.
SAA_Status finishInit(SAA_CustomContext ctx, EruptaInstance& inst, int state) {
    CExplosionOperator& op = inst.op;
    op.OLDTSCALE = op.TSCALE;
    op.OLDLSCALE = op.LSCALE;
    op.OLDSTARTFRAME = op.startFrame;
    op.recomputeRequest = 1;
    op.redisplayRequest = 1;
    op.loadedFromFile = 0;
    if (!op.showFrames && state != SAA_STATE_INIT_LOAD) {
        SAA_statusBarSet("Custom initialization completed", SAA_STATUS_INFO);
    }
    SAA_Status status = SAA_SUCCESS;
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < kExplosionKinds; ++k) {
            status = SAA_fcurveAddCallback(ctx, op.colourCurveName[explosionColourCurveIndex(k, c)],
                                           onCurveChanged, &inst);
        }
    }
    for (int i = 0; i < kExplosionParameterCurves; ++i) {
        status = SAA_fcurveAddCallback(ctx, op.parameterCurveName[i], onCurveChanged, &inst);
    }
    SAA_elementSetName(&op.scene, &op.iconElement, kExplosionOperatorName);
    SAA_elementSetName(&op.scene, &op.iconParts[0], "EmissionCylinnder");
    status = SAA_elementSetName(&op.scene, &op.iconParts[1], "EmissionSphere");
    if (!postEmptyMessage(op, op.iconElement)) {
        status = SAA_FAILURE;
    }
    return status;
}

// ---- Entry points ----

SAA_Status setup(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    banner();
    SAA_Status status = startSceneInterface();
    if (status != SAA_SUCCESS) {
        return status;
    }
    EruptaInstance* inst = createExplosionInstance(ctx);
    if (inst == nullptr) {
        return refuseStart(SAA_FAILURE, "the host refused its instance data");
    }
    CExplosionOperator& op = inst->op;
    status = SAA_sceneGetCurrent(&op.scene);
    if (status != SAA_SUCCESS) {
        return refuseStart(status, "the host gave no current scene");
    }
    initExplosionDefaults(op);
    status = SAA_sceneGetPlayCtrlFrameRate(&op.scene, &op.frameRate);
    if (status != SAA_SUCCESS) {
        return refuseStart(status, "the host gave no frame rate");
    }
    setExplosionKindDefaults(op);
    op.instanceNumber = ++explosionInstanceCounter;

    status = SAA_customContextGetIcon(ctx, &op.iconElement);
    if (status != SAA_SUCCESS) {
        return refuseStart(status, "the host gave no icon");
    }
    int children = 0;
    SAA_modelGetNbChildren(&op.scene, &op.iconElement, &children);
    if (children != 2) {
        SAA_statusBarSet("Wrong icon", SAA_STATUS_ERROR);
        return SAA_FAILURE;
    }
    status = SAA_modelGetChildren(&op.scene, &op.iconElement, 2, op.iconParts.data());
    if (status != SAA_SUCCESS) {
        return refuseStart(status, "the host gave no icon parts");
    }
    op.userDataCarrier = op.iconParts[0];
    SAA_modelSetWireType(&op.scene, &op.iconParts[0], 0);
    SAA_modelSetWireType(&op.scene, &op.iconParts[1], 1);
    SAA_sceneRefresh(&op.scene);

    status = registerEruptaCallbacks(ctx, *inst);
    if (status != SAA_SUCCESS) {
        return status;
    }
    explosionShaderLibrary(op);
    defaultPaths(op);
    op.showFrames = 0;

    if (!createControl(op, kDynamicGravity, kExplosionGravityName, kExplosionRelGravity, 0, -5, 0,
                       op.gravityControl, status) ||
        !createControl(op, kDynamicWind, kExplosionWindName, kExplosionRelWind, -5, 0, 0,
                       op.windControl, status)) {
        return status;
    }
    SAA_selectlistSetElements(&op.scene, SAA_SELECT_REPLACE, 1, &op.iconElement);
    alignExplosionDialog(ctx, *inst);

    SAA_Status relation = SAA_SUCCESS;
    SAA_Elem material = zrNoElement();
    makeShadingSphere(op, relation, material);
    op.shaderLink = SHADER_LINK_NONE;
    std::snprintf(op.shaderFileName, sizeof op.shaderFileName, "%s", kExplosionDefaultShader);
    status = loadExplosionShader(op);
    if (status != SAA_SUCCESS) {
        // Nothing of the refused operator stays: its shading sphere and material go too.
        for (SAA_Elem* e : {&material, &op.shadingSphere}) {
            if (zrNamesElement(*e)) {
                SAA_elementDestroy(&op.scene, e);
                *e = zrNoElement();
            }
        }
        return refuseStart(status, "the host refused the explosion's shader");
    }
    op.recomputeRequest = 0;
    op.redisplayRequest = 0;
    return relation;
}

SAA_Status initLoaded(SAA_CustomContext ctx) {
    banner();
    SAA_Status status = startSceneInterface();
    if (status != SAA_SUCCESS) {
        return status;
    }
    EruptaInstance* inst = createExplosionInstance(ctx);
    if (inst == nullptr) {
        return refuseStart(SAA_FAILURE, "the host refused its instance data");
    }
    CExplosionOperator& op = inst->op;
    status = SAA_sceneGetCurrent(&op.scene);
    if (status != SAA_SUCCESS) {
        return refuseStart(status, "the host gave no current scene");
    }
    initExplosionDefaults(op);
    SAA_sceneGetPlayCtrlFrameRate(&op.scene, &op.frameRate);

    // At most two results are kept.
    int results = 0;
    SAA_customContextGetNbResults(ctx, &results);
    SAA_Elem kept[2] = {zrNoElement(), zrNoElement()};
    const int keep = std::max(0, std::min(results, 2));
    if (keep > 0 && SAA_customContextGetResults(ctx, keep, kept) != SAA_SUCCESS) {
        return SAA_FAILURE;
    }
    status = SAA_customContextGetIcon(ctx, &op.iconElement);
    if (status != SAA_SUCCESS) {
        return status;
    }
    int children = 0;
    SAA_modelGetNbChildren(&op.scene, &op.iconElement, &children);
    if (children <= 0) {
        return SAA_FAILURE;
    }
    // More children than the instance holds are not read.
    std::vector<SAA_Elem> parts(static_cast<size_t>(children), zrNoElement());
    if (SAA_modelGetChildren(&op.scene, &op.iconElement, children, parts.data()) != SAA_SUCCESS) {
        return SAA_FAILURE;
    }
    for (int i = 0; i < std::min(children, kMaxIconParts); ++i) {
        op.iconParts[static_cast<size_t>(i)] = parts[static_cast<size_t>(i)];
    }
    op.userDataCarrier = op.iconParts[0];
    if (loadExplosionSettings(op) != 0) {
        return SAA_FAILURE;
    }
    if (results == 1) {
        if (children < 4) {
            SAA_statusBarSet("Wrong icon", SAA_STATUS_ERROR);
            return SAA_FAILURE;
        }
        SAA_modelDestroyBranch(&op.scene, &op.iconParts[3]);
        op.iconParts[3] = zrNoElement();
    } else if (children < 3) {
        SAA_statusBarSet("Wrong icon", SAA_STATUS_ERROR);
        return SAA_FAILURE;
    }
    op.curvesPending = 0;
    // The root of the loaded scene is attached before the viewer opens.
    configureExplosionViewer(op);
    op.addResultAtNextEdit = 1;
    if (results != 1) {
        if (keep > 0) {
            op.viewer.attachRoot(kept[keep - 1]);
        }
    } else {
        SAA_statusBarSet("WARNING!!!", SAA_STATUS_INFO);
        SAA_statusBarSet("Edit the custom dialog before saving the scene.", SAA_STATUS_INFO);
    }
    op.viewer.open(op.frameBase, 1, op.startFrame, op.endFrame, 1);
    setExplosionPalette(op);

    op.shadingSphere = op.iconParts[2];
    const int shader = findMaterialShader(op);
    if (shader < 0) {
        return refuseStart(SAA_FAILURE, "the host refused the explosion's shader");
    }
    if (shader > 0 && op.shaderRefresh == 0) {
        // A block older than version 9: the shader is made anew with the values it had.
        readExplosionShaderValues(op);
        SAA_elementDestroy(&op.scene, &op.materialShader);
        // The scene loads on without the shader: an old block may name one the library
        // no longer holds.
        if (loadExplosionShader(op) != SAA_SUCCESS) {
            SAA_statusBarSet(kShaderNotMade, SAA_STATUS_WARNING);
        }
        writeExplosionShaderValues(op);
    }
    nameRenderFrames(*inst);
    op.shaderRefresh = 1;
    return finishInit(ctx, *inst, SAA_STATE_INIT_LOAD);
}

SAA_Status initNew(SAA_CustomContext ctx) {
    SAA_Status found = SAA_SUCCESS;
    EruptaInstance* inst = zrEntryInstance<EruptaInstance>(ctx, found);
    if (inst == nullptr) {
        return found;
    }
    CExplosionOperator& op = inst->op;
    nameRenderFrames(*inst);
    setUpExplosionViewer(op);
    setExplosionPalette(op);
    const SAA_Elem& root = op.viewer.rootElement();
    if (SAA_customContextSetResult(ctx, 1, &root) != SAA_SUCCESS) {
        return SAA_FAILURE;
    }
    op.addResultAtNextEdit = 1;
    return finishInit(ctx, *inst, SAA_STATE_INIT_NEW);
}

SAA_Status init(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    int state = 0;
    const SAA_Status status = SAA_customContextGetState(ctx, &state);
    if (status != SAA_SUCCESS) {
        return status;
    }
    return state == SAA_STATE_INIT_LOAD ? initLoaded(ctx) : initNew(ctx);
}

// The emitting part by ICON_TYPE, moved to the translation stored for it, and read.
void readEmissionPart(CExplosionOperator& op) {
    const bool sphere = op.ICON_TYPE == ICON_SPHERE;
    if (!sphere && op.ICON_TYPE != ICON_CYLINDER) {
        return;
    }
    op.emissionPart = op.iconParts[sphere ? 1 : 0];
    SAA_modelSetWireType(&op.scene, &op.iconParts[0], sphere ? 0 : 1);
    SAA_modelSetWireType(&op.scene, &op.iconParts[1], sphere ? 1 : 0);
    if (!sphere && (op.LSCALE != op.OLDLSCALE || op.TSCALE != op.OLDTSCALE ||
                    op.startFrame != op.OLDSTARTFRAME)) {
        rescaleIconScalingCurves(op);
    }
    if (op.storedTranslationType != op.ICON_TYPE) {
        op.storedTranslationType = op.ICON_TYPE;
        SAA_modelSetTranslation(&op.scene, &op.emissionPart, 1, 1, 0, op.storedTranslation[0],
                                op.storedTranslation[1], op.storedTranslation[2]);
    }
    if (sphere) {
        readSphereIcon(op);
    } else {
        readCylinderIcon(op);
    }
    SAA_modelGetTranslation(&op.scene, &op.emissionPart, 0, &op.storedTranslation[0],
                            &op.storedTranslation[1], &op.storedTranslation[2]);
}

// The run's tables are not made from what the host refused to give.
void reportRefusedPreparation() {
    SAA_statusBarSet(
        "The host refused a query while the run was prepared: it is prepared again "
        "at the next update",
        SAA_STATUS_WARNING);
}

// The full recompute; false when the precompute gave up (the requests stay set).
bool recompute(EruptaInstance& inst) {
    CExplosionOperator& op = inst.op;
    op.nextId = 0;
    op.hostFaults = 0;
    // A control the host cannot list or name is no absent control: the run would lose its
    // gravity or wind.
    const bool gravityListed = !op.GRAV_ACTIV || findGravityControl(op);
    const bool windListed = !op.WIND_ACTIV || findWindControl(op);
    if (!gravityListed || !windListed) {
        SAA_statusBarSet(
            "The host refused the list of the explosion's controls: the run is "
            "computed at the next update",
            SAA_STATUS_WARNING);
        return false;
    }
    if (!op.GRAV_ACTIV) {
        op.gravityFound = 0;
    }
    if (!op.WIND_ACTIV) {
        op.windFound = 0;
    }
    freeExplosionStreams(inst.sim);
    freeExplosionRun(inst);
    if (op.FAN_ACTIV) {
        gatherExplosionFans(op, inst.sim);
    }
    op.tableFrameCount = op.endFrame - op.startFrame + 1;
    fetchExplosionCurves(op);
    readEmissionPart(op);
    if (op.hostFaults != 0) {
        reportRefusedPreparation();
        return false;
    }
    if (op.startFrame != op.OLDSTARTFRAME) {
        shiftExplosionCurves(op);
        shiftControlCurves(op);
        shiftFanCurves(op, inst.sim);
        op.OLDSTARTFRAME = op.startFrame;
    }
    if (op.LSCALE != op.OLDLSCALE || op.TSCALE != op.OLDTSCALE) {
        rescaleExplosionParameters(op);
        scaleExplosionCurves(op);
        rescaleFanCurves(op, inst.sim);
        rescaleControlCurves(op);
        if (op.shaderLink == SHADER_LINK_OWN) {
            rescaleShaderTurbulence(op);
        }
        op.OLDLSCALE = op.LSCALE;
        op.OLDTSCALE = op.TSCALE;
    }
    if (evaluateExplosionCurves(op, 1) == 0) {
        return false;
    }
    // Tables made from what the host refused to give would be written into every frame.
    if (op.hostFaults != 0) {
        reportRefusedPreparation();
        return false;
    }
    obstacleSubsteps = op.substepCount;
    obstacleRestartLimit = op.restartLimit;
    {
        ExplosionGateClosed gate;
        gatherExplosionObstacles(op);
    }
    op.noRun = 0;
    op.emissionCarry = {};
    return true;
}

// Whether the frame files of the base fit a file name; a base that does not is reported
// once, not at every update.
bool frameBaseFits(EruptaInstance& inst) {
    CExplosionOperator& op = inst.op;
    char name[kZRPBaseSize + 32];
    const int n = std::snprintf(name, sizeof name, "%s.%d.zrp", op.frameBase, op.endFrame);
    if (n >= 0 && n < kZRPBaseSize) {
        inst.reportedBase.clear();
        return true;
    }
    if (inst.reportedBase != op.frameBase) {
        inst.reportedBase = op.frameBase;
        explosionStatus("Cannot save zrp file\n", 1, op.verbose);
        zrSetFileErrorReason(false, name, "the name is too long for a file name");
        explosionFileErrorStatus();
    }
    return false;
}

// Settings outside the library's limits (a crafted or damaged ZR_Erupta block) compute and
// show nothing: the block stays as it is, so a save stores it unchanged, until the dialog
// gives values inside. The line is shown once per breach.
bool withinSettingsLimits(EruptaInstance& inst) {
    const std::string breach = explosionLimitBreach(inst.op);
    if (breach.empty()) {
        inst.reportedLimits.clear();
        return true;
    }
    if (breach != inst.reportedLimits) {
        inst.reportedLimits = breach;
        explosionStatus(breach.c_str(), SAA_STATUS_ERROR, inst.op.verbose);
    }
    return false;
}

SAA_Status driveExplosion(SAA_CustomContext ctx, EruptaInstance& inst) {
    CExplosionOperator& op = inst.op;
    if (op.skipNextUpdate) {
        op.skipNextUpdate = 0;
        return 1;
    }
    int result = 0;
    SAA_Status status = SAA_customContextGetCurrentResult(ctx, &result);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (result >= 1) {
        return SAA_SUCCESS;
    }
    // A parameter file read through "Files" while the operator was new asked for its curves.
    if (op.curvesPending && op.loadCurveFile) {
        bool read = false;
        const int found = readExplosionCurveFile(op, &read);
        if (found != 0) {
            return found;
        }
        // Frames computed without the file's curves would pass for the loaded explosion's;
        // the next update reads it again.
        if (!read) {
            return SAA_SUCCESS;
        }
    }
    op.curvesPending = 0;
    if (inst.shaderFileNamePending) {
        nameRenderFrames(inst);
    }
    MailboxMessage message;
    if (readRecomputeMessage(op, op.iconElement, message) && message.code == MSG_REFRESH) {
        op.recomputeRequest = 1;
    }
    if (!withinSettingsLimits(inst)) {
        return SAA_SUCCESS;
    }
    if (op.recomputeRequest) {
        op.redisplayRequest = 1;
        if (!recompute(inst)) {
            return SAA_SUCCESS;
        }
    }
    if (op.redisplayRequest) {
        setUpExplosionViewer(op);
    }
    int frame = op.startFrame;
    status = SAA_sceneGetPlayCtrlCurrentFrame(&op.scene, &frame);
    if (status != SAA_SUCCESS) {
        // The start frame in its place would be shown and no later frame computed; the
        // requests stay for the next update.
        SAA_statusBarSet(kRefusedCurrentFrame, SAA_STATUS_WARNING);
        return SAA_SUCCESS;
    }
    frame = std::max(std::min(frame, op.endFrame), op.startFrame);
    int computed = EXPLOSION_FRAMES_OK;
    if (op.simulationSwitch != 1 && !op.noRun && frameBaseFits(inst)) {
        ExplosionGateClosed gate;
        computed = simulateExplosionFrames(op, inst.sim, frame);
    }
    if (op.FREEZE_ZRP) {
        int current = frame;
        if (SAA_sceneGetPlayCtrlCurrentFrame(&op.scene, &current) != SAA_SUCCESS) {
            SAA_statusBarSet(kRefusedCurrentFrame, SAA_STATUS_WARNING);
            current = frame;
        }
        for (int f = op.endFrame + 1; f <= current; ++f) {
            freezeLastFrame(op.frameBase, op.endFrame, f, op);
        }
        frame = current;
    }
    {
        ExplosionGateClosed gate;
        SAA_Time t = 0;
        SAA_frame2Seconds(&op.scene, frame, &t);
        status = SAA_updatelistEvalElement(&op.scene, &op.emissionPart, t);
    }
    if (op.showFrames) {
        op.viewer.showFrame(frame, true, nullptr);
    } else {
        op.viewer.clearChildMeshes();
    }
    const std::vector<std::array<float, 4>>& light = op.run.fireLight;
    if (op.PHASE_ACTIVE[KIND_FLAME] && op.LIGHT_EMISSION > 0 && !light.empty()) {
        // Frozen frames past the end take the end frame's entry.
        const int last = static_cast<int>(light.size()) - 1;
        const int i = std::max(0, std::min(frame - op.startFrame, last));
        const std::array<float, 4>& c = light[static_cast<size_t>(i)];
        status = SAA_lightSetColor(&op.scene, &op.fireLight, c[0], c[1], c[2]);
    }
    op.recomputeRequest = 0;
    op.redisplayRequest = 0;
    // A frame the loop could not compute or write leaves streams that match no file: the
    // next update computes the run again from the start frame.
    if (computed != EXPLOSION_FRAMES_OK && computed != EXPLOSION_FRAME_UNSAVED) {
        op.recomputeRequest = 1;
    }
    return status;
}

SAA_Status update(SAA_CustomContext ctx) {
    // The library is making the host evaluate, or the main dialog is open.
    if (explosionUpdateGate == 0) {
        return 1;
    }
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    SAA_Status found = SAA_SUCCESS;
    EruptaInstance* inst = zrEntryInstance<EruptaInstance>(ctx, found);
    if (inst == nullptr) {
        return found;
    }
    return driveExplosion(ctx, *inst);
}

SAA_Status edit(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    SAA_Status found = SAA_SUCCESS;
    EruptaInstance* inst = zrEntryInstance<EruptaInstance>(ctx, found);
    if (inst == nullptr) {
        return found;
    }
    CExplosionOperator& op = inst->op;
    // Closed until the dialog's OK or Cancel.
    explosionUpdateGate = 0;
    inst->dialogOpen = true;
    if (op.addResultAtNextEdit) {
        const SAA_Elem& root = op.viewer.rootElement();
        SAA_customContextAddResult(ctx, 1, &root);
        op.addResultAtNextEdit = 0;
    }
    const SAA_Status status = registerEruptaCallbacks(ctx, *inst);
    if (status != SAA_SUCCESS) {
        // The host closes a dialog whose edit failed without OK or Cancel: a gate left
        // closed would stop every explosion for the rest of the process.
        inst->dialogOpen = false;
        explosionUpdateGate = 1;
        return status;
    }
    op.recomputeRequest = 0;
    float fps = op.frameRate;
    if (SAA_sceneGetPlayCtrlFrameRate(&op.scene, &fps) == SAA_SUCCESS && fps != op.frameRate) {
        op.frameRate = fps;
        op.recomputeRequest = 1;
    }
    fillExplosionDialog(ctx, *inst);
    return SAA_SUCCESS;
}

SAA_Status save(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    SAA_Status found = SAA_SUCCESS;
    EruptaInstance* inst = zrEntryInstance<EruptaInstance>(ctx, found, SAA_SUCCESS);
    if (inst == nullptr) {
        return found;
    }
    return saveExplosionSettings(inst->op);
}

// Also when the host cannot give the instance back: what setup or init made is freed.
SAA_Status cleanup(SAA_CustomContext ctx) {
    return madeInstances().cleanup(ctx, [](EruptaInstance& inst) {
        CExplosionOperator& op = inst.op;
        if (!op.noRun) {
            freeExplosionStreams(inst.sim);
            freeExplosionRun(inst);
        }
        // Only the controls this operator makes: relation 804 also carries the artist's own
        // electric and magnetic controls.
        destroyControl(op, kExplosionRelGravity, kExplosionGravityName, op.gravityControl);
        destroyControl(op, kExplosionRelWind, kExplosionWindName, op.windControl);
        removeFireLight(op);
        // A closed gate would stop every other explosion for the rest of the process.
        if (inst.dialogOpen) {
            explosionUpdateGate = 1;
        }
        return SAA_SUCCESS;
    });
}

SAA_Status render(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    return zrRenderEntry<EruptaInstance, ZRRenderFrame::Skip>(
        ctx,
        [](EruptaInstance& inst) {
            CExplosionOperator& op = inst.op;
            SAA_modelSetWireType(&op.scene, &op.iconParts[0], 0);
            SAA_modelSetWireType(&op.scene, &op.iconParts[1], 0);
            if (!op.keepDisplayWhileRendering) {
                op.viewer.suspend(true);
            }
            op.verbose = 0;
        },
        [](EruptaInstance& inst) {
            CExplosionOperator& op = inst.op;
            SAA_modelSetWireType(&op.scene, &op.iconParts[op.ICON_TYPE == ICON_SPHERE ? 1 : 0], 1);
            op.viewer.resume();
            SAA_sceneRefresh(&op.scene);
            op.verbose = 1;
        });
}

}  // namespace

// ---- Shared operations ----

EruptaInstance* fetchEruptaInstance(SAA_CustomContext ctx) {
    EruptaInstance* inst = nullptr;
    zrFetchInstance(ctx, inst);
    return inst;
}

EruptaInstance* fetchEruptaDialogInstance(SAA_CustomContext ctx, const char* dialog) {
    EruptaInstance* inst = fetchEruptaInstance(ctx);
    if (inst == nullptr) {
        char line[160];
        std::snprintf(line, sizeof line, "Can't open \"%s\": the host refused its instance data",
                      dialog);
        SAA_statusBarSet(line, SAA_STATUS_ERROR);
    }
    return inst;
}

EruptaInstance* createExplosionInstance(SAA_CustomContext ctx) {
    return madeInstances().bindNew(ctx);
}

void freeExplosionObstacles(CExplosionOperator& op) {
    op.obstacles.clear();
}

void freeExplosionFans(ExplosionSimulation& sim) {
    sim.fans.clear();
}

void freeExplosionRun(EruptaInstance& inst) {
    CExplosionOperator& op = inst.op;
    explosionStatus("Freeing memory", 1, op.verbose);
    op.run.clear();
    op.icon.clear();
    op.unsavedFrames.clear();
    freeExplosionObstacles(op);
    freeExplosionFans(inst.sim);
}

bool readRecomputeMessage(CExplosionOperator& op, const SAA_Elem& element,
                          MailboxMessage& message) {
    // No mailbox is no message; a mailbox the host will not read is said, and its message
    // stays for the next update to read.
    int size = 0;
    if (SAA_elementGetUserDataSize(&op.scene, &element, ZR_MESSAGE, &size) != SAA_SUCCESS ||
        size <= 0) {
        return false;
    }
    std::vector<uint8_t> block(static_cast<size_t>(std::min(size, 1 << 20)));
    SAA_Boolean report = SAA_FALSE;
    if (SAA_elementGetUserData(&op.scene, &element, ZR_MESSAGE, static_cast<int>(block.size()),
                               block.data(), &report) != SAA_SUCCESS) {
        SAA_statusBarSet(
            "Cannot read the user data ZR_MESSAGE: a message it holds is read at the "
            "next update",
            SAA_STATUS_WARNING);
        return false;
    }
    const bool foreign = report != SAA_FALSE;
    // Read with bounds: a block shorter than its fields leaves them 0.
    CByteReader r(block.data(), block.size(), zrBlockOrder(foreign));
    message = MailboxMessage();
    if (!r.i32(message.code)) {
        message.code = MSG_NONE;
    }
    if (message.code != MSG_NONE && (!r.i32(message.arg1) || !r.i32(message.arg2))) {
        message.arg1 = message.arg2 = 0;
    }
    SAA_elementDestroyUserData(&op.scene, &element, ZR_MESSAGE);
    setIntUserData(op.scene, element, ZR_MESSAGE, 0);
    return true;
}

bool postEmptyMessage(CExplosionOperator& op, const SAA_Elem& element) {
    return postZrMessage(op.scene, element, MailboxMessage());
}

void setUpExplosionViewer(CExplosionOperator& op) {
    configureExplosionViewer(op);
    op.viewer.open(op.frameBase, 1, op.startFrame, op.endFrame, 1);
}

void configureExplosionViewer(CExplosionOperator& op) {
    const float a = std::max(0.0f, std::min(op.alphaThreshold, 1.0f));
    const uint8_t alpha = static_cast<uint8_t>(255.0f * a);
    if (op.shadedDisplay) {
        op.viewer.configure(op.scene, 1, op.particleStep, alpha, 1, op.displayFlag8 ? 15 : 7,
                            op.displaySize);
    } else {
        op.viewer.configure(op.scene, 1, op.particleStep, alpha, 0, 4, 0.1f);
    }
}

void setExplosionPalette(CExplosionOperator& op) {
    uint8_t palette[kViewerPaletteSize] = {};
    palette[0] = 6;
    palette[1] = 5;
    palette[2] = 4;
    op.viewer.setPalette(palette);
}

int onCurveChanged(SAA_CustomContext /*ctx*/, void* data) {
    if (auto* inst = static_cast<EruptaInstance*>(data)) {
        inst->op.recomputeRequest = 1;
    }
    return SAA_SUCCESS;
}

SAA_Status fetchExplosionCurves(CExplosionOperator& op) {
    // Every refusal counts, not the loop's last: one refused curve is enough to compute a
    // parameter from its default.
    SAA_Status refused = SAA_SUCCESS;
    const auto fetch = [&](const char* name, SAA_Elem& curve) {
        const SAA_Status st = SAA_cusOperatorFcurveGet(&op.scene, &op.iconElement, name, &curve);
        if (!explosionQuery(op, st) && refused == SAA_SUCCESS) {
            refused = st;
        }
    };
    for (int i = 0; i < kExplosionColourCurves; ++i) {
        fetch(op.colourCurveName[i], op.colourCurve[static_cast<size_t>(i)]);
    }
    for (int i = 0; i < kExplosionParameterCurves; ++i) {
        fetch(op.parameterCurveName[i], op.parameterCurve[static_cast<size_t>(i)]);
    }
    return refused;
}

ZR_EXPORT SAA_Status setupZR_Explosion(SAA_CustomContext ctx) {
    return zrGuarded<setup>(ctx);
}
ZR_EXPORT SAA_Status initZR_Explosion(SAA_CustomContext ctx) {
    return zrGuarded<init>(ctx);
}
ZR_EXPORT SAA_Status updateZR_Explosion(SAA_CustomContext ctx) {
    return zrGuarded<update>(ctx);
}
ZR_EXPORT SAA_Status editZR_Explosion(SAA_CustomContext ctx) {
    return zrGuarded<edit>(ctx);
}
ZR_EXPORT SAA_Status saveZR_Explosion(SAA_CustomContext ctx) {
    return zrGuarded<save>(ctx);
}
ZR_EXPORT SAA_Status cleanupZR_Explosion(SAA_CustomContext ctx) {
    return zrGuarded<cleanup>(ctx);
}
ZR_EXPORT SAA_Status renderZR_Explosion(SAA_CustomContext ctx) {
    return zrGuarded<render>(ctx);
}

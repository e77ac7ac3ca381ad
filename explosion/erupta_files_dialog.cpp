// The explosion's "Files" dialog: the frame base, the shader file and the parameter file
// name, with SAVE and LOAD of the parameter (.zrd), curve (.zrb) and picture (.zri) files and
// the icon shapes they carry.
#include "explosion/erupta_files_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "explosion/erupta_dialog.h"
#include "explosion/zr_explosion_controls.h"
#include "explosion/zr_explosion_curve_file.h"
#include "explosion/zr_explosion_curves.h"
#include "explosion/zr_explosion_param_file.h"
#include "explosion/zr_explosion_params.h"
#include "explosion/zr_explosion_paths.h"
#include "explosion/zr_explosion_picture.h"
#include "explosion/zr_explosion_shader.h"
#include "framework/zr_context.h"
#include "framework/zr_export.h"
#include "framework/zr_file_io.h"
#include "framework/zr_host_glue.h"

namespace {

// Two paths run through the dialog once filesSetup has filled its items and registered its
// callbacks. SAVE pulls the icon shapes, curves, shader values and force values from the scene
// into the operator and then writes the files. LOAD goes the other way: a parsed and clamped copy
// replaces the operator's rows, and shapes, tags and values are pushed back to the scene. Both
// first turn the typed name into op.parameterFileName, from which the parameter file's own name is
// derived. The shape lists in the operator are a transfer buffer: collectIconShapes fills them for
// writing and rebuildIconShapes empties them after reading.
constexpr int kItemParameterName = 13;
constexpr int kItemLoad = 15;
constexpr int kItemSave = 16;
constexpr int kItemShaderFile = 18;
constexpr int kItemFrameBase = 21;
constexpr int kItemCurves = 23;
constexpr int kItemParameters = 24;

void status(const CExplosionOperator& op, const char* text) {
    explosionStatus(text, 1, op.verbose);
}

// Whether the file the check box selects is saved or loaded; a box the host will not read
// selects none, and that is said (the artist pressed SAVE or LOAD for it).
bool stateOn(SAA_Dialog dialog, int item) {
    bool on = false;
    return readEruptaState(dialog, item, on, "its file is neither saved nor loaded") && on;
}

// The emitting part by ICON_TYPE when no recompute has chosen one yet.
const SAA_Elem& emittingPart(CExplosionOperator& op) {
    // The choice is stored in the operator, so later calls return the same part even if ICON_TYPE
    // has changed since. ICON_CYLINDER takes iconParts[0] and every other type takes iconParts[1].
    // The result is a reference into op, not a copy.
    if (!zrNamesElement(op.emissionPart)) {
        op.emissionPart = op.iconParts[op.ICON_TYPE == ICON_CYLINDER ? 0 : 1];
    }
    return op.emissionPart;
}

// Item 13's name into the parameter-file name; false, after a message, when it cannot be
// read or does not fit.
bool readParameterName(SAA_Dialog dialog, CExplosionOperator& op, bool forLoad) {
    int length = 0;
    if (SAA_dialogitemGetStringLength(dialog, kItemParameterName, &length) != SAA_SUCCESS ||
        length < 0) {
        return false;
    }
    // One byte more than the reported length leaves room for the terminator: a name of 5
    // characters gets a buffer of 6, and 6 is the size passed to the host.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    if (SAA_dialogitemGetStringValue(dialog, kItemParameterName, length + 1, &text[0]) !=
        SAA_SUCCESS) {
        return false;
    }
    // Cuts the string at its first terminator, so the spare byte, or a text shorter than
    // announced, does not stay in the name.
    text.resize(std::strlen(text.c_str()));
    // The name is resolved into a local buffer because resolveParameterName still reads the stored
    // name for its folder, and because a refused name must leave op.parameterFileName as it was.
    char resolved[kExplosionPathSize];
    if (!resolveParameterName(op, text.c_str(), resolved)) {
        char msg[kExplosionPathSize + 64];
        std::snprintf(msg, sizeof msg,
                      forLoad ? "Can't open input file %s\n" : "Can't open output file %s\n",
                      text.c_str());
        status(op, msg);
        return false;
    }
    // Copies the full buffer, so parameterFileName must have room for at least kExplosionPathSize
    // bytes.
    std::memcpy(op.parameterFileName, resolved, sizeof resolved);
    return true;
}

// The whole file, or false with the reason recorded for the "Cannot read" line.
bool readWholeFile(const char* path, std::string& text) {
    CFileReader in;
    if (!in.open(path)) {
        return false;
    }
    // The size is checked before the string is allocated, so an oversized file costs no memory. A
    // file of exactly kParameterFileMax bytes still passes.
    if (in.size() > static_cast<int64_t>(kParameterFileMax)) {
        zrSetFileErrorReason(true, path, "the file is larger than any parameter file");
        return false;
    }
    text.assign(static_cast<size_t>(in.size()), '\0');
    // An empty file counts as read and skips the read call; judging the content is left to the
    // caller.
    return text.empty() || in.read(&text[0], text.size());
}

// The Part's line, then the file and the reason at the level of every failed read.
void cannotRead(const CExplosionOperator& op, const char* line, const char* path,
                const char* reason) {
    status(op, line);
    // A null reason means the failing read has already recorded one, which must not be
    // overwritten. The reason has to be in place before explosionFileErrorStatus reports it.
    if (reason != nullptr) {
        zrSetFileErrorReason(true, path, reason);
    }
    explosionFileErrorStatus();
}

// Reads the .zrd into a working copy of the operator and takes it over only when the whole
// file was read: a corrupt, truncated or incomplete file changes nothing.
bool loadParameterFile(CExplosionOperator& op, std::vector<int16_t>& tags) {
    char path[kExplosionPathSize];
    std::string text;
    // Clears any earlier error first, so that the zrHasFileError test further down speaks only of
    // this load.
    zrClearFileError();
    if (!deriveExplosionFileName(path, sizeof path, op.parameterFileName, "zrd")) {
        char msg[kExplosionPathSize + 64];
        std::snprintf(msg, sizeof msg, "Can't open input file %s\n", op.parameterFileName);
        cannotRead(op, msg, op.parameterFileName, "the name does not fit a file name");
        return false;
    }
    if (!readWholeFile(path, text)) {
        char msg[kExplosionPathSize + 64];
        std::snprintf(msg, sizeof msg, "Can't open input file %s\n", op.parameterFileName);
        // The general text is used only when the failed read recorded no reason of its own.
        cannotRead(op, msg, path, zrHasFileError() ? nullptr : "Input/output error");
        return false;
    }
    // The nothrow form returns null when memory runs out, which is reported here while the
    // operator is still untouched.
    auto copy = std::unique_ptr<CExplosionOperator>(new (std::nothrow) CExplosionOperator);
    if (!copy) {
        SAA_statusBarSet("Can't allocate memory", SAA_STATUS_ERROR);
        return false;
    }
    std::string problem;
    if (probeParameterVersion(text) != 1) {
        problem = "no \"#VERSION: 1\" line";
    } else {
        // The copy needs the scene, the icon parts and the present rows before the text is parsed
        // into it, since a new operator has none of them.
        copy->scene = op.scene;
        copy->iconParts = op.iconParts;
        copy->verbose = op.verbose;
        copy->frameRate = op.frameRate;
        copyParameterRows(op, *copy);
        // Both end frames count: a range of 1 to 100 gives 100. The range is the one the copy
        // starts with, as the file's text has not been parsed yet.
        copy->tableFrameCount = copy->endFrame - copy->startFrame + 1;
        ParameterFileReport report;
        if (readParameterText(*copy, text, tags, &report) != 0) {
            problem = "its icon shapes do not match their counts or hold no coordinates";
        } else {
            // An empty string means the file is complete; otherwise it is the reason that
            // cannotRead shows after the general line.
            problem = incompleteParameterFile(*copy, report);
            if (!problem.empty()) {
                status(op, "Sorry Corrupted File!  \n");
            }
        }
    }
    if (!problem.empty()) {
        cannotRead(op, "Can't read parameters file \n", path, problem.c_str());
        return false;
    }
    // Limits are applied to the copy, before the takeover, so the operator receives the values
    // already clamped.
    clampExplosionSettings(*copy);
    for (int k = 0; k < kExplosionKinds; ++k) {
        clampKindParameters(*copy, k);
    }
    copyParameterRows(*copy, op);
    return true;
}

// ---- Callbacks ----

int onFilesOk(SAA_Dialog dialog, int /*item*/, void* data) {
    auto* inst = static_cast<EruptaInstance*>(data);
    if (inst == nullptr) {
        return SAA_FAILURE;
    }
    inst->op.filesConfirmed = 1;
    // These are the three callbacks filesSetup registered; a new one added there needs its removal
    // here.
    SAA_dialogitemRemoveCallback(dialog, SAA_ITEM_OK);
    SAA_dialogitemRemoveCallback(dialog, kItemLoad);
    SAA_dialogitemRemoveCallback(dialog, kItemSave);
    return SAA_SUCCESS;
}

// Failures are told on the status line and still return SAA_SUCCESS. The parameter file goes
// first, and if it cannot be written the curve file and the picture are not attempted.
int filesSave(SAA_Dialog dialog, EruptaInstance& inst) {
    CExplosionOperator& op = inst.op;
    const bool parameters = stateOn(dialog, kItemParameters);
    const bool curves = stateOn(dialog, kItemCurves);
    if ((parameters || curves) && !readParameterName(dialog, op, false)) {
        return SAA_SUCCESS;
    }
    if (parameters) {
        {
            // The inner block limits the gate's lifetime to this evaluation. The icon is evaluated
            // at the start frame before its translation is read, so CENTER holds the position at
            // that frame and not at the one the scene happens to show.
            ExplosionGateClosed gate;
            SAA_Time t = 0;
            SAA_frame2Seconds(&op.scene, op.startFrame, &t);
            SAA_updatelistEvalElement(&op.scene, &op.iconElement, t);
            SAA_modelGetTranslation(&op.scene, &op.iconElement, 1, &op.CENTER[0], &op.CENTER[1],
                                    &op.CENTER[2]);
        }
        try {
            collectIconShapes(op);
        } catch (const std::bad_alloc&) {
            // An allocation failure can come halfway through the shapes, so both lists are emptied
            // together rather than left with a partial set, and nothing is written.
            op.shapeVertices.clear();
            op.SHAPE_FRAME.clear();
            SAA_statusBarSet("Can't allocate memory", SAA_STATUS_ERROR);
            return SAA_SUCCESS;
        }
        findShaderCurves(op);
        readForceControlCurves(op);
        if (op.shaderLink == SHADER_LINK_OWN) {
            readExplosionShaderValues(op);
        }
        readForceControlValues(op);
        // NB_VERTICES is set by collectIconShapes, so the tags can only be sized after it. There
        // is one tag per vertex, all 0 until the host fills them; a part without vertices skips
        // the host call.
        std::vector<int16_t> tags(static_cast<size_t>(std::max(op.NB_VERTICES, 0)), 0);
        if (!tags.empty()) {
            SAA_modelGetVerticesTagged(&op.scene, &emittingPart(op), op.NB_VERTICES, tags.data());
        }
        if (writeParameterFile(op, tags) != 0) {
            status(op, "Can't write parameters file \n");
            return SAA_SUCCESS;
        }
        status(op, "Zerith Tools parameters file successfully written\n");
    }
    if (curves) {
        // Saving the parameters has already looked the curves up; the search is needed only when
        // the curve file is saved alone.
        if (!parameters) {
            findShaderCurves(op);
            readForceControlCurves(op);
        }
        if (writeCurveFile(op) != 0) {
            status(op, "Can't write fcurves file \n");
            return SAA_SUCCESS;
        }
        status(op, "Zerith Tools fcurve file successfully written\n");
    }
    // The picture goes with either file and is reached only when every selected file was written.
    if (parameters || curves) {
        writeExplosionIconPicture(op);
    }
    return SAA_SUCCESS;
}

// The parameter file is handled before the curve file, and a failed parameter load ends the whole
// LOAD, so no curves are read on top of settings that were refused.
int filesLoad(SAA_Dialog dialog, EruptaInstance& inst) {
    CExplosionOperator& op = inst.op;
    if (!readParameterName(dialog, op, true)) {
        return SAA_SUCCESS;
    }
    if (stateOn(dialog, kItemParameters)) {
        std::vector<int16_t> tags;
        if (!loadParameterFile(op, tags)) {
            return SAA_SUCCESS;
        }
        status(op, "Zerith Tools parameters file successfully read\n");
        // Must follow loadParameterFile, which supplies both the shapes held in the operator and
        // the tags passed along here.
        rebuildIconShapes(op, tags);
        op.loadedFromFile = 1;
        // The frames on disk are those of the values before; the main dialog's OK sees no
        // change, since its items are refreshed from what was read.
        op.recomputeRequest = 1;
        // Mirrors SAVE: the shader values are written back only when the link is SHADER_LINK_OWN,
        // while the force control values are applied in either case.
        if (op.shaderLink == SHADER_LINK_OWN) {
            writeExplosionShaderValues(op);
        }
        applyForceControlValues(op);
        op.fileImageLoaded = 1;
    }
    // The check box is remembered in the operator. While curvesPending is set the curves are not
    // read here, but loadCurveFile stays 1, so the request is not lost.
    op.loadCurveFile = stateOn(dialog, kItemCurves) ? 1 : 0;
    if (!op.loadCurveFile || op.curvesPending) {
        return SAA_SUCCESS;
    }
    return readExplosionCurveFile(op);
}

// The lambda captures only the dialog; the item number is not needed, because this callback is
// registered for SAVE alone.
int onFilesSave(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<EruptaInstance>(
        data, [dialog](EruptaInstance& inst) -> int { return filesSave(dialog, inst); });
}

int onFilesLoad(SAA_Dialog dialog, int /*item*/, void* data) {
    return zrGuardCallback<EruptaInstance>(
        data, [dialog](EruptaInstance& inst) -> int { return filesLoad(dialog, inst); });
}

SAA_Status filesSetup(SAA_CustomContext ctx) {
    EruptaInstance* inst = fetchEruptaDialogInstance(ctx, "Files");
    // fetchEruptaDialogInstance has already told the artist that the dialog cannot open, so
    // nothing is added here.
    if (inst == nullptr) {
        return SAA_FAILURE;
    }
    CExplosionOperator& op = inst->op;
    SAA_dialogitemAddCallback(ctx, SAA_ITEM_OK, onFilesOk, inst);
    SAA_dialogitemAddCallback(ctx, kItemLoad, onFilesLoad, inst);
    SAA_dialogitemAddCallback(ctx, kItemSave, onFilesSave, inst);
    SAA_dialogitemSetStringValue(ctx, kItemFrameBase, 0, op.frameBase);
    SAA_dialogitemSetStringValue(ctx, kItemShaderFile, 0, op.shaderFileName);
    // Finds the part after the last slash or backslash: "/tmp/a/boom" is shown as "boom". If the
    // artist leaves it unchanged, resolveParameterName puts it back in the same folder, since the
    // stored name still holds the full path.
    const char* name = op.parameterFileName;
    for (const char* p = op.parameterFileName; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    SAA_dialogitemSetStringValue(ctx, kItemParameterName, 0, name);
    // SAVE only once the scene's curves are brought to the scales typed in the main dialog.
    const bool current = op.curvesPending == 0 && op.OLDLSCALE == op.fileImage.LSCALE &&
                         op.OLDTSCALE == op.fileImage.TSCALE &&
                         op.OLDSTARTFRAME == op.fileImage.startFrame;
    // One difference is enough to disable SAVE, for example a start frame of 1 in OLDSTARTFRAME
    // against 5 in fileImage. LOAD has no such condition here; filesLoad checks curvesPending
    // itself.
    SAA_dialogitemSetEnabledState(ctx, kItemSave, current ? SAA_TRUE : SAA_FALSE);
    return SAA_SUCCESS;
}

}  // namespace

bool resolveParameterName(const CExplosionOperator& op, const char* name, char* out) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    if (std::strchr(name, '/') || std::strchr(name, '\\')) {
        const size_t n = std::strlen(name);
        // The terminator needs a byte too, so the longest name accepted has kExplosionPathSize - 1
        // characters.
        if (n >= kExplosionPathSize) {
            return false;
        }
        std::memcpy(out, name, n + 1);
        return true;
    }
    // A bare name sits beside the stored parameter file, not in the host's working folder.
    std::string folder = op.parameterFileName;
    // Keeps the separator with the folder: for "/tmp/a/old" the cut is at 6 and the first 7
    // characters, "/tmp/a/", remain. A stored name without a separator gives an empty folder.
    const size_t cut = folder.find_last_of("/\\");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    return explosionJoinPath(out, kExplosionPathSize, folder.c_str(), name);
}

// Replaces whatever the lists held. On return shapeVertices and SHAPE_FRAME have the same length,
// which is also NB_SHAPE; when the shape curve or its keys cannot be had, both are empty and
// NB_SHAPE is 0.
void collectIconShapes(CExplosionOperator& op) {
    const SAA_Elem part = emittingPart(op);
    int shapes = 0;
    SAA_modelGetNbShapes(&op.scene, &part, &shapes);
    SAA_modelGetScaling(&op.scene, &part, 1, &op.SCALING[0], &op.SCALING[1], &op.SCALING[2]);
    int n = 0;
    SAA_modelGetNbVertices(&op.scene, &part, &n);
    op.NB_VERTICES = std::max(n, 0);
    op.shapeVertices.clear();
    op.SHAPE_FRAME.clear();
    std::vector<SAA_DVector> v(static_cast<size_t>(op.NB_VERTICES), SAA_DVector{0, 0, 0, 0});
    // A part without shapes is stored as a single shape made of its plain vertices, so the file
    // still carries its geometry.
    if (shapes <= 0) {
        if (n > 0) {
            SAA_modelGetVertices(&op.scene, &part, 2, 0, n, v.data());
        }
        op.shapeVertices.push_back(v);
        op.SHAPE_FRAME.push_back(op.startFrame);
        op.NB_SHAPE = 1;
        return;
    }
    SAA_Elem curve = zrNoElement();
    int keys = 0;
    if (SAA_modelGetShapeFcurve(&op.scene, &part, &curve) != SAA_SUCCESS ||
        SAA_fcurveGetNbKeys(&op.scene, &curve, &keys) != SAA_SUCCESS || keys <= 0) {
        op.NB_SHAPE = 0;
        return;
    }
    std::vector<SAA_FcurveKey> k(static_cast<size_t>(keys));
    std::vector<SAA_Time> times(static_cast<size_t>(keys), 0);
    if (SAA_fcurveGetKeys(&op.scene, &curve, keys, k.data()) != SAA_SUCCESS ||
        SAA_fcurveKeysGetTimes(&op.scene, &curve, keys, k.data(), times.data()) != SAA_SUCCESS) {
        op.NB_SHAPE = 0;
        return;
    }
    // One entry is made per key of the shape curve, not per shape: keys at frames 1, 10 and 25
    // give three vertex sets and SHAPE_FRAME 1, 10, 25. The part has to be evaluated at the key's
    // time before its vertices are read, or each entry would hold the same pose.
    for (SAA_Time t : times) {
        {
            ExplosionGateClosed gate;
            SAA_updatelistEvalElement(&op.scene, &part, t);
        }
        int frame = 0;
        SAA_seconds2Frame(&op.scene, t, &frame);
        if (n > 0) {
            SAA_modelGetVertices(&op.scene, &part, 2, 0, n, v.data());
        }
        // Pushed even when the part has no vertices, so that each frame keeps its matching entry.
        op.shapeVertices.push_back(v);
        op.SHAPE_FRAME.push_back(frame);
    }
    op.NB_SHAPE = static_cast<int32_t>(op.shapeVertices.size());
}

bool rebuildIconShapes(CExplosionOperator& op, const std::vector<int16_t>& tags) {
    const SAA_Elem part = emittingPart(op);
    int n = 0;
    SAA_modelGetNbVertices(&op.scene, &part, &n);
    // The file's shapes must fit the part: the host would be asked to write past its vertices.
    if (op.NB_VERTICES != n) {
        status(op, "Sorry Corrupted File!  \n");
        op.shapeVertices.clear();
        op.SHAPE_FRAME.clear();
        op.NB_SHAPE = 0;
        return false;
    }
    // Reached only when the vertex count matches. The tags must hold n entries, because the host
    // is given n together with the bare pointer.
    if (!tags.empty()) {
        SAA_modelSetVerticesTagged(&op.scene, &part, n, tags.data());
    }
    int shapes = 0;
    SAA_Elem curve = zrNoElement();
    if (SAA_modelGetNbShapes(&op.scene, &part, &shapes) == SAA_SUCCESS && shapes > 0 &&
        SAA_modelGetShapeFcurve(&op.scene, &part, &curve) == SAA_SUCCESS) {
        // Removes from the highest index down, so the indexes still to be removed do not shift: 3
        // shapes go as 2, 1, 0.
        for (int i = shapes - 1; i >= 0; --i) {
            SAA_modelRemoveShape(&op.scene, &part, i);
        }
    }
    // Stops at the shorter of the two lists, so each shape used has a frame. Every entry must hold
    // n vertices, as n is passed with its data pointer.
    for (size_t k = 0; k < op.shapeVertices.size() && k < op.SHAPE_FRAME.size(); ++k) {
        ExplosionGateClosed gate;
        SAA_Time t = 0;
        SAA_frame2Seconds(&op.scene, op.SHAPE_FRAME[k], &t);
        // The part is brought to the shape's own time before the shape is added there and its
        // vertices are set.
        SAA_updatelistEvalElement(&op.scene, &part, t);
        const std::vector<SAA_DVector>& v = op.shapeVertices[k];
        SAA_modelAddShape(&op.scene, &part, t, n, v.data());
        SAA_modelSetVertices(&op.scene, &part, 0, n, v.data());
        SAA_updatelistClear(&op.scene);
    }
    SAA_modelSetTranslation(&op.scene, &part, 1, 1, 1, op.CENTER[0], op.CENTER[1], op.CENTER[2]);
    SAA_modelSetRotation(&op.scene, &part, 1, 1, 1, op.ROTATION[0], op.ROTATION[1], op.ROTATION[2]);
    SAA_modelSetScaling(&op.scene, &part, 1, 1, 1, op.SCALING[0], op.SCALING[1], op.SCALING[2]);
    // The lists and their count are reset together; the next SAVE of parameters collects them
    // afresh from the scene.
    op.shapeVertices.clear();
    op.SHAPE_FRAME.clear();
    op.NB_SHAPE = 0;
    return true;
}

int readExplosionCurveFile(CExplosionOperator& op, bool* read) {
    if (read != nullptr) {
        *read = false;
    }
    // The scene's curves must be found before the file can be read into them. A failed search
    // returns its status unchanged and leaves read at false.
    const int found = findShaderCurves(op);
    if (found != 0) {
        return found;
    }
    readForceControlCurves(op);
    zrClearFileError();
    if (readCurveFile(op) != 0) {
        status(op, "Can't read fcurves file \n");
        explosionFileErrorStatus();
        // The failure has been reported, so the status is success all the same; a caller that must
        // know whether the curves changed has to pass read.
        return SAA_SUCCESS;
    }
    status(op, "Zerith Tools fcurves file successfully read\n");
    op.recomputeRequest = 1;
    if (read != nullptr) {
        *read = true;
    }
    return SAA_SUCCESS;
}

// Exported entry point for the dialog's setup; the work is done by filesSetup, which zrGuarded
// takes as a template argument.
ZR_EXPORT SAA_Status FilesSetup(SAA_CustomContext ctx) {
    return zrGuarded<filesSetup>(ctx);
}

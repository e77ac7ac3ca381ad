/*
 * Holds the particle system's settings and moves them between the operator, the stored ZR_KS_DATA
 * block and the viewer. Saving packs the members into a record and encodes it; reading decodes a
 * block over the present settings and copies the result back. A snapshot serves as the baseline
 * for telling whether a change calls for a new display, a reload or a new simulation, so it has to
 * be taken before the settings are edited. The limits are a separate check that reading does not
 * make.
 */
#include "particles/zr_sparks_operator.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/zr_dialog_item.h"
#include "framework/zr_user_data.h"
#include "particles/zr_sparks_limits.h"
#include "particles/zr_sparks_messages.h"

namespace {

constexpr const char* kReadDataMessage = "Can't allocate memory and read user data";
constexpr const char* kAllocationMessage = "Allocation Problem in User Data";
constexpr const char* kShaderFileMessage = "Cannot set filename in shader!";
constexpr int kFrameShaderKind = 21;

// out must have room for kZRMaxPath characters. A longer path is cut to kZRMaxPath - 1 bytes, so
// the closing zero always fits.
void copyPath(char* out, const std::string& path) {
    const size_t n = path.size() < kZRMaxPath - 1 ? path.size() : kZRMaxPath - 1;
    std::memcpy(out, path.data(), n);
    out[n] = '\0';
}

}  // namespace

CSparksOperator::CSparksOperator() : CSimulationOperator(kSparksConfig) {
    copyPath(outputPath, "./Sparks");
    // Gives the snapshot the same default path, so pathChanged is false until one of the two
    // changes.
    snapshot.outputPath = outputPath;
}

CSparksOperator::~CSparksOperator() {
    // Sources go before types, and deleting the types also clears the particles, so neither is
    // left pointing at a type that is gone.
    deleteSources(*this);
    deleteParticleTypes(*this);
    deleteObstacles();
    sparkForces.clear();
}

void CSparksOperator::updateSparksItemStates(SAA_Dialog dialog) {
    // An item the host leaves disabled is one the artist cannot set, and the OK keeps its
    // value: said.
    CDialogLayout layout(dialog);
    for (int item : {kSparksItemNegateOffsets, kSparksItemDisplayScale, kSparksItemKeepInRender}) {
        layout.enable(item, triangleDisplay != 0);
    }
    layout.report(*this);
}

// keepDisplayInRender is not copied, so neither change test notices it.
void CSparksOperator::takeSnapshot() {
    snapshot.startFrame = startFrame;
    snapshot.endFrame = endFrame;
    snapshot.alphaThreshold = alphaThreshold;
    snapshot.particleStep = particleStep;
    snapshot.triangleDisplay = triangleDisplay;
    snapshot.negateTriangleOffsets = negateTriangleOffsets;
    snapshot.displayScale = displayScale;
    snapshot.writeWhileComputing = writeWhileComputing;
    snapshot.outputPath = outputPath;
    snapshot.substeps = substeps;
    snapshot.collisionIterations = collisionIterations;
    snapshot.collisionValue = collisionValue;
    snapshot.emissionPercentage = emissionPercentage;
}

bool CSparksOperator::pathChanged() const {
    return snapshot.outputPath != outputPath;
}

bool CSparksOperator::displaySettingsChanged(bool& reload) const {
    reload = false;
    // These two are tested first because they alone ask for a reload: particleStep going from 1 to
    // 2 gives true with reload set, displayScale going from 1 to 2 gives true with reload false.
    if (alphaThreshold != snapshot.alphaThreshold || particleStep != snapshot.particleStep) {
        reload = true;
        return true;
    }
    return triangleDisplay != snapshot.triangleDisplay ||
           negateTriangleOffsets != snapshot.negateTriangleOffsets ||
           displayScale != snapshot.displayScale;
}

bool CSparksOperator::simulationSettingsChanged() const {
    // Switching the writing off changes nothing already written.
    if (writeWhileComputing && !snapshot.writeWhileComputing) {
        return true;
    }
    return startFrame != snapshot.startFrame || endFrame != snapshot.endFrame || pathChanged() ||
           substeps != snapshot.substeps || collisionIterations != snapshot.collisionIterations ||
           collisionValue != snapshot.collisionValue ||
           emissionPercentage != snapshot.emissionPercentage;
}

// The counterpart of applySettingsRecord: a setting added to one and not the other would be lost
// on save or on load.
SparksDataRecord CSparksOperator::settingsRecord() const {
    SparksDataRecord r;
    r.version = kSparksDataVersion;
    r.outputPath = outputPath;
    r.startFrame = startFrame;
    r.endFrame = endFrame;
    r.substeps = substeps;
    r.collisionIterations = collisionIterations;
    r.collisionValue = collisionValue;
    r.emissionPercentage = emissionPercentage;
    r.writeWhileComputing = writeWhileComputing;
    r.particleStep = particleStep;
    r.alphaThreshold = alphaThreshold;
    r.triangleDisplay = triangleDisplay;
    r.negateTriangleOffsets = negateTriangleOffsets;
    r.displayScale = displayScale;
    r.keepDisplayInRender = keepDisplayInRender;
    return r;
}

void CSparksOperator::applySettingsRecord(const SparksDataRecord& r) {
    copyPath(outputPath, r.outputPath);
    startFrame = r.startFrame;
    endFrame = r.endFrame;
    // Old or damaged records are held to the dialog's own limits.
    substeps = r.substeps < 1 ? 1 : r.substeps;
    collisionIterations = r.collisionIterations;
    collisionValue = r.collisionValue;
    emissionPercentage = r.emissionPercentage;
    writeWhileComputing = r.writeWhileComputing;
    // Raised like substeps: a stored 0 or -3 becomes 1. The upper limit of substeps is left to
    // checkSettingsLimits.
    particleStep = r.particleStep < 1 ? 1 : r.particleStep;
    alphaThreshold = r.alphaThreshold;
    triangleDisplay = r.triangleDisplay;
    negateTriangleOffsets = r.negateTriangleOffsets;
    displayScale = r.displayScale;
    keepDisplayInRender = r.keepDisplayInRender;
}

bool CSparksOperator::writeSparksData() {
    std::vector<uint8_t> block;
    try {
        // Written in this machine's byte order; readSparksData hands the decoder an order chosen
        // by the foreign flag.
        block = encodeSparksData(settingsRecord(), kZRNativeOrder);
    } catch (const std::bad_alloc&) {
        showStatus(kAllocationMessage, SAA_STATUS_INFO);
        return false;
    }
    // Settings the host did not take are not saved, and the save must say so.
    return storeUserData(scene, icon, ZR_KS_DATA, block) == SAA_SUCCESS;
}

bool CSparksOperator::readSparksData() {
    bool foreign = false;
    std::vector<uint8_t> block;
    // An empty block counts as a failed read, and the settings then stay untouched.
    if (!getUserDataBlob(scene, icon, foreign, block, ZR_KS_DATA) || block.empty()) {
        showStatus(kReadDataMessage, SAA_STATUS_ERROR);
        return false;
    }
    // Starts from the present settings, so a field the decoder leaves alone keeps its value.
    SparksDataRecord record = settingsRecord();
    decodeSparksData(block.data(), block.size(), zrBlockOrder(foreign), kZRMaxPath, record);
    applySettingsRecord(record);
    return true;
}

bool CSparksOperator::setFrameFileInShader() {
    int count = 0;
    if (SAA_modelGetNbChildren(&scene, &icon, &count) != SAA_SUCCESS || count <= 0) {
        return false;
    }
    std::vector<SAA_Elem> children(static_cast<size_t>(count));
    if (SAA_modelGetChildren(&scene, &icon, count, children.data()) != SAA_SUCCESS) {
        return false;
    }
    // The default path ./Sparks gives ./Sparks.1.zrp.
    const std::string frameFile = std::string(outputPath) + ".1.zrp";
    for (const SAA_Elem& child : children) {
        SAA_RelHandle handle = 0;
        int materials = 0;
        // The handle filled in here is passed to the read below, so the two calls belong together.
        // That read has room for one material, hence the demand for exactly one.
        if (SAA_relationGetNbElementsExtended(&scene, &child, SAA_REL_MATERIAL, 0, 0, &handle,
                                              &materials) != SAA_SUCCESS ||
            materials != 1) {
            continue;
        }
        SAA_Elem material;
        if (SAA_relationGetElementsExtended(&scene, &child, SAA_REL_MATERIAL, 0, 0, handle, 1,
                                            &material) != SAA_SUCCESS) {
            continue;
        }
        int shaders = 0;
        SAA_Elem shader;
        // The order matters: the shader is fetched only once the count is known to be exactly 1,
        // as the variable holds a single element.
        if (SAA_elementMRShaderGetNb(&scene, &material, kFrameShaderKind, &shaders) !=
                SAA_SUCCESS ||
            shaders != 1 ||
            SAA_elementMRShaderGet(&scene, &material, kFrameShaderKind, 1, &shader) !=
                SAA_SUCCESS) {
            continue;
        }
        SAA_CusvalList values = 0;
        if (SAA_elementGetCustomValueList(&scene, &shader, &values) != SAA_SUCCESS ||
            SAA_cusvalSetStringValue(&scene, values, "filename", frameFile.c_str()) !=
                SAA_SUCCESS) {
            showStatus(kShaderFileMessage, SAA_STATUS_WARNING);
            return true;
        }
    }
    return false;
}

bool CSparksOperator::configureViewer() {
    const int flags = kViewerColours | kViewerSizes | kViewerResetTransforms |
                      (negateTriangleOffsets ? kViewerFlipSize : 0);
    return viewer.configure(scene, 1, particleStep, alphaThreshold,
                            triangleDisplay ? kViewerTriangles : kViewerPoints, flags,
                            displayScale);
}

bool CSparksOperator::openViewer() {
    return viewer.open("", kViewerSourceCustom, startFrame, endFrame, 1);
}

bool CSparksOperator::checkSettingsLimits() {
    // Replaced at each check, so a corrected setting clears the old text; an empty text means
    // within the limits.
    limitsBreach = sparksLimitBreach(startFrame, endFrame, substeps, collisionIterations);
    if (!limitsBreach.empty()) {
        showStatus(limitsBreach.c_str(), SAA_STATUS_ERROR);
    }
    return limitsBreach.empty();
}

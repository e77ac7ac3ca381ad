#include "viewers/instancing_viewer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "framework/zr_context.h"

namespace {

bool ok(SAA_Status s) {
    return s == SAA_SUCCESS;
}

// Mode arguments of the transform setters: global channels.
constexpr int kSetMode = SAA_GLOBAL;
constexpr int kSetFlag1 = 0;
constexpr int kSetFlag2 = 1;

}  // namespace

CInstancingViewer::CInstancingViewer() : copyNull_(zrNoElement()), templateModel_(zrNoElement()) {}

bool CInstancingViewer::dropCopies() {
    if (zrNamesElement(copyNull_)) {
        if (!ok(SAA_modelDestroyBranch(&scene_, &copyNull_))) {
            return false;
        }
    }
    const bool hadCopies = !copies_.empty();
    copyNull_ = zrNoElement();
    copies_.clear();
    shownCopies_ = 0;
    // Whatever showed the frame is gone: the next show must build it again, cached or not.
    if (hadCopies) {
        shownIndex_ = kViewerNoIndex;
    }
    return true;
}

bool CInstancingViewer::deleteChildren(bool alsoRoot) {
    templateModel_ = zrNoElement();
    if (!dropCopies()) {
        return false;
    }
    return CZRPViewer::deleteChildren(alsoRoot);
}

bool CInstancingViewer::attachRoot(const SAA_Elem& root) {
    root_ = root;
    int n = 0;
    if (!ok(SAA_modelGetNbChildren(&scene_, &root_, &n))) {
        return false;
    }
    if (n > 0) {
        std::vector<SAA_Elem> kids(static_cast<size_t>(n));
        if (!ok(SAA_modelGetChildren(&scene_, &root_, n, kids.data()))) {
            return false;
        }
        for (const SAA_Elem& k : kids) {
            if (!ok(SAA_modelDestroyBranch(&scene_, &k))) {
                return false;
            }
        }
    }
    // The old copy null went with the children.
    children_.clear();
    copies_.clear();
    copyNull_ = zrNoElement();
    templateModel_ = zrNoElement();
    shownCopies_ = 0;
    return true;
}

bool CInstancingViewer::refreshTemplate() {
    const SAA_Elem remembered = templateModel_;
    SAA_Elem parent = zrNoElement();
    // A top-level root has no parent: the host answers with a failure and a none record.
    if (!zrNamesElement(root_) || !ok(SAA_modelGetParent(&scene_, &root_, &parent)) ||
        !zrNamesElement(parent)) {
        templateModel_ = zrNoElement();
        dropCopies();
        return false;
    }
    templateModel_ = parent;
    if (zrNamesElement(remembered) && zrNamesElement(copyNull_)) {
        SAA_Boolean equal = SAA_FALSE;
        if (!ok(SAA_elementIsEqual(&scene_, &remembered, &parent, &equal))) {
            templateModel_ = remembered;
            return false;
        }
        if (equal) {
            return true;
        }
    }
    if (!dropCopies()) {
        templateModel_ = zrNoElement();
        return false;
    }
    shownIndex_ = kViewerNoIndex;
    SAA_Elem holder = zrNoElement();
    if (!ok(SAA_nullCreate(&scene_, &holder))) {
        templateModel_ = zrNoElement();
        return false;
    }
    if (!ok(SAA_modelSetParent(&scene_, &holder, &root_))) {
        // Outside the root nothing would ever remove it.
        SAA_elementDestroy(&scene_, &holder);
        templateModel_ = zrNoElement();
        return false;
    }
    copyNull_ = holder;
    // The copies take the particles over: the meshes must not go on showing an older frame.
    clearChildMeshes();
    return true;
}

bool CInstancingViewer::ensureCopies(int count) {
    if (count <= 0 || copies_.size() >= static_cast<size_t>(count)) {
        return true;
    }
    if (!zrNamesElement(templateModel_) || !zrNamesElement(copyNull_)) {
        return false;
    }
    copies_.reserve(static_cast<size_t>(count));
    if (!ok(SAA_copyFlagSet(kViewerCopyFlags))) {
        return false;
    }
    // A copy is kept only once it sits under the copy null, so that the list never names an
    // element that is not one of its copies.
    while (copies_.size() < static_cast<size_t>(count)) {
        SAA_Elem copy = zrNoElement();
        if (!ok(SAA_elementCopy(&scene_, &templateModel_, &copy))) {
            return false;
        }
        SAA_Elem parent = zrNoElement();
        const bool placed = (!ok(SAA_modelGetParent(&scene_, &copy, &parent)) ||
                             !zrNamesElement(parent) || ok(SAA_modelCutParent(&scene_, &copy))) &&
                            ok(SAA_modelSetParent(&scene_, &copy, &copyNull_));
        if (!placed) {
            SAA_elementDestroy(&scene_, &copy);
            return false;
        }
        copies_.push_back(copy);
    }
    return true;
}

bool CInstancingViewer::updateMeshes(int frameIndex) {
    if (!(flags_ & (kViewerColours | kViewerIds)) || !refreshTemplate()) {
        return CZRPViewer::updateMeshes(frameIndex);
    }
    if (suspended_) {
        return true;
    }
    if (cacheFrames_ && frameIndex == shownIndex_) {
        return true;
    }
    shownIndex_ = frameIndex;

    // One copy per display vertex; the placeholder of each object takes one too.
    int64_t needed = 0;
    for (const ViewerObject& o : objects_) {
        const ViewerFrameData* d = o.find(frameIndex);
        if (d && d->count > 0) {
            needed += d->count;
        }
    }
    const int want = static_cast<int>(std::min<int64_t>(needed, INT_MAX));
    if (copies_.size() < static_cast<size_t>(want)) {
        ensureCopies(want);  // too few copies show as many particles as there are copies
    }
    const size_t shown = std::min(static_cast<size_t>(want), copies_.size());
    for (size_t k = 0; k < copies_.size(); ++k) {
        if (!ok(SAA_modelSetNodeVisibility(&scene_, &copies_[k],
                                           k < shown ? SAA_TRUE : SAA_FALSE))) {
            shownIndex_ = kViewerNoIndex;
            return false;
        }
    }
    shownCopies_ = static_cast<int>(shown);

    const bool scaled = (flags_ & kViewerSizes) != 0;
    size_t k = 0;
    for (const ViewerObject& o : objects_) {
        const ViewerFrameData* d = o.find(frameIndex);
        if (!d || d->count <= 0) {
            continue;
        }
        for (int i = 0; i < d->count && k < shown; ++i, ++k) {
            const SAA_DVector& p = d->vertexArray[static_cast<size_t>(i)];
            if (!ok(SAA_modelSetTranslation(&scene_, &copies_[k], kSetMode, kSetFlag1, kSetFlag2,
                                            static_cast<float>(p.x), static_cast<float>(p.y),
                                            static_cast<float>(p.z)))) {
                shownIndex_ = kViewerNoIndex;
                return false;
            }
            if (scaled) {
                const float size = static_cast<size_t>(i) < d->sizes.size() ? d->sizes[i] : 0.0f;
                const float s = size_ * size;
                if (!ok(SAA_modelSetScaling(&scene_, &copies_[k], kSetMode, kSetFlag1, kSetFlag2, s,
                                            s, s))) {
                    shownIndex_ = kViewerNoIndex;
                    return false;
                }
            }
        }
    }
    return true;
}

bool CInstancingViewer::resumeDisplay() {
    bool done = resume();
    // Showing the branch shows every node in it, the copies a rebuild hid among them.
    for (size_t k = static_cast<size_t>(shownCopies_); k < copies_.size(); ++k) {
        done = ok(SAA_modelSetNodeVisibility(&scene_, &copies_[k], SAA_FALSE)) && done;
    }
    return done;
}

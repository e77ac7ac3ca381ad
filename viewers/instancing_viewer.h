// A frame viewer that can show every displayed particle as a copy of a template model: the
// model the artist makes the parent of the viewer's root null "ZRPViewerMain". The copies sit
// under one null below the root; without a template the framework's meshes show the particles.
#pragma once

#include <vector>

#include "framework/zr_viewer.h"
#include "saa.h"

// Copy flags handed to the host before the template is copied.
constexpr int kViewerCopyFlags = 0x1816B4;

class CInstancingViewer : public CZRPViewer {
public:
    // No template, no copy null, no copies.
    CInstancingViewer();
    ~CInstancingViewer() override = default;

    // Drops the template and destroys the copy null with every copy, then the base's children
    // (and the root when asked).
    bool deleteChildren(bool alsoRoot) override;
    // Takes the root null of a loaded scene and destroys everything below it: the display is
    // built anew at the next show.
    bool attachRoot(const SAA_Elem& root) override;
    // With a template, places one copy per display vertex (placeholders included) and hides
    // the rest; otherwise the base's meshes.
    bool updateMeshes(int frameIndex) override;

    // Makes copies of the template under the copy null until there are count; copies made
    // before a failure stay and are used.
    bool ensureCopies(int count);
    // Reads the root's parent as the template. True when there is one and its copy null
    // exists; a template that went or changed takes the copy null and its copies with it.
    bool refreshTemplate();
    // Shows the display again after suspend, with the copies a rebuild hid still hidden.
    bool resumeDisplay();

    const std::vector<SAA_Elem>& copies() const { return copies_; }
    const SAA_Elem& copyNull() const { return copyNull_; }
    const SAA_Elem& templateModel() const { return templateModel_; }
    // Copies the last placement showed.
    int shownCopies() const { return shownCopies_; }

private:
    // Destroys the copy null's branch and forgets the copies; false when the host refuses.
    bool dropCopies();

    std::vector<SAA_Elem> copies_;
    SAA_Elem copyNull_;
    SAA_Elem templateModel_;
    int shownCopies_ = 0;
};

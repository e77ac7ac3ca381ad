// The plug-in context every operator instance derives from, and lists of host elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "saa.h"

// Version text the scene interface is started with.
constexpr const char* kZRSdkVersion = "SDKv1.82.0";

// Host model type selected by each bit of a model-type mask (host type 3 has no bit).
constexpr int kZRModelTypeCount = 10;
constexpr int kZRModelTypeTable[kZRModelTypeCount] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10};

// Whether some set bit of typeMask selects the host model type; a mask of 0 selects nothing.
bool zrMaskSelectsModelType(int typeMask, int modelType);

// An element record that names no element.
SAA_Elem zrNoElement();
inline bool zrNamesElement(const SAA_Elem& e) {
    return e.w[SAA_ELEM_ID_WORD] != SAA_ELEM_NONE_ID;
}

// Base of every operator instance: binds the instance to its custom context and routes
// status messages through one switch that is off while the host renders.
class CZRContext {
public:
    // Quiet off, icon naming no element, dialogMode 0; the scene is zero until init.
    CZRContext();
    // Holds only plain copies of host records; instances are deleted through this base. The
    // instance leaves the library's registry of bound instances.
    virtual ~CZRContext();
    CZRContext(const CZRContext&) = default;
    CZRContext& operator=(const CZRContext&) = default;

    // Starts the scene interface, copies the current scene, reads the icon when withIcon and
    // registers this object as the context's instance data; false at the first host failure.
    bool init(SAA_CustomContext context, bool withIcon);
    // The host's status for the message, or 0 without any host call while quiet.
    int showStatus(const char* message, int level);
    // Set at render begin and cleared at render end.
    void setQuiet(bool flag) { quiet = flag ? 1 : 0; }
    bool isQuiet() const { return quiet != 0; }

    uint8_t quiet;
    SAA_Scene scene;
    // The operator's own element, carrier of its user data and mailbox.
    SAA_Elem icon;
    // How the dialog was last opened: 1 by setup, 2 by edit, 0 after init and confirmation.
    int dialogMode;
};

// The instance of this library that init bound to the context and that is not deleted yet,
// or null. The host's instance data is the usual way back to it; this registry does without
// the host, so that cleanup frees what setup or init made even when the host refuses.
CZRContext* zrBoundInstance(SAA_CustomContext context);

// The context's instance for cleanup: the host's instance data, else the bound instance.
template <class T>
T* zrCleanupInstance(SAA_CustomContext context) {
    void* data = nullptr;
    if (SAA_customContextGetInstanceData(context, &data) == SAA_SUCCESS && data != nullptr) {
        return static_cast<T*>(data);
    }
    return dynamic_cast<T*>(zrBoundInstance(context));
}

// Host elements in the order the host gave them, with the scene record the calls need.
class CZRElementList {
public:
    explicit CZRElementList(const SAA_Scene& scene);
    void setScene(const SAA_Scene& scene) { scene_ = scene; }
    const SAA_Scene& scene() const { return scene_; }

    // The selection; a non-zero typeMask keeps only models of the selected types. A failing
    // filter read returns false with the elements filtered so far.
    bool fromSelection(int typeMask);
    // Every model of the scene.
    bool fromSceneModels();
    // The elements related to element by any relation kind.
    bool fromRelations(const SAA_Elem& element);

    // Index of the first model of the mask whose name is equal (prefix and revision are
    // preferred but not required); -1 when none or on a host failure.
    int find(const char* prefix, const char* name, int revision, int typeMask) const;

    // Out-of-range indices are ignored.
    void erase(size_t index);
    void clear() { elements_.clear(); }
    size_t size() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    const SAA_Elem& operator[](size_t i) const { return elements_[i]; }
    SAA_Elem& operator[](size_t i) { return elements_[i]; }
    const std::vector<SAA_Elem>& elements() const { return elements_; }

private:
    std::vector<SAA_Elem> elements_;
    SAA_Scene scene_;
};

// Mode bits of matchElement.
enum ZRMatchMode { ZR_MATCH_PREFIX = 1, ZR_MATCH_NAME = 2, ZR_MATCH_REVISION = 4 };

// Compares an element's prefix, name and revision as the mode bits ask; sizes count the NUL
// (length + 1). Lengths and revision are compared before any text is read; any host failure
// gives false.
bool matchElement(const SAA_Scene& scene, const SAA_Elem& element, int prefixSize,
                  const char* prefix, int nameSize, const char* name, int revision, int mode);

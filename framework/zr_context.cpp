/*
 * Binds a context object to the host's scene, and gathers and searches lists of scene elements.
 * CZRContext::init fetches the current scene and records the object under its custom context,
 * where zrBoundInstance finds it until the destructor takes it out. Each filling method of
 * CZRElementList empties the list, asks the host for a count, sizes the list and fetches into it.
 * find then walks the list and leaves the comparison of prefix, name and revision to matchElement.
 */
#include "framework/zr_context.h"

#include <cstring>
#include <map>
#include <new>
#include <string>

// Bit n of the mask stands for entry n of kZRModelTypeTable: mask 5 accepts the types in entries 0
// and 2. Mask 0 accepts none.
bool zrMaskSelectsModelType(int typeMask, int modelType) {
    for (int bit = 0; bit < kZRModelTypeCount; ++bit) {
        if ((typeMask & (1 << bit)) != 0 && kZRModelTypeTable[bit] == modelType) {
            return true;
        }
    }
    return false;
}

SAA_Elem zrNoElement() {
    SAA_Elem e;
    std::memset(&e, 0, sizeof e);
    e.w[SAA_ELEM_ID_WORD] = SAA_ELEM_NONE_ID;
    return e;
}

namespace {

// Sizes a list for a host fetch; false when memory is short.
bool sizeFor(std::vector<SAA_Elem>& elements, int count) {
    try {
        // The count must not be negative: the cast would make it huge, and resize would throw
        // length_error, which is not caught here. Callers return early on counts below 1.
        elements.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        elements.clear();
        return false;
    }
    return true;
}

}  // namespace

// ---- CZRContext --------------------------------------------------------------------------

namespace {

// Every library links the framework statically, so each keeps its own registry.
std::map<SAA_CustomContext, CZRContext*>& boundInstances() {
    static std::map<SAA_CustomContext, CZRContext*> instances;
    return instances;
}

}  // namespace

CZRContext::CZRContext() : quiet(0), icon(zrNoElement()), dialogMode(0) {
    std::memset(&scene, 0, sizeof scene);
}

CZRContext::~CZRContext() {
    auto& all = boundInstances();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->second == this) {
            all.erase(it);
            break;
        }
    }
}

CZRContext* zrBoundInstance(SAA_CustomContext context) {
    auto& all = boundInstances();
    auto it = all.find(context);
    return it == all.end() ? nullptr : it->second;
}

bool CZRContext::init(SAA_CustomContext context, bool withIcon) {
    if (SAA_sceneInitInternal(kZRSdkVersion) != SAA_SUCCESS) {
        return false;
    }
    if (SAA_sceneGetCurrent(&scene) != SAA_SUCCESS) {
        return false;
    }
    if (withIcon) {
        // A refused read leaves the icon naming no element rather than half a record.
        SAA_Elem read = zrNoElement();
        if (SAA_customContextGetIcon(context, &read) != SAA_SUCCESS) {
            return false;
        }
        icon = read;
    }
    // Replaces an earlier instance of the same context. The entry is made before the host is told,
    // so it also stays after a refusal, until the destructor removes it.
    boundInstances()[context] = this;
    return SAA_customContextSetInstanceData(context, this) == SAA_SUCCESS;
}

int CZRContext::showStatus(const char* message, int level) {
    if (quiet != 0) {
        return 0;
    }
    return SAA_statusBarSet(message, level);
}

// ---- CZRElementList ----------------------------------------------------------------------

CZRElementList::CZRElementList(const SAA_Scene& scene) : scene_(scene) {}

bool CZRElementList::fromSelection(int typeMask) {
    elements_.clear();
    int count = 0;
    if (SAA_selectlistGetNbElements(&scene_, &count) != SAA_SUCCESS) {
        return false;
    }
    if (count < 1) {
        return true;
    }
    if (!sizeFor(elements_, count) ||
        SAA_selectlistGetElements(&scene_, count, elements_.data()) != SAA_SUCCESS) {
        elements_.clear();
        return false;
    }
    // Mask 0 means no filter here, so elements other than models stay in too.
    if (typeMask == 0) {
        return true;
    }
    size_t i = 0;
    while (i < elements_.size()) {
        int chapter = 0;
        if (SAA_elementGetChapter(&scene_, &elements_[i], &chapter) != SAA_SUCCESS) {
            // The list is not emptied on this path: it holds the kept elements followed by those
            // not yet examined, so callers must not rely on it after false.
            return false;
        }
        bool keep = false;
        if (chapter == SAA_CHAPTER_MODEL) {
            int type = 0;
            if (SAA_modelGetType(&scene_, &elements_[i], &type) != SAA_SUCCESS) {
                return false;
            }
            keep = zrMaskSelectsModelType(typeMask, type);
        }
        if (keep) {
            ++i;
        } else {
            // The next element moves into place i, so i stands still: dropping B from A, B, C at 1
            // puts C at 1 for the next pass.
            elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return true;
}

bool CZRElementList::fromSceneModels() {
    elements_.clear();
    int count = 0;
    if (SAA_sceneGetNbModels(&scene_, &count) != SAA_SUCCESS) {
        return false;
    }
    if (count < 1) {
        return true;
    }
    if (!sizeFor(elements_, count) ||
        SAA_sceneGetModels(&scene_, count, elements_.data()) != SAA_SUCCESS) {
        elements_.clear();
        return false;
    }
    return true;
}

bool CZRElementList::fromRelations(const SAA_Elem& element) {
    elements_.clear();
    int count = 0;
    SAA_RelHandle handle = 0;
    // The handle filled in by the count call is passed back by the fetch below, so the two calls
    // belong together and name the same relations.
    if (SAA_relationGetNbElementsExtended(&scene_, &element, SAA_REL_ANY, 0, 0, &handle, &count) !=
        SAA_SUCCESS) {
        return false;
    }
    if (count < 1) {
        return true;
    }
    if (!sizeFor(elements_, count) ||
        SAA_relationGetElementsExtended(&scene_, &element, SAA_REL_ANY, 0, 0, handle, count,
                                        elements_.data()) != SAA_SUCCESS) {
        elements_.clear();
        return false;
    }
    return true;
}

int CZRElementList::find(const char* prefix, const char* name, int revision, int typeMask) const {
    if (elements_.empty()) {
        return -1;
    }
    const char* p = prefix ? prefix : "";
    const char* n = name ? name : "";
    // Sizes count the terminator, as matchElement expects: "cube" gives 5, and a null or empty
    // text gives 1, which matches only an empty one.
    const int prefixSize = static_cast<int>(std::strlen(p)) + 1;
    const int nameSize = static_cast<int>(std::strlen(n)) + 1;
    for (size_t i = 0; i < elements_.size(); ++i) {
        const SAA_Elem* e = &elements_[i];
        int chapter = 0;
        if (SAA_elementGetChapter(&scene_, e, &chapter) != SAA_SUCCESS) {
            return -1;
        }
        if (chapter != SAA_CHAPTER_MODEL) {
            continue;
        }
        int type = 0;
        if (SAA_modelGetType(&scene_, e, &type) != SAA_SUCCESS) {
            return -1;
        }
        if (!zrMaskSelectsModelType(typeMask, type)) {
            continue;
        }
        // The three modes are tried on one element before the next, so an earlier element that
        // matches by name alone wins over a later one that matches in full.
        const int modes[] = {ZR_MATCH_PREFIX | ZR_MATCH_NAME | ZR_MATCH_REVISION,
                             ZR_MATCH_PREFIX | ZR_MATCH_NAME, ZR_MATCH_NAME};
        for (int mode : modes) {
            if (matchElement(scene_, *e, prefixSize, p, nameSize, n, revision, mode)) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

// An index past the end is ignored. Later elements move down by one, so indexes from an earlier
// find no longer hold for them.
void CZRElementList::erase(size_t index) {
    if (index < elements_.size()) {
        elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// ---- matchElement ------------------------------------------------------------------------

namespace {

// Reads a text of exactly size - 1 characters and compares it, case-sensitive.
template <class Getter>
bool textEquals(Getter get, int size, const char* expected) {
    std::string buf;
    try {
        buf.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (get(size, &buf[0]) != SAA_SUCCESS) {
        return false;
    }
    // For size 5 the four characters are compared, then buf[4] must be the terminator.
    return std::memcmp(buf.data(), expected, static_cast<size_t>(size - 1)) == 0 &&
           buf[static_cast<size_t>(size - 1)] == '\0';
}

}  // namespace

bool matchElement(const SAA_Scene& sceneRecord, const SAA_Elem& elementRecord, int prefixSize,
                  const char* prefix, int nameSize, const char* name, int revision, int mode) {
    const SAA_Scene* scene = &sceneRecord;
    const SAA_Elem* element = &elementRecord;
    const bool byPrefix = (mode & ZR_MATCH_PREFIX) != 0;
    const bool byName = (mode & ZR_MATCH_NAME) != 0;
    // Lengths are checked before any text is read, so a length mismatch costs no buffer and the
    // text is known to fit the size passed later.
    if (byPrefix) {
        int length = 0;
        if (SAA_elementGetPrefixLength(scene, element, &length) != SAA_SUCCESS ||
            length != prefixSize - 1) {
            return false;
        }
    }
    if (byName) {
        int length = 0;
        if (SAA_elementGetNameLength(scene, element, &length) != SAA_SUCCESS ||
            length != nameSize - 1) {
            return false;
        }
    }
    if ((mode & ZR_MATCH_REVISION) != 0) {
        int actual = 0;
        if (SAA_elementGetRevision(scene, element, &actual) != SAA_SUCCESS || actual != revision) {
            return false;
        }
    }
    // Size 1 means an empty name: the length check has already required 0 characters, so there is
    // nothing to read and name may be null.
    if (byName && nameSize > 1) {
        auto get = [&](int size, char* buf) {
            return SAA_elementGetName(scene, element, size, buf);
        };
        if (!name || !textEquals(get, nameSize, name)) {
            return false;
        }
    }
    if (byPrefix && prefixSize > 1) {
        auto get = [&](int size, char* buf) {
            return SAA_elementGetPrefix(scene, element, size, buf);
        };
        return prefix != nullptr && textEquals(get, prefixSize, prefix);
    }
    return true;
}

// The list of an operator's animated parameters: their number, name lengths and names, in
// the order the operator declares them.
#include <cstring>
#include <vector>

#include "host/src/operator_curves.h"
#include "host/src/saa_call.h"

using zrhost::Element;
using zrhost::Host;

namespace {

// The names of the instance's parameters that carry a curve, or null when icon is not an
// operator's icon.
bool curveNames(Host& host, const SAA_Scene* scene, const SAA_Elem* icon,
                std::vector<const std::string*>& out) {
    Element* e = zrhost::resolve(host, scene, icon);
    if (!e)
        return false;
    zrhost::OperatorInstance* inst = zrhost::instanceOfIcon(host.scene(), e->id);
    if (!inst)
        return false;
    // Cleared only after both lookups succeed, so a false return leaves out as the caller passed
    // it.
    out.clear();
    // The pointers refer to names held in the instance's own value list, so they are good only
    // while that list stays unchanged; each entry point uses them within its own call.
    for (const zrhost::CustomValue& v : inst->values.all()) {
        // Values without a curve take no index: of a, b and c where only a and c have curves,
        // index 0 is a and index 1 is c.
        if (v.hasCurve)
            out.push_back(&v.name);
    }
    return true;
}

}  // namespace

extern "C" {

SAA_Status SAA_cusOperatorGetNbFcurves(const SAA_Scene* scene, const SAA_Elem* icon, int* count) {
    return zrhost::guardedCall("SAA_cusOperatorGetNbFcurves", [&](Host& host) -> SAA_Status {
        std::vector<const std::string*> names;
        if (!count || !curveNames(host, scene, icon, names))
            return SAA_FAILURE;
        *count = static_cast<int>(names.size());
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_cusOperatorGetFcurveNameLengths(const SAA_Scene* scene, const SAA_Elem* icon,
                                               int count, int* lengths) {
    return zrhost::guardedCall(
        "SAA_cusOperatorGetFcurveNameLengths", [&](Host& host) -> SAA_Status {
            std::vector<const std::string*> names;
            // The sign is tested before the cast, since -1 as size_t would be huge. A count below
            // the total is accepted and covers the first names only.
            if (!lengths || count < 0 || !curveNames(host, scene, icon, names) ||
                static_cast<size_t>(count) > names.size())
                return SAA_FAILURE;
            // Lengths leave out the terminating zero, so a name of length 5 needs a buffer of 6
            // bytes in SAA_cusOperatorGetFcurveNames.
            for (int i = 0; i < count; ++i)
                lengths[i] = static_cast<int>(names[i]->size());
            return SAA_SUCCESS;
        });
}

SAA_Status SAA_cusOperatorGetFcurveNames(const SAA_Scene* scene, const SAA_Elem* icon, int count,
                                         char** names) {
    return zrhost::guardedCall("SAA_cusOperatorGetFcurveNames", [&](Host& host) -> SAA_Status {
        std::vector<const std::string*> all;
        if (!names || count < 0 || !curveNames(host, scene, icon, all) ||
            static_cast<size_t>(count) > all.size())
            return SAA_FAILURE;
        for (int i = 0; i < count; ++i) {
            // Slots are checked as they are reached: a null third slot fails the call after two
            // names have been written.
            if (!names[i])
                return SAA_FAILURE;
            std::memcpy(names[i], all[i]->c_str(), all[i]->size() + 1);
        }
        return SAA_SUCCESS;
    });
}

}  // extern "C"

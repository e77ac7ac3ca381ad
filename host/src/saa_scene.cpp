// Session, scene, play control, time and status bar.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/src/model_time.h"
#include "host/src/operators.h"
#include "host/src/saa_call.h"

namespace zrhost {

// A caller's record carries only an id, so the element is looked up in the host's current scene on
// each call. The result is null when the scene record is refused, the element record is null or
// unmarked, or the id is not found.
Element* resolve(Host& host, const SAA_Scene* scene, const SAA_Elem* elem) {
    // The check word is compared before the id word is used, so a record that was never filled in
    // is turned away here.
    if (!sceneRecordOk(scene) || elem == nullptr || elem->w[4] != SAA_ELEM_CHECK)
        return nullptr;
    return host.scene().find(elem->w[SAA_ELEM_ID_WORD]);
}

// Null means either that the element did not resolve or that it resolved but has no model; callers
// can't tell which. The pointer is borrowed, as the element keeps ownership of its model.
Model* resolveModel(Host& host, const SAA_Scene* scene, const SAA_Elem* elem) {
    Element* e = resolve(host, scene, elem);
    return e ? e->model.get() : nullptr;
}

// Copies as much text as fits and always ends it with a zero byte when it returns true. With
// bufSize 4, "abcdef" gives n = min(6, 3) = 3 and the buffer holds "abc". Truncation still counts
// as success.
bool copyText(const std::string& text, int bufSize, char* buf) {
    // A size of 0 must stop here: bufSize - 1 would be -1, which becomes a huge size_t and would
    // let the whole text through.
    if (buf == nullptr || bufSize <= 0)
        return false;
    const size_t n = std::min(text.size(), static_cast<size_t>(bufSize - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return true;
}

}  // namespace zrhost

using zrhost::Host;

extern "C" {

SAA_Status SAA_sceneInitInternal(const char* version) {
    return zrhost::guardedCall("SAA_sceneInitInternal",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   // A null version is kept as an empty string. Later calls
                                   // overwrite the version, while the count goes on rising.
                                   host.initVersion = version ? version : "";
                                   ++host.initCount;
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_sceneGetCurrent(SAA_Scene* out) {
    return zrhost::guardedCall("SAA_sceneGetCurrent",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!out)
                                       return SAA_FAILURE;
                                   // Clearing the whole record first makes the words not set below
                                   // read as zero.
                                   std::memset(out, 0, sizeof(*out));
                                   out->w[0] = SAA_SCENE_MAGIC;
                                   out->w[1] = SAA_SCENE_VERSION;
                                   // The record names the scene by serial number and holds no
                                   // pointer into the host.
                                   out->w[2] = host.scene().serial;
                                   return SAA_SUCCESS;
                               });
}

// Counts elements that own a model, the same test SAA_sceneGetModels applies, so this count is the
// largest that call accepts while the scene is unchanged.
SAA_Status SAA_sceneGetNbModels(const SAA_Scene* scene, int* count) {
    return zrhost::guardedCall("SAA_sceneGetNbModels",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!zrhost::sceneRecordOk(scene) || !count)
                                       return SAA_FAILURE;
                                   int n = 0;
                                   for (const auto& entry : host.scene().elements)
                                       if (entry.second->model)
                                           ++n;
                                   *count = n;
                                   return SAA_SUCCESS;
                               });
}

// Fills out with the first count models in the order the scene's container yields them. With 5
// models, a count of 3 gives the first three and a count of 6 fails.
SAA_Status SAA_sceneGetModels(const SAA_Scene* scene, int count, SAA_Elem* out) {
    return zrhost::guardedCall(
        "SAA_sceneGetModels", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            // A null out is allowed only with a count of 0, when nothing is copied.
            if (!zrhost::sceneRecordOk(scene) || count < 0 || (count > 0 && !out))
                return SAA_FAILURE;
            // The records are gathered before the size test, so a count that is too large fails
            // without touching out.
            std::vector<SAA_Elem> models;
            for (const auto& entry : host.scene().elements)
                if (entry.second->model)
                    models.push_back(entry.second->record());
            if (static_cast<size_t>(count) > models.size())
                return SAA_FAILURE;
            std::copy(models.begin(), models.begin() + count, out);
            return SAA_SUCCESS;
        });
}

SAA_Status SAA_sceneGetPlayCtrlCurrentFrame(const SAA_Scene* scene, int* frame) {
    return zrhost::guardedCall("SAA_sceneGetPlayCtrlCurrentFrame",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!zrhost::sceneRecordOk(scene) || !frame)
                                       return SAA_FAILURE;
                                   *frame = host.scene().play.current;
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_sceneSetPlayCtrlCurrentFrame(const SAA_Scene* scene, int frame) {
    return zrhost::guardedCall("SAA_sceneSetPlayCtrlCurrentFrame",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!zrhost::sceneRecordOk(scene))
                                       return SAA_FAILURE;
                                   // The frame is stored as given, without clamping it to the play
                                   // range. It is set before the evaluation and stays set if that
                                   // fails, so a failure status does not mean the old frame is
                                   // still current.
                                   host.scene().play.current = frame;
                                   // The operators are evaluated again inside the call.
                                   if (!host.scene().autoUpdate)
                                       return SAA_SUCCESS;
                                   return zrhost::Operators::instance().evaluateScene();
                               });
}

SAA_Status SAA_sceneGetPlayCtrlFrameRate(const SAA_Scene* scene, float* fps) {
    return zrhost::guardedCall("SAA_sceneGetPlayCtrlFrameRate",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!zrhost::sceneRecordOk(scene) || !fps)
                                       return SAA_FAILURE;
                                   *fps = host.scene().play.fps;
                                   return SAA_SUCCESS;
                               });
}

// A refresh only adds to a counter; nothing is evaluated here.
SAA_Status SAA_sceneRefresh(const SAA_Scene* scene) {
    return zrhost::guardedCall("SAA_sceneRefresh", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene))
            return SAA_FAILURE;
        ++host.refreshCount;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_frame2Seconds(const SAA_Scene* scene, int frame, SAA_Time* seconds) {
    return zrhost::guardedCall("SAA_frame2Seconds", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        // The rate belongs to the host's own scene, not to the caller's record, so it can be read
        // before that record is checked.
        const float fps = host.scene().play.fps;
        // Written as !(fps > 0) so that a NaN rate is refused too. At 25 frames a second, frame 50
        // gives 2 seconds.
        if (!zrhost::sceneRecordOk(scene) || !seconds || !(fps > 0.0f))
            return SAA_FAILURE;
        *seconds = static_cast<float>(frame) / fps;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_seconds2Frame(const SAA_Scene* scene, SAA_Time seconds, int* frame) {
    return zrhost::guardedCall("SAA_seconds2Frame", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        const double f = static_cast<double>(seconds) * host.scene().play.fps;
        // The bound of 2e9 lies below the largest 32-bit int, so the cast further down can't
        // overflow. NaN needs the isfinite test, because comparing it with the bound is false.
        if (!zrhost::sceneRecordOk(scene) || !frame || !std::isfinite(f) || std::fabs(f) > 2e9)
            return SAA_FAILURE;
        *frame = static_cast<int>(std::lround(f));
        return SAA_SUCCESS;
    });
}

// The model step comes before the operator step, so an element that has both gets its animated
// values before its operator runs. An element with neither succeeds with nothing done.
SAA_Status SAA_updatelistEvalElement(const SAA_Scene* scene, const SAA_Elem* elem, SAA_Time t) {
    return zrhost::guardedCall(
        "SAA_updatelistEvalElement", [&]([[maybe_unused]] Host& host) -> SAA_Status {
            // resolve also checks the scene record, which is why there is no separate test of it
            // here.
            zrhost::Element* e = zrhost::resolve(host, scene, elem);
            if (!e)
                return SAA_FAILURE;
            // A model takes its animated channels and shapes at t; one without keeps its
            // values exactly.
            if (e->model)
                zrhost::evaluateModel(host.scene(), e->id, t);
            // An operator's own element runs its update now, nested inside the caller's
            // entry point.
            if (zrhost::OperatorInstance* inst = zrhost::Operators::instance().byIcon(e->id))
                return zrhost::Operators::instance().evaluateInstance(*inst, t);
            return SAA_SUCCESS;
        });
}

// No list is kept behind the handle: each successful call gives the same value, 1.
SAA_Status SAA_updatelistGet(const SAA_Scene* scene, SAA_UpdateList* handle) {
    return zrhost::guardedCall("SAA_updatelistGet", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        if (!zrhost::sceneRecordOk(scene) || !handle)
            return SAA_FAILURE;
        *handle = 1;
        return SAA_SUCCESS;
    });
}

SAA_Status SAA_updatelistClear(const SAA_Scene* scene) {
    return zrhost::guardedCall("SAA_updatelistClear",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   (void)host;
                                   // With no list to empty, the only outcome that varies is
                                   // whether the scene record is accepted.
                                   return zrhost::sceneRecordOk(scene) ? SAA_SUCCESS : SAA_FAILURE;
                               });
}

// Decides whether SAA_sceneSetPlayCtrlCurrentFrame evaluates the operators. Turning it on
// evaluates nothing by itself, so a frame set while it was off is not caught up here.
SAA_Status SAA_sceneSetAutoUpdate(const SAA_Scene* scene, SAA_Boolean on) {
    return zrhost::guardedCall("SAA_sceneSetAutoUpdate",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   if (!zrhost::sceneRecordOk(scene))
                                       return SAA_FAILURE;
                                   host.scene().autoUpdate = on != 0;
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_errorSetFilter(int filter) {
    return zrhost::guardedCall("SAA_errorSetFilter",
                               [&]([[maybe_unused]] Host& host) -> SAA_Status {
                                   // Filters pile up in call order, repeats included; a new one
                                   // does not replace the last.
                                   host.errorFilters.push_back(filter);
                                   return SAA_SUCCESS;
                               });
}

SAA_Status SAA_statusBarSet(const char* text, int level) {
    return zrhost::guardedCall("SAA_statusBarSet", [&]([[maybe_unused]] Host& host) -> SAA_Status {
        if (!text)
            return SAA_FAILURE;
        host.status(text, level);
        return SAA_SUCCESS;
    });
}

}  // extern "C"

#include "zrhost/session_elements.h"

#include "host/src/host.h"

namespace zrhost {

SAA_Elem createModelOfType(Session& session, const std::string& name, int type) {
    (void)session;
    if (type < 0 || type > 10)
        throw SessionError("model type " + std::to_string(type) + " is not one of 0 to 10");
    Element& e = Host::instance().scene().createModel(type);
    e.name = name;
    return e.record();
}

SAA_Elem createElementOfChapter(Session& session, const std::string& name, int chapter) {
    (void)session;
    if (chapter == SAA_CHAPTER_MODEL)
        throw SessionError("models are made with createModelOfType");
    if (chapter < 0)
        throw SessionError("chapter " + std::to_string(chapter) + " is not a chapter");
    Element& e = Host::instance().scene().create(chapter);
    e.name = name;
    return e.record();
}

}  // namespace zrhost

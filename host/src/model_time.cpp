/*
 * Brings models to a given time by writing curve values into their channels and blended shapes
 * into their vertices. Both evaluation routines overwrite the model's current values in place, so
 * results hold until the next evaluation or edit. Curves are elements of the scene reached by id,
 * while shapes live in the model, sorted by time; addShape keeps that order and evaluateShapes
 * depends on it.
 */
#include "host/src/model_time.h"

#include <algorithm>
#include <cmath>

namespace zrhost {

namespace {

// Channels run in threes through translation, rotation and scaling: channel 7 is 7 / 3 = 2, 7 % 3
// = 1, the second scaling value. The caller keeps the channel in range.
float* channelValue(Model& m, int channel) {
    float* groups[3] = {m.translation, m.rotation, m.scaling};
    return &groups[channel / 3][channel % 3];
}

// Blends the two shapes around t linearly; before the first and after the last shape the
// end shape holds.
void evaluateShapes(Model& m, double t) {
    const ModelShape* a = nullptr;
    const ModelShape* b = nullptr;
    for (const ModelShape& s : m.shapes) {
        if (s.vertices.size() != m.vertices.size())
            continue;  // the mesh was edited since this shape was keyed
        // In time order, a ends as the last shape at or before t and b as the first one after it.
        if (s.time <= t)
            a = &s;
        else if (!b)
            b = &s;
    }
    if (!a && !b)
        return;
    if (!a || !b) {
        m.vertices = (a ? a : b)->vertices;
        return;
    }
    // The divisor is positive, as a->time <= t < b->time: shapes at 1 and 3 with t = 1.5 give
    // 0.25.
    const double s = (t - a->time) / (b->time - a->time);
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        const SAA_DVector& p = a->vertices[i];
        const SAA_DVector& q = b->vertices[i];
        m.vertices[i] = {p.x + (q.x - p.x) * s, p.y + (q.y - p.y) * s, p.z + (q.z - p.z) * s,
                         p.w + (q.w - p.w) * s};
    }
}

void evaluateOwnChannels(Scene& scene, Model& m, double t) {
    for (int c = 0; c < kModelChannels; ++c) {
        if (const Curve* curve = curveOf(scene, m.channelCurves[c]))
            *channelValue(m, c) = static_cast<float>(curve->evaluate(t));
    }
}

}  // namespace

Curve* curveOf(Scene& scene, int curveId) {
    if (curveId == SAA_ELEM_NONE_ID)
        return nullptr;
    Element* e = scene.find(curveId);
    return e ? e->curve.get() : nullptr;
}

Curve* channelCurve(Scene& scene, int modelId, int channel, bool create) {
    Model* m = scene.model(modelId);
    if (!m || channel < 0 || channel >= kModelChannels)
        return nullptr;
    // An id that no longer leads to a curve counts as no curve, so create then makes a new one and
    // replaces the id.
    if (Curve* c = curveOf(scene, m->channelCurves[channel]))
        return c;
    if (!create)
        return nullptr;
    Element& e = scene.create(SAA_CHAPTER_CURVE);
    e.subKind = channel;
    e.owner = modelId;
    e.curve = std::make_unique<Curve>();
    e.curve->ownerId = modelId;
    e.curve->channel = channel;
    e.curve->staticValue = *channelValue(*m, channel);
    m->channelCurves[channel] = e.id;
    return e.curve.get();
}

void evaluateModel(Scene& scene, int modelId, double t) {
    Model* m = scene.model(modelId);
    if (!m)
        return;
    evaluateShapes(*m, t);
    // The matrix of a child depends on its ancestors' channels at the same time.
    for (int guard = 0; m && guard < 10000; ++guard) {
        evaluateOwnChannels(scene, *m, t);
        // The step limit ends the walk even if the parent links form a loop.
        m = scene.model(m->parent);
    }
}

void evaluateModels(Scene& scene, double t) {
    // Each model gets its own turn here, so no ancestor walk is needed.
    for (auto& [id, e] : scene.elements) {
        if (Model* m = e->model.get()) {
            evaluateShapes(*m, t);
            evaluateOwnChannels(scene, *m, t);
        }
    }
}

bool addShape(Model& model, double t, const std::vector<SAA_DVector>& vertices) {
    if (vertices.size() != model.vertices.size() || !std::isfinite(t))
        return false;
    for (ModelShape& s : model.shapes) {
        // A replaced shape keeps its stored time, so the order is unchanged and no sort is needed.
        if (std::fabs(s.time - t) <= 1e-8) {
            s.vertices = vertices;
            return true;
        }
    }
    model.shapes.push_back({t, vertices});
    std::stable_sort(model.shapes.begin(), model.shapes.end(),
                     [](const ModelShape& a, const ModelShape& b) { return a.time < b.time; });
    return true;
}

}  // namespace zrhost

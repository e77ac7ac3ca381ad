#include "particles/zr_live_display.h"

#include <unordered_map>

#include "particles/zr_spark_type.h"

namespace {

// Types are shown through the viewer's id table; ids outside it (a type not yet given an
// id has -1) are not displayed.
bool displayable(int id) {
    return id >= 0 && id < kViewerIdTableSize;
}

uint8_t paletteIndex(int id) {
    return static_cast<uint8_t>(id % kViewerPaletteSize);
}

// The displayed id of a particle, -1 when it is not displayed.
int displayedId(const CSparkParticle& p, uint8_t alphaThreshold) {
    if (p.type == nullptr || p.colour.a < alphaThreshold) {
        return -1;
    }
    const int id = p.type->namedElementId();
    return displayable(id) ? id : -1;
}

// Calls visit for the first particle and then every step-th one, as both passes take them.
template <typename Visit>
void forEachTaken(const SparkParticleList& particles, int step, Visit visit) {
    const size_t stride = step < 1 ? 1 : static_cast<size_t>(step);
    for (size_t i = 0; i < particles.size(); i += stride) {
        visit(particles[i]);
    }
}

}  // namespace

int CLiveParticleViewer::buildLiveDisplay(int frame, LiveParticleSource* source) {
    if (source == nullptr || source->particles == nullptr || source->particleTypes == nullptr) {
        return -1;
    }
    // One display object per particle type, kept from frame to frame.
    for (const auto& type : *source->particleTypes) {
        const int id = type ? type->namedElementId() : -1;
        if (!displayable(id)) {
            continue;
        }
        int k = findObjectIndex(id);
        if (k < 0) {
            k = addObject(id, paletteIndex(id));
            if (k < 0) {
                return -1;
            }
        }
        idTable_[id].objectIndex = k;
    }

    int clamped = 0;
    bool cached = false;
    const int index = dataIndex(frame, &clamped, &cached);
    if (cached) {
        return index;
    }

    const SparkParticleList& particles = *source->particles;
    resetIdCounts();
    forEachTaken(particles, particleStep_, [this](const CSparkParticle& p) {
        const int id = displayedId(p, alphaThreshold_);
        if (id >= 0) {
            ++idTable_[id].count;
        }
    });

    const bool colours = flags_ & kViewerColours;
    const bool sizes = flags_ & kViewerSizes;
    for (int id = 0; id < kViewerIdTableSize; ++id) {
        ViewerIdEntry& e = idTable_[id];
        if (e.objectIndex >= static_cast<int>(objects_.size())) {
            e.objectIndex = -1;
        }
        if (e.count == 0) {
            if (e.objectIndex >= 0) {
                ViewerFrameData& d = objects_[e.objectIndex].data(index);
                d.resize(1, colours, sizes, false);
                d.vertexArray[0] = SAA_DVector{0.0, 0.0, 0.0, 0.0};
            }
            continue;
        }
        if (e.objectIndex < 0) {
            const int k = findObjectIndex(id);
            e.objectIndex = k >= 0 ? k : addObject(id, paletteIndex(id));
            if (e.objectIndex < 0) {
                forgetIndex(index);
                return -1;
            }
        }
        objects_[e.objectIndex].data(index).resize(e.count + 1, colours, sizes, false);
        // From here the count is the next vertex to fill; vertex 0 is the placeholder.
        e.count = 1;
    }

    forEachTaken(particles, particleStep_, [&](const CSparkParticle& p) {
        const int id = displayedId(p, alphaThreshold_);
        if (id < 0) {
            return;
        }
        ViewerIdEntry& e = idTable_[id];
        ViewerFrameData& d = objects_[e.objectIndex].data(index);
        const int n = e.count;
        d.vertexArray[n] = SAA_DVector{p.position.x, p.position.y, p.position.z, 0.0};
        if (colours) {
            d.r[n] = p.colour.r;
            d.g[n] = p.colour.g;
            d.b[n] = p.colour.b;
            d.a[n] = p.colour.a;
        }
        if (sizes) {
            d.sizes[n] = p.size;
        }
        ++e.count;
    });

    // The placeholder lies on the first particle, so that the mesh's bounds stay on them.
    for (ViewerObject& o : objects_) {
        ViewerFrameData* d = o.find(index);
        if (d && d->count > 1) {
            d->vertexArray[0] = d->vertexArray[1];
        }
    }
    return index;
}

bool CLiveParticleViewer::storeEditedPositions(ZRPFrame* frame, ZRPObject* object,
                                               const SAA_DVector* vertices, int vertexCount) {
    if (editSource_ == nullptr || editSource_->particles == nullptr || frame == nullptr ||
        object == nullptr || frame->recordType != 2) {
        return CZRPViewer::storeEditedPositions(frame, object, vertices, vertexCount);
    }
    // The display's own walk, kept to this object's type: the ids of its vertices in order.
    std::vector<int32_t> drawn;
    forEachTaken(*editSource_->particles, particleStep_, [&](const CSparkParticle& p) {
        if (displayedId(p, alphaThreshold_) == object->id) {
            drawn.push_back(p.particleId);
        }
    });
    if (drawn.empty()) {
        return true;
    }
    // A mesh with fewer vertices than particles drawn is stale: nothing is written.
    if (vertices == nullptr || vertexCount < static_cast<int>(drawn.size()) ||
        (object->count > 0 && object->records2 == nullptr)) {
        return false;
    }
    std::unordered_map<int32_t, int32_t> recordOf;
    recordOf.reserve(static_cast<size_t>(object->count > 0 ? object->count : 0));
    for (int32_t i = 0; i < object->count; ++i) {
        recordOf.emplace(object->records2[i].id, i);
    }
    for (size_t j = 0; j < drawn.size(); ++j) {
        const auto it = recordOf.find(drawn[j]);
        if (it == recordOf.end()) {
            continue;  // not in the file: dropped by the selection filter
        }
        ZRPRecord2& r = object->records2[it->second];
        r.x = static_cast<float>(vertices[j].x);
        r.y = static_cast<float>(vertices[j].y);
        r.z = static_cast<float>(vertices[j].z);
    }
    return true;
}

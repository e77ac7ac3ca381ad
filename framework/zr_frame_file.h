// Frame files: one frame of particles per file, a list of objects (particle groups), each
// with an id, a name and an array of records of the frame's record type.
//
// Plain C-style records: record arrays, trail tables and objects come from malloc and are
// freed by the layer; functions return true on success and report nothing themselves.
// File name: "<base>.<frame>.zrp"; byte-order mark 1 and little-endian on writing, either
// order on reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/zr_file_io.h"

constexpr int kZRPNameSize = 32;   // object name field, terminator included
constexpr int kZRPBaseSize = 260;  // base name and file name, terminator included
constexpr int kZRPMaxType0Objects = 255;

struct ZRPRecord0 {  // 16 bytes in the file
    float x, y, z;
    uint8_t r, g, b, a;
};

struct ZRPRecord1 {  // 32 bytes in the file
    float x, y, z;
    float values[4];  // further values no reader of this system uses
    uint8_t r, g, b, a;
};

struct ZRPRecord2 {  // 40 bytes in the file; also the layout of every trail entry
    int32_t id;
    int32_t trailCount;
    float x, y, z;
    float vx, vy, vz;
    float size;
    uint8_t r, g, b, a;
};

struct ZRPRecord3 {  // 48 bytes in the file; the fluid's record, loaded as type 2
    int32_t id;
    uint8_t state[4];  // the writer's state bytes, never byte-reversed
    float x, y, z;
    float vx, vy, vz;
    float size;
    uint8_t r, g, b, a;
    int16_t age;       // writer's value at byte 40
    int16_t lifetime;  // writer's value at byte 42
    int32_t seed;      // writer's value at byte 44
};

constexpr size_t kZRPRecordFileSize[4] = {16, 32, 40, 48};

struct ZRPObject {
    char name[kZRPNameSize];  // zero-filled, at most 31 characters
    int32_t id;
    int32_t count;  // particle count; 0 or less means no records
    // One array per record type; only the frame's type is used.
    ZRPRecord0* records0;
    ZRPRecord1* records1;
    ZRPRecord2* records2;
    ZRPRecord3* records3;
    // Type 2: count pointers, entry i holding records2[i].trailCount entries, or null;
    // the table is null when no record has a trail.
    ZRPRecord2** trails;
    ZRPObject* next;
};

struct ZRPFrame {
    char baseName[kZRPBaseSize];
    int32_t frameNumber;
    int32_t objectCount;  // objects in the list
    int32_t recordType;   // 0 .. 3
    ZRPObject* firstObject;
};

// Stores name, number and type, empties the list (an existing list is not freed); false for
// a type outside 0..3 or a base name of 260 or more characters.
bool zrpFrameInit(ZRPFrame* frame, const char* baseName, int recordType, int frameNumber);
// A zeroed object with that id and the name cut to 31 characters, appended to the list.
ZRPObject* zrpFrameAddObject(ZRPFrame* frame, int id, const char* name);
// Writes "<base>.<frame>.zrp" with exactly the objects of the list. A record whose trail
// entries are missing is written with trail count 0; a type-0 frame with more than 255
// objects or an id outside 0..255 fails. The file appears whole or not at all (see
// ZRWriteKind for what a failure leaves under the name); the failure is recorded.
bool zrpFrameWrite(ZRPFrame* frame, ZRWriteKind kind = ZRWriteKind::Replace);
// Fills an initialised-or-freed frame from the file of that base and number. On failure the
// objects read so far stay in the frame (each consistent) for zrpFrameFree. Records (not
// trail entries) come back with the NaN pattern cleared as zrpClearNaN clears it.
bool zrpFrameRead(ZRPFrame* frame, const char* baseName, int frameNumber);
// zrpFrameRead, then a type-3 frame becomes type 2.
bool zrpFrameLoad(ZRPFrame* frame, const char* baseName, int frameNumber);
// Type-3 records to type 2 (trail count 0, no trails); true also when nothing to convert.
bool zrpConvertRecords(ZRPObject* object);
bool zrpFrameFree(ZRPFrame* frame);
bool zrpRemoveObject(ZRPFrame* frame, ZRPObject* object);
// Frees the object's arrays, sets its count to 0 and clears its name; the node stays.
bool zrpFreeObject(ZRPObject* object);
// Cuts a frame-file suffix (".12.zrp", ".zrp") from the base name in place.
void zrpStripFrameSuffix(ZRPFrame* frame);
void zrpStripFrameSuffix(char* baseName);
// Zeroes the floats of records holding the NaN pattern 0xFFC00000.
bool zrpClearNaN(ZRPFrame* frame);
// The file name that zrpFrameWrite writes for the frame as it stands (its base cut once);
// false when it does not fit in kZRPBaseSize.
bool zrpFrameFileName(const ZRPFrame* frame, char* out, size_t outSize);

// Particle selection: candidates 0, step, 2 step, ... (a step below 1 counts as 1) whose
// alpha is at least the threshold.
int zrpCountVisible(const ZRPFrame* frame, const ZRPObject* object, int step,
                    uint8_t alphaThreshold);

namespace zrp_detail {
struct ParticleRef {
    float* x;
    float* y;
    float* z;
    uint8_t* rgba;  // 4 bytes
    float size;
    int32_t id;
};
// Calls fn(ref) for each selected particle in order until fn returns false; false when the
// frame, object or record array is missing.
template <class Fn>
bool forEachSelected(const ZRPFrame* frame, const ZRPObject* object, int step,
                     uint8_t alphaThreshold, Fn fn) {
    if (!frame || !object || frame->recordType < 0 || frame->recordType > 3) {
        return false;
    }
    if (object->count < 1) {
        return true;
    }
    const int64_t s = step < 1 ? 1 : step;
    for (int64_t i = 0; i < object->count; i += s) {
        ParticleRef ref;
        switch (frame->recordType) {
            case 0: {
                if (!object->records0) {
                    return false;
                }
                ZRPRecord0& r = object->records0[i];
                ref = {&r.x, &r.y, &r.z, &r.r, 1.0f, 0};
                break;
            }
            case 1: {
                if (!object->records1) {
                    return false;
                }
                ZRPRecord1& r = object->records1[i];
                ref = {&r.x, &r.y, &r.z, &r.r, 1.0f, 0};
                break;
            }
            case 2: {
                if (!object->records2) {
                    return false;
                }
                ZRPRecord2& r = object->records2[i];
                ref = {&r.x, &r.y, &r.z, &r.r, r.size, r.id};
                break;
            }
            default: {
                if (!object->records3) {
                    return false;
                }
                ZRPRecord3& r = object->records3[i];
                ref = {&r.x, &r.y, &r.z, &r.r, r.size, r.id};
                break;
            }
        }
        if (ref.rgba[3] >= alphaThreshold && !fn(ref)) {
            break;
        }
    }
    return true;
}
}  // namespace zrp_detail

// Copies the selected particles, at most capacity of them, into each array given (the
// host vertex type V has double x, y, z, w; w is written 0). Types 0 and 1 give size 1.0
// and id 0. The number of particles copied, or -1 for a missing frame or object.
template <class V>
int zrpExtractArrays(const ZRPFrame* frame, const ZRPObject* object, int step,
                     uint8_t alphaThreshold, int capacity, V* vertices, uint8_t* r, uint8_t* g,
                     uint8_t* b, uint8_t* a, float* sizes, int32_t* ids) {
    int n = 0;
    if (!vertices && !r && !g && !b && !a && !sizes && !ids) {
        return frame && object ? 0 : -1;
    }
    bool ok = zrp_detail::forEachSelected(frame, object, step, alphaThreshold,
                                          [&](const zrp_detail::ParticleRef& p) {
                                              if (n >= capacity) {
                                                  return false;
                                              }
                                              if (vertices) {
                                                  vertices[n].x = *p.x;
                                                  vertices[n].y = *p.y;
                                                  vertices[n].z = *p.z;
                                                  vertices[n].w = 0.0;
                                              }
                                              if (r)
                                                  r[n] = p.rgba[0];
                                              if (g)
                                                  g[n] = p.rgba[1];
                                              if (b)
                                                  b[n] = p.rgba[2];
                                              if (a)
                                                  a[n] = p.rgba[3];
                                              if (sizes)
                                                  sizes[n] = p.size;
                                              if (ids)
                                                  ids[n] = p.id;
                                              ++n;
                                              return true;
                                          });
    return ok ? n : -1;
}

// Writes vertex positions back, narrowed to float, into the selected particles in the same
// order. Refuses (false, nothing written) when fewer than the selected number of vertices
// are given, so that a stale display cannot be read past its end.
template <class V>
bool zrpStorePositions(ZRPFrame* frame, ZRPObject* object, int step, uint8_t alphaThreshold,
                       const V* vertices, int vertexCount) {
    if (!frame || !object) {
        return false;
    }
    int needed = zrpCountVisible(frame, object, step, alphaThreshold);
    if (needed > 0 && (!vertices || vertexCount < needed)) {
        return false;
    }
    int k = 0;
    return zrp_detail::forEachSelected(frame, object, step, alphaThreshold,
                                       [&](const zrp_detail::ParticleRef& p) {
                                           *p.x = static_cast<float>(vertices[k].x);
                                           *p.y = static_cast<float>(vertices[k].y);
                                           *p.z = static_cast<float>(vertices[k].z);
                                           ++k;
                                           return true;
                                       });
}

// In-memory byte reversal of records (for records that came from a foreign-order source).
void zrpSwapRecords0(ZRPRecord0* records, int count);
void zrpSwapRecords1(ZRPRecord1* records, int count);
void zrpSwapRecords2(ZRPRecord2* records, int count);
void zrpSwapRecords3(ZRPRecord3* records, int count);
void swapWord(void* word);   // reverses 4 bytes in place
void swapShort(void* word);  // reverses 2 bytes in place

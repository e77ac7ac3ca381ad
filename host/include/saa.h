/* The host SDK interface as the plug-in libraries use it: records, constants and
 * every SAA_ function, with C linkage. Every function returns an SAA_Status:
 * SAA_SUCCESS (0), SAA_FAILURE (95) or SAA_REFUSED (124, entry points only).
 *
 * Argument shorthand used in the briefs below:
 *   scene    the scene record filled by SAA_sceneGetCurrent (any copy of it works);
 *   elem     an element record; word 2 is the element id, -1 names no element;
 *   ctx      a custom-context handle, passed to every entry point;
 *   dlg      a dialog handle (the context handle of the operator whose dialog is open).
 * A list query (count, out) fails when count exceeds what the host has and fills the
 * first count entries otherwise. Every host angle is in degrees. */
#ifndef SAA_H
#define SAA_H

#include <stdint.h>

#define SAA_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status, booleans, time ---------------------------------------------------------------- */

typedef int SAA_Status;
enum { SAA_SUCCESS = 0, SAA_FAILURE = 95, SAA_REFUSED = 124 };

/* Every flag the host reads or reports (visibility, enabled and check states, tags, the
 * byte-order report) is a 16-bit value. */
typedef short SAA_Boolean;
#define SAA_TRUE ((SAA_Boolean)1)
#define SAA_FALSE ((SAA_Boolean)0)

/* Seconds; seconds = frame / frame rate, frame 0 is time 0. */
typedef float SAA_Time;

/* ---- Records -------------------------------------------------------------------------------- */

/* Element record, 20 bytes, copied by value and stored inside user data.
 *   w[0] chapter, w[1] sub-kind (curve channel, shader kind, light type; 0 otherwise),
 *   w[2] element id (persistent across save and load, never reused; -1 = none),
 *   w[3] owner element id of a sub-element (-1 otherwise), w[4] SAA_ELEM_CHECK. */
typedef struct SAA_Elem {
    int32_t w[5];
} SAA_Elem;
#define SAA_ELEM_WORDS 5
#define SAA_ELEM_ID_WORD 2
#define SAA_ELEM_NONE_ID (-1)
#define SAA_ELEM_CHECK ((int32_t)0x5AA00001)

/* Scene record, 144 bytes: w[0] SAA_SCENE_MAGIC, w[1] format version, w[2] scene serial,
 * the rest 0. Opaque to the plug-ins. */
typedef struct SAA_Scene {
    int32_t w[36];
} SAA_Scene;
#define SAA_SCENE_MAGIC ((int32_t)0x53414153) /* 'SAAS' */
#define SAA_SCENE_VERSION 1

/* Host vertex, 32 bytes: x, y, z and a fourth value nothing reads (writers set 0). */
typedef struct SAA_DVector {
    double x, y, z, w;
} SAA_DVector;

/* Three floats: rotation angles (degrees), scaling, translation or an axis. */
typedef struct SAA_Vector {
    float x, y, z;
} SAA_Vector;

/* 4x4 matrix in the row-vector convention: p' = p M, translation in row 3. */
typedef float SAA_Matrix[4][4];

/* Colour, components 0 to 1. */
typedef struct SAA_Color {
    float r, g, b, a;
} SAA_Color;

/* Records the plug-ins only pass back to the host, 36 bytes each.
 *   triangle:       model id, level, triangle index, vertex a, b, c, source polygon, 2 reserved
 *   control vertex: model id, polygon or triangle index, corner, vertex index, 5 reserved
 *   polygon:        model id, polygon index, first index position, size, 5 reserved
 *   curve key:      curve id, key index, time, value, interpolation, first slope, second slope,
 *                   slope type, key type (floats stored bitwise) */
typedef struct SAA_Triangle {
    int32_t w[9];
} SAA_Triangle;
typedef struct SAA_CtrlVertex {
    int32_t w[9];
} SAA_CtrlVertex;
typedef struct SAA_Polygon {
    int32_t w[9];
} SAA_Polygon;
typedef struct SAA_FcurveKey {
    int32_t w[9];
} SAA_FcurveKey;

/* Handles. */
typedef int SAA_CustomContext;
typedef int SAA_Dialog;
typedef int SAA_CusvalList;
typedef int SAA_RelHandle;
typedef int SAA_Database;
typedef int SAA_UpdateList;

/* Dialog callback: (dialog, item, data given at registration); returns a status. */
typedef int (*SAA_DialogCallback)(SAA_Dialog dlg, int item, void* data);
/* Curve callback: (context, data given at registration); returns a status. */
typedef int (*SAA_FcurveCallback)(SAA_CustomContext ctx, void* data);

/* ---- Constants ------------------------------------------------------------------------------ */

/* Custom-context states. */
enum {
    SAA_STATE_INIT_NEW = 0,  /* init of an operator that setup just created */
    SAA_STATE_INIT_LOAD = 1, /* init of an operator of a loaded scene */
    SAA_STATE_UPDATE = 2,
    SAA_STATE_EDIT = 3,
    SAA_STATE_SETUP = 4,
    SAA_STATE_CLEANUP = 5,
    SAA_STATE_SAVE_BEFORE = 7, /* save, before the file is written */
    SAA_STATE_SAVE_AFTER = 8,  /* save, after the file is written */
    SAA_STATE_RENDER_BEGIN = 16,
    SAA_STATE_RENDER_END = 17
};

/* Status-bar levels. */
enum { SAA_STATUS_INFO = 1, SAA_STATUS_WARNING = 2, SAA_STATUS_ERROR = 3 };

/* Chapters (word 0 of an element record). */
enum {
    SAA_CHAPTER_OPERATOR = 2,
    SAA_CHAPTER_LIGHT = 3,
    SAA_CHAPTER_MATERIAL = 4,
    SAA_CHAPTER_SHADER = 5,
    SAA_CHAPTER_CURVE = 6,
    SAA_CHAPTER_MODEL = 8,
    SAA_CHAPTER_DATABASE = 9
};

/* Model types; 1, 2, 4 and 10 are triangle meshes (selection mask 526). */
enum {
    SAA_MODEL_NULL = 0,
    SAA_MODEL_MESH = 1,
    SAA_MODEL_PATCH = 2,
    SAA_MODEL_SPLINE = 3,
    SAA_MODEL_NURBS = 4,
    SAA_MODEL_DYNAMIC_CONTROL = 7,
    SAA_MODEL_SUBDIVISION = 10
};
#define SAA_MODEL_MESH_MASK 526

/* Relation kinds; SAA_REL_ANY matches every kind in a query. A relation is a record
 * (first, second, kind): direction 0 on X gives the first of the records whose second is X,
 * direction 1 gives the second of the records whose first is X. */
enum {
    SAA_REL_MATERIAL = 300,
    SAA_REL_ANY = 700,
    SAA_REL_GRAVITY = 801,
    SAA_REL_GRAVITY_CONTROL = 802,
    SAA_REL_FORCE_CONTROL = 804,
    SAA_REL_FAN = 805,
    SAA_REL_OBSTACLE = 807,
    SAA_REL_LIGHT_CONSTRAINT = 2111
};

/* Shader kinds (also the folder names inside a shader library). */
enum {
    SAA_SHADER_MATERIAL = 21,
    SAA_SHADER_SHADOW = 22,
    SAA_SHADER_VOLUME = 23,
    SAA_SHADER_TEXTURE2D = 24,
    SAA_SHADER_TEXTURE3D = 25,
    SAA_SHADER_LIGHT = 26,
    SAA_SHADER_CAMERA = 27,
    SAA_SHADER_OUTPUT = 28,
    SAA_SHADER_ENVIRON = 29
};

/* Selection-list modes. */
enum { SAA_SELECT_REMOVE = 0, SAA_SELECT_ADD = 1, SAA_SELECT_REPLACE = 2 };

/* Getter and setter space of the transform calls. */
enum { SAA_LOCAL = 0, SAA_GLOBAL = 1 };

/* Vertex kinds of SAA_modelGetVertices. */
enum { SAA_VERTEX_LOCAL_BASE = 0, SAA_VERTEX_WORLD = 1, SAA_VERTEX_LOCAL = 2 };

/* Dialog items every main dialog has, and the host's progress dialog. */
enum { SAA_ITEM_OK = 1, SAA_ITEM_CANCEL = 2 };
#define SAA_DIALOG_IN_PROGRESS "SAA_Dialog_InProgress"
enum { SAA_PROGRESS_PERCENT_ITEM = 1, SAA_PROGRESS_TITLE_ITEM = 3 };

/* Text-list selection modes. */
enum { SAA_TEXTLIST_SINGLE = 0, SAA_TEXTLIST_MULTIPLE = 1 };

/* Curve codes. */
enum { SAA_INTERP_CONSTANT = 0, SAA_INTERP_LINEAR = 1, SAA_INTERP_CUBIC = 2 };
enum { SAA_EXTRAP_CONSTANT = 0, SAA_EXTRAP_LINEAR = 1, SAA_EXTRAP_CYCLE = 2 };
enum { SAA_SLOPE_UNIFIED = 0, SAA_SLOPE_BROKEN = 1 };

/* Other values the libraries pass. */
#define SAA_SHADING_VERTEX_COLOURS 7
#define SAA_LIGHT_POINT 1
#define SAA_ERROR_FILTER_PLUGIN 5

/* ---- Session, scene, time, status bar ------------------------------------------------------- */

/* Starts the scene interface; any version text is accepted. */
SAA_API SAA_Status SAA_sceneInitInternal(const char* version);
/* Fills the current scene record. */
SAA_API SAA_Status SAA_sceneGetCurrent(SAA_Scene* out);
/* Number of models at any depth, and the models in creation order. */
SAA_API SAA_Status SAA_sceneGetNbModels(const SAA_Scene* scene, int* count);
SAA_API SAA_Status SAA_sceneGetModels(const SAA_Scene* scene, int count, SAA_Elem* out);
/* Play control. Moving the current frame re-evaluates the scene inside the call. */
SAA_API SAA_Status SAA_sceneGetPlayCtrlCurrentFrame(const SAA_Scene* scene, int* frame);
SAA_API SAA_Status SAA_sceneSetPlayCtrlCurrentFrame(const SAA_Scene* scene, int frame);
SAA_API SAA_Status SAA_sceneGetPlayCtrlFrameRate(const SAA_Scene* scene, float* fps);
/* Redraw of the views: counted and logged only. */
SAA_API SAA_Status SAA_sceneRefresh(const SAA_Scene* scene);
/* Seconds of a frame (frame / frame rate) and the frame of a time (rounded to nearest). */
SAA_API SAA_Status SAA_frame2Seconds(const SAA_Scene* scene, int frame, SAA_Time* seconds);
SAA_API SAA_Status SAA_seconds2Frame(const SAA_Scene* scene, SAA_Time seconds, int* frame);
/* Evaluates an element at time t: a model's animation, or an operator's update. */
SAA_API SAA_Status SAA_updatelistEvalElement(const SAA_Scene* scene, const SAA_Elem* elem,
                                             SAA_Time t);
/* The host's update list (no effect on evaluation). */
SAA_API SAA_Status SAA_updatelistGet(const SAA_Scene* scene, SAA_UpdateList* handle);
SAA_API SAA_Status SAA_updatelistClear(const SAA_Scene* scene);
/* Automatic re-evaluation of operators when a plug-in moves the play control (on by default). */
SAA_API SAA_Status SAA_sceneSetAutoUpdate(const SAA_Scene* scene, SAA_Boolean on);
/* Error filter; every entry point sets SAA_ERROR_FILTER_PLUGIN. */
SAA_API SAA_Status SAA_errorSetFilter(int filter);
/* Status-bar message at a level (1 information, 2 warning, 3 error). */
SAA_API SAA_Status SAA_statusBarSet(const char* text, int level);

/* ---- Custom context, operator instances, custom values -------------------------------------- */

SAA_API SAA_Status SAA_customContextGetIcon(SAA_CustomContext ctx, SAA_Elem* icon);
SAA_API SAA_Status SAA_customContextSetInstanceData(SAA_CustomContext ctx, void* data);
/* Null when no instance is registered. */
SAA_API SAA_Status SAA_customContextGetInstanceData(SAA_CustomContext ctx, void** data);
SAA_API SAA_Status SAA_customContextGetState(SAA_CustomContext ctx, int* state);
/* Results: add and set write slot index (the list grows with empty slots), replace needs an
 * existing slot; the count is the list length. */
SAA_API SAA_Status SAA_customContextAddResult(SAA_CustomContext ctx, int index,
                                              const SAA_Elem* elem);
SAA_API SAA_Status SAA_customContextSetResult(SAA_CustomContext ctx, int index,
                                              const SAA_Elem* elem);
SAA_API SAA_Status SAA_customContextReplaceResult(SAA_CustomContext ctx, int index,
                                                  const SAA_Elem* elem);
SAA_API SAA_Status SAA_customContextGetResults(SAA_CustomContext ctx, int count, SAA_Elem* out);
SAA_API SAA_Status SAA_customContextGetNbResults(SAA_CustomContext ctx, int* count);
/* The result index the current update computes for. */
SAA_API SAA_Status SAA_customContextGetCurrentResult(SAA_CustomContext ctx, int* index);
SAA_API SAA_Status SAA_customContextGetCustomValueList(SAA_CustomContext ctx, SAA_CusvalList* list);
/* The custom value list of a shader element. */
SAA_API SAA_Status SAA_elementGetCustomValueList(const SAA_Scene* scene, const SAA_Elem* elem,
                                                 SAA_CusvalList* list);
/* Custom values by name (string, float, int, state, colour) and their curves. */
SAA_API SAA_Status SAA_cusvalSetStringValue(const SAA_Scene* scene, SAA_CusvalList list,
                                            const char* name, const char* value);
SAA_API SAA_Status SAA_cusvalGetStringLength(const SAA_Scene* scene, SAA_CusvalList list,
                                             const char* name, int* length);
/* Copies at most bufSize - 1 characters and terminates. */
SAA_API SAA_Status SAA_cusvalGetStringValue(const SAA_Scene* scene, SAA_CusvalList list,
                                            const char* name, int bufSize, char* buf);
SAA_API SAA_Status SAA_cusvalGetFloatValue(const SAA_Scene* scene, SAA_CusvalList list,
                                           const char* name, float* value);
SAA_API SAA_Status SAA_cusvalSetFloatValue(const SAA_Scene* scene, SAA_CusvalList list,
                                           const char* name, float value);
SAA_API SAA_Status SAA_cusvalGetIntValue(const SAA_Scene* scene, SAA_CusvalList list,
                                         const char* name, int* value);
SAA_API SAA_Status SAA_cusvalSetIntValue(const SAA_Scene* scene, SAA_CusvalList list,
                                         const char* name, int value);
SAA_API SAA_Status SAA_cusvalGetStateValue(const SAA_Scene* scene, SAA_CusvalList list,
                                           const char* name, SAA_Boolean* value);
SAA_API SAA_Status SAA_cusvalSetStateValue(const SAA_Scene* scene, SAA_CusvalList list,
                                           const char* name, SAA_Boolean value);
SAA_API SAA_Status SAA_cusvalGetColorValue(const SAA_Scene* scene, SAA_CusvalList list,
                                           const char* name, SAA_Color* value);
SAA_API SAA_Status SAA_cusvalSetColorValue(const SAA_Scene* scene, SAA_CusvalList list,
                                           const char* name, const SAA_Color* value);
SAA_API SAA_Status SAA_cusvalFcurveGet(const SAA_Scene* scene, SAA_CusvalList list,
                                       const char* name, SAA_Elem* curve);
SAA_API SAA_Status SAA_cusvalFcurveCreate(const SAA_Scene* scene, SAA_CusvalList list,
                                          const char* name, SAA_Elem* curve);
/* Instances of a custom operator (kind "Actor", "Motion", "Model") in creation order. */
SAA_API SAA_Status SAA_cusOperatorGetNbInstances(const SAA_Scene* scene, const char* kind,
                                                 const char* name, int* count);
SAA_API SAA_Status SAA_cusOperatorGetInstances(const SAA_Scene* scene, const char* kind,
                                               const char* name, int count, SAA_Elem* out);
/* An operator parameter's animation curve, fetched through the operator's own element. */
SAA_API SAA_Status SAA_cusOperatorFcurveGet(const SAA_Scene* scene, const SAA_Elem* icon,
                                            const char* name, SAA_Elem* curve);
SAA_API SAA_Status SAA_cusOperatorGetNbFcurves(const SAA_Scene* scene, const SAA_Elem* icon,
                                               int* count);
SAA_API SAA_Status SAA_cusOperatorGetFcurveNameLengths(const SAA_Scene* scene, const SAA_Elem* icon,
                                                       int count, int* lengths);
/* names[i] must hold lengths[i] + 1 characters. */
SAA_API SAA_Status SAA_cusOperatorGetFcurveNames(const SAA_Scene* scene, const SAA_Elem* icon,
                                                 int count, char** names);

/* ---- Dialog items, pulldowns, text lists, pop-ups ------------------------------------------- */

/* Registers cb for one item of the open dialog; called as cb(dlg, item, data) on user changes. */
SAA_API SAA_Status SAA_dialogitemAddCallback(SAA_Dialog dlg, int item, SAA_DialogCallback cb,
                                             void* data);
SAA_API SAA_Status SAA_dialogitemRemoveCallback(SAA_Dialog dlg, int item);
SAA_API SAA_Status SAA_dialogitemGetVisibility(SAA_Dialog dlg, int item, SAA_Boolean* visible);
SAA_API SAA_Status SAA_dialogitemSetVisibility(SAA_Dialog dlg, int item, SAA_Boolean visible);
SAA_API SAA_Status SAA_dialogitemGetEnabledState(SAA_Dialog dlg, int item, SAA_Boolean* enabled);
SAA_API SAA_Status SAA_dialogitemSetEnabledState(SAA_Dialog dlg, int item, SAA_Boolean enabled);
SAA_API SAA_Status SAA_dialogitemGetIntValue(SAA_Dialog dlg, int item, int* value);
SAA_API SAA_Status SAA_dialogitemSetIntValue(SAA_Dialog dlg, int item, int value);
SAA_API SAA_Status SAA_dialogitemGetFloatValue(SAA_Dialog dlg, int item, float* value);
SAA_API SAA_Status SAA_dialogitemSetFloatValue(SAA_Dialog dlg, int item, float value);
SAA_API SAA_Status SAA_dialogitemGetStateValue(SAA_Dialog dlg, int item, SAA_Boolean* state);
SAA_API SAA_Status SAA_dialogitemSetStateValue(SAA_Dialog dlg, int item, SAA_Boolean state);
/* Length of a text item without the terminating NUL. */
SAA_API SAA_Status SAA_dialogitemGetStringLength(SAA_Dialog dlg, int item, int* length);
/* Copies at most bufSize - 1 characters and terminates. */
SAA_API SAA_Status SAA_dialogitemGetStringValue(SAA_Dialog dlg, int item, int bufSize, char* buf);
/* Callers pass index 0. */
SAA_API SAA_Status SAA_dialogitemSetStringValue(SAA_Dialog dlg, int item, int index,
                                                const char* text);
SAA_API SAA_Status SAA_dialogitemGetColorValue(SAA_Dialog dlg, int item, SAA_Color* value);
SAA_API SAA_Status SAA_dialogitemSetColorValue(SAA_Dialog dlg, int item, const SAA_Color* value);
SAA_API SAA_Status SAA_pulldownGetNb(SAA_Dialog dlg, int item, int* count);
SAA_API SAA_Status SAA_pulldownGetSelected(SAA_Dialog dlg, int item, int* entry);
SAA_API SAA_Status SAA_pulldownSetSelected(SAA_Dialog dlg, int item, int entry);
SAA_API SAA_Status SAA_pulldownSetEnabledState(SAA_Dialog dlg, int item, SAA_Boolean enabled,
                                               int count, const int* entries);
SAA_API SAA_Status SAA_textlistGetNb(SAA_Dialog dlg, int item, int* count);
SAA_API SAA_Status SAA_textlistGetNbSelected(SAA_Dialog dlg, int item, int* count);
/* Selected entry indices in ascending order. */
SAA_API SAA_Status SAA_textlistGetSelected(SAA_Dialog dlg, int item, int count, int* indices);
/* state 1 selects, 0 deselects; in single mode selecting one deselects the rest. */
SAA_API SAA_Status SAA_textlistSetSelected(SAA_Dialog dlg, int item, SAA_Boolean state, int count,
                                           const int* indices);
SAA_API SAA_Status SAA_textlistSetSelectionMode(SAA_Dialog dlg, int item, int mode);
SAA_API SAA_Status SAA_textlistClear(SAA_Dialog dlg, int item);
SAA_API SAA_Status SAA_textlistCreateItem(SAA_Dialog dlg, int item, int index, const char* text);
SAA_API SAA_Status SAA_textlistDestroyItem(SAA_Dialog dlg, int item, int index);
/* Pops a named dialog: a modal sub-dialog of the operator, or SAA_DIALOG_IN_PROGRESS. */
SAA_API SAA_Status SAA_dialogPopup(SAA_Dialog dlg, const char* name);

/* ---- Elements, names, copying, user data ---------------------------------------------------- */

SAA_API SAA_Status SAA_elementGetChapter(const SAA_Scene* scene, const SAA_Elem* elem,
                                         int* chapter);
/* Whether the record names an existing element. */
SAA_API SAA_Status SAA_elementIsValid(const SAA_Scene* scene, const SAA_Elem* elem,
                                      SAA_Boolean* valid);
/* Name, prefix and revision; lengths without the NUL; getters copy at most bufSize - 1
 * characters and terminate. */
SAA_API SAA_Status SAA_elementGetNameLength(const SAA_Scene* scene, const SAA_Elem* elem,
                                            int* length);
SAA_API SAA_Status SAA_elementGetName(const SAA_Scene* scene, const SAA_Elem* elem, int bufSize,
                                      char* buf);
SAA_API SAA_Status SAA_elementGetPrefixLength(const SAA_Scene* scene, const SAA_Elem* elem,
                                              int* length);
SAA_API SAA_Status SAA_elementGetPrefix(const SAA_Scene* scene, const SAA_Elem* elem, int bufSize,
                                        char* buf);
SAA_API SAA_Status SAA_elementGetRevision(const SAA_Scene* scene, const SAA_Elem* elem,
                                          int* revision);
/* Names need not be unique. */
SAA_API SAA_Status SAA_elementSetName(const SAA_Scene* scene, const SAA_Elem* elem,
                                      const char* name);
/* Whether two records name the same element. */
SAA_API SAA_Status SAA_elementIsEqual(const SAA_Scene* scene, const SAA_Elem* a, const SAA_Elem* b,
                                      SAA_Boolean* equal);
/* Destroys one element; a model's children move to its parent. */
SAA_API SAA_Status SAA_elementDestroy(const SAA_Scene* scene, const SAA_Elem* elem);
/* Copies a model under the current copy flags, placed under the template's parent. */
SAA_API SAA_Status SAA_elementCopy(const SAA_Scene* scene, const SAA_Elem* src, SAA_Elem* copy);
SAA_API SAA_Status SAA_copyFlagSet(int flags);
/* Wire colour index (palette entries 1 to 11) and wire type (0 or 1). */
SAA_API SAA_Status SAA_elementSetWireColor(const SAA_Scene* scene, const SAA_Elem* elem,
                                           int colour);
SAA_API SAA_Status SAA_modelSetWireType(const SAA_Scene* scene, const SAA_Elem* model, int type);
/* Size of a named block; an absent key fails and leaves size unwritten, an empty block gives
 * size 0. */
SAA_API SAA_Status SAA_elementGetUserDataSize(const SAA_Scene* scene, const SAA_Elem* elem,
                                              const char* key, int* size);
/* Copies the block into buf (size at least the block's size); *foreign is non-zero when the
 * block was written in the other byte order. */
SAA_API SAA_Status SAA_elementGetUserData(const SAA_Scene* scene, const SAA_Elem* elem,
                                          const char* key, int size, void* buf,
                                          SAA_Boolean* foreign);
/* Stores a block (flag 0). The host takes the buffer: it copies the bytes and releases buf
 * with free() on every call, failed or refused ones included; buf must come from malloc. */
SAA_API SAA_Status SAA_elementSetUserData(const SAA_Scene* scene, const SAA_Elem* elem,
                                          const char* key, int size, int flag, void* buf);
SAA_API SAA_Status SAA_elementDestroyUserData(const SAA_Scene* scene, const SAA_Elem* elem,
                                              const char* key);

/* ---- Selection ------------------------------------------------------------------------------ */

SAA_API SAA_Status SAA_selectlistGetNbElements(const SAA_Scene* scene, int* count);
/* The selected elements in selection order. */
SAA_API SAA_Status SAA_selectlistGetElements(const SAA_Scene* scene, int count, SAA_Elem* out);
/* mode 0 removes the elements, 1 adds them, 2 replaces the selection with them. */
SAA_API SAA_Status SAA_selectlistSetElements(const SAA_Scene* scene, int mode, int count,
                                             const SAA_Elem* elems);

/* ---- Relations ------------------------------------------------------------------------------ */

/* Elements related to elem by kind (SAA_REL_ANY for all) in creation order; direction 0: the
 * first of the records whose second is elem, 1: the second of the records whose first is elem.
 * option is 0. */
SAA_API SAA_Status SAA_relationGetNbElementsExtended(const SAA_Scene* scene, const SAA_Elem* elem,
                                                     int kind, int direction, int option,
                                                     SAA_RelHandle* handle, int* count);
SAA_API SAA_Status SAA_relationGetElementsExtended(const SAA_Scene* scene, const SAA_Elem* elem,
                                                   int kind, int direction, int option,
                                                   SAA_RelHandle handle, int count, SAA_Elem* out);
SAA_API SAA_Status SAA_relationCreate(const SAA_Scene* scene, const SAA_Elem* first,
                                      const SAA_Elem* second, int kind);
SAA_API SAA_Status SAA_relationDestroy(const SAA_Scene* scene, const SAA_Elem* first,
                                       const SAA_Elem* second, int kind);
/* Relates a material to a model: the record (material, model, SAA_REL_MATERIAL). */
SAA_API SAA_Status SAA_modelRelationCreateMat(const SAA_Scene* scene, const SAA_Elem* model,
                                              const SAA_Elem* material);

/* ---- Models: type, hierarchy, visibility, bounds -------------------------------------------- */

SAA_API SAA_Status SAA_modelGetType(const SAA_Scene* scene, const SAA_Elem* model, int* type);
/* A top-level model fails and gets a none record. */
SAA_API SAA_Status SAA_modelGetParent(const SAA_Scene* scene, const SAA_Elem* model,
                                      SAA_Elem* parent);
/* Makes child a child of parent, keeping its local transform. */
SAA_API SAA_Status SAA_modelSetParent(const SAA_Scene* scene, const SAA_Elem* child,
                                      const SAA_Elem* parent);
SAA_API SAA_Status SAA_modelCutParent(const SAA_Scene* scene, const SAA_Elem* model);
SAA_API SAA_Status SAA_modelGetNbChildren(const SAA_Scene* scene, const SAA_Elem* model,
                                          int* count);
/* Direct children in the order they were parented. */
SAA_API SAA_Status SAA_modelGetChildren(const SAA_Scene* scene, const SAA_Elem* model, int count,
                                        SAA_Elem* out);
SAA_API SAA_Status SAA_modelDestroyBranch(const SAA_Scene* scene, const SAA_Elem* model);
SAA_API SAA_Status SAA_modelGetNodeVisibility(const SAA_Scene* scene, const SAA_Elem* model,
                                              SAA_Boolean* visible);
SAA_API SAA_Status SAA_modelSetNodeVisibility(const SAA_Scene* scene, const SAA_Elem* model,
                                              SAA_Boolean visible);
SAA_API SAA_Status SAA_modelSetBranchVisibility(const SAA_Scene* scene, const SAA_Elem* model,
                                                SAA_Boolean visible);
/* Axis-aligned box of the vertices in the model's own coordinates; zeros without vertices. */
SAA_API SAA_Status SAA_modelGetBoundingBox(const SAA_Scene* scene, const SAA_Elem* model,
                                           float* minX, float* minY, float* minZ, float* maxX,
                                           float* maxY, float* maxZ);

/* ---- Transforms ----------------------------------------------------------------------------- */

/* mode SAA_GLOBAL (1) or SAA_LOCAL (0). local = S R T with R = Rx Ry Rz, global = local x the
 * parent's global; a top-level model's global matrix is its local one, bit for bit. */
SAA_API SAA_Status SAA_modelGetMatrix(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                                      SAA_Matrix m);
/* The world matrix as evaluated. */
SAA_API SAA_Status SAA_modelGetDeformationMatrix(const SAA_Scene* scene, const SAA_Elem* model,
                                                 SAA_Matrix m);
SAA_API SAA_Status SAA_modelGetTranslation(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                                           float* x, float* y, float* z);
SAA_API SAA_Status SAA_modelGetRotation(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                                        float* x, float* y, float* z);
SAA_API SAA_Status SAA_modelGetScaling(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                                       float* x, float* y, float* z);
/* mode as in the getters; the two flag words after it are accepted and ignored. Setting a global
 * value of a child solves its local channels against the parent. */
SAA_API SAA_Status SAA_modelSetTranslation(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                                           int flag1, int flag2, float x, float y, float z);
SAA_API SAA_Status SAA_modelSetRotation(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                                        int flag1, int flag2, float x, float y, float z);
SAA_API SAA_Status SAA_modelSetScaling(const SAA_Scene* scene, const SAA_Elem* model, int mode,
                                       int flag1, int flag2, float x, float y, float z);
/* Multiplies the static scaling by the factors. */
SAA_API SAA_Status SAA_modelAddScaling(const SAA_Scene* scene, const SAA_Elem* model, float fx,
                                       float fy, float fz);
/* X, Y, Z channel curves (none records where a channel is not animated), and their creation. */
SAA_API SAA_Status SAA_modelGetTranslationFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                                  SAA_Elem out[3]);
SAA_API SAA_Status SAA_modelGetRotationFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                               SAA_Elem out[3]);
SAA_API SAA_Status SAA_modelGetScalingFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                              SAA_Elem out[3]);
SAA_API SAA_Status SAA_modelCreateRotationFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                                  SAA_Elem out[3]);
SAA_API SAA_Status SAA_modelCreateScalingFcurves(const SAA_Scene* scene, const SAA_Elem* model,
                                                 SAA_Elem out[3]);

/* ---- Matrices ------------------------------------------------------------------------------- */

/* Fails on a singular matrix. */
SAA_API SAA_Status SAA_matrixInvert(const SAA_Matrix m, SAA_Matrix inverse);
/* Whether every element differs by at most tolerance. */
SAA_API SAA_Status SAA_matrixIsEqual(const SAA_Matrix a, const SAA_Matrix b, float tolerance,
                                     SAA_Boolean* equal);
/* R = Rx Ry Rz of three angles in degrees, zero translation. */
SAA_API SAA_Status SAA_matrixCreateXYZRotation(float rx, float ry, float rz, SAA_Matrix m);
/* S R T, the routine the model matrices are built with. */
SAA_API SAA_Status SAA_matrixCreateTransformations(const SAA_Vector* scaling,
                                                   const SAA_Vector* rotation,
                                                   const SAA_Vector* translation, SAA_Matrix m);
/* Rotation by angle degrees about axis (normalised inside; fails for a zero axis). */
SAA_API SAA_Status SAA_matrixCreateAxisRotation(const SAA_Vector* axis, float angle, SAA_Matrix m);
/* The minimal rotation that takes direction onto +Y; identity for a zero direction. */
SAA_API SAA_Status SAA_matrixAlignWithYAxis(const SAA_Vector* direction, SAA_Matrix m);
/* out = a x b; out may be a or b. */
SAA_API SAA_Status SAA_matrixMultiply(const SAA_Matrix a, const SAA_Matrix b, SAA_Matrix out);

/* ---- Vertices, triangles, polygons, mesh editing -------------------------------------------- */

SAA_API SAA_Status SAA_modelGetNbVertices(const SAA_Scene* scene, const SAA_Elem* model,
                                          int* count);
/* kind SAA_VERTEX_LOCAL (2) gives the model's own coordinates. */
SAA_API SAA_Status SAA_modelGetVertices(const SAA_Scene* scene, const SAA_Elem* model, int kind,
                                        int start, int count, SAA_DVector* out);
SAA_API SAA_Status SAA_modelSetVertices(const SAA_Scene* scene, const SAA_Elem* model, int start,
                                        int count, const SAA_DVector* vertices);
/* One tag flag per vertex. */
SAA_API SAA_Status SAA_modelGetVerticesTagged(const SAA_Scene* scene, const SAA_Elem* model,
                                              int count, SAA_Boolean* tags);
SAA_API SAA_Status SAA_modelSetVerticesTagged(const SAA_Scene* scene, const SAA_Elem* model,
                                              int count, const SAA_Boolean* tags);
/* Triangulation (level 2, option 0 reads the evaluated mesh). */
SAA_API SAA_Status SAA_modelGetNbTriangles(const SAA_Scene* scene, const SAA_Elem* model, int level,
                                           int option, int* count);
SAA_API SAA_Status SAA_modelGetTriangles(const SAA_Scene* scene, const SAA_Elem* model, int level,
                                         int option, int count, SAA_Triangle* out);
SAA_API SAA_Status SAA_modelGetNbTriVertices(const SAA_Scene* scene, const SAA_Elem* model,
                                             int level, int option, int* count);
SAA_API SAA_Status SAA_modelGetTriVertices(const SAA_Scene* scene, const SAA_Elem* model, int level,
                                           int option, int count, SAA_DVector* out);
/* Three control vertices per triangle. */
SAA_API SAA_Status SAA_triangleGetCtrlVertices(const SAA_Scene* scene, const SAA_Elem* model,
                                               int level, int option, int count,
                                               const SAA_Triangle* tris, SAA_CtrlVertex* out);
SAA_API SAA_Status SAA_ctrlVertexGetIndices(const SAA_Scene* scene, const SAA_Elem* model,
                                            int count, const SAA_CtrlVertex* cvs, int* indices);
SAA_API SAA_Status SAA_modelClearTriangles(const SAA_Scene* scene, const SAA_Elem* model);
/* Polygon records from polygon start (kind 2). */
SAA_API SAA_Status SAA_meshGetPolygons(const SAA_Scene* scene, const SAA_Elem* model, int kind,
                                       int start, int count, SAA_Polygon* out);
/* The corners of the polygons, concatenated in polygon order. */
SAA_API SAA_Status SAA_polygonGetCtrlVertices(const SAA_Scene* scene, const SAA_Elem* model,
                                              int count, const SAA_Polygon* polys,
                                              SAA_CtrlVertex* out);
SAA_API SAA_Status SAA_ctrlVertexSetColors(const SAA_Scene* scene, const SAA_Elem* model, int count,
                                           const SAA_CtrlVertex* cvs, const SAA_Color* colours);
/* Replaces a mesh's geometry; fails on a vertex index out of range. */
SAA_API SAA_Status SAA_meshEdit(const SAA_Scene* scene, const SAA_Elem* model, int nVertices,
                                const SAA_DVector* vertices, int nPolygons, const int* polygonSizes,
                                const int* indices);
/* Shape animation. */
SAA_API SAA_Status SAA_modelGetNbShapes(const SAA_Scene* scene, const SAA_Elem* model, int* count);
SAA_API SAA_Status SAA_modelGetShapeFcurve(const SAA_Scene* scene, const SAA_Elem* model,
                                           SAA_Elem* curve);
SAA_API SAA_Status SAA_modelAddShape(const SAA_Scene* scene, const SAA_Elem* model, SAA_Time t,
                                     int count, const SAA_DVector* vertices);
SAA_API SAA_Status SAA_modelRemoveShape(const SAA_Scene* scene, const SAA_Elem* model, int index);

/* ---- Creation of scene objects -------------------------------------------------------------- */

SAA_API SAA_Status SAA_nullCreate(const SAA_Scene* scene, SAA_Elem* out);
/* A polygon mesh; fails on a vertex index out of range. */
SAA_API SAA_Status SAA_meshCreate(const SAA_Scene* scene, int nVertices,
                                  const SAA_DVector* vertices, int nPolygons,
                                  const int* polygonSizes, const int* indices, SAA_Elem* out);
/* Cube of edge size centred on the origin (8 vertices, 6 quads). */
SAA_API SAA_Status SAA_meshCreateCube(const SAA_Scene* scene, float size, SAA_Elem* out);
SAA_API SAA_Status SAA_meshCreateDodecahedron(const SAA_Scene* scene, float radius, SAA_Elem* out);
SAA_API SAA_Status SAA_meshCreateSphere(const SAA_Scene* scene, float radius, int divU, int divV,
                                        SAA_Elem* out);
SAA_API SAA_Status SAA_patchCreateSphere(const SAA_Scene* scene, int a, int b, float radius, int c,
                                         int d, SAA_Elem* out);
SAA_API SAA_Status SAA_splineCreateSquare(const SAA_Scene* scene, float size, SAA_Elem* out);
SAA_API SAA_Status SAA_splineCreateCircle(const SAA_Scene* scene, int a, float radius, int c,
                                          SAA_Elem* out);
/* A force control: kind 0 gravity, 2 wind, electric or magnetic. */
SAA_API SAA_Status SAA_dynamicControlCreate(const SAA_Scene* scene, int kind, SAA_Elem* out);

/* ---- Materials, lights, shaders, shader databases ------------------------------------------- */

SAA_API SAA_Status SAA_materialCreate(const SAA_Scene* scene, SAA_Elem* out);
SAA_API SAA_Status SAA_materialSetShadingModel(const SAA_Scene* scene, const SAA_Elem* material,
                                               int model);
SAA_API SAA_Status SAA_materialGetDiffuse(const SAA_Scene* scene, const SAA_Elem* material,
                                          float* r, float* g, float* b);
SAA_API SAA_Status SAA_materialGetTransparency(const SAA_Scene* scene, const SAA_Elem* material,
                                               float* transparency);
SAA_API SAA_Status SAA_materialGetDiffuseFcurves(const SAA_Scene* scene, const SAA_Elem* material,
                                                 SAA_Elem out[3]);
SAA_API SAA_Status SAA_materialGetTransparencyFcurve(const SAA_Scene* scene,
                                                     const SAA_Elem* material, SAA_Elem* out);
SAA_API SAA_Status SAA_lightCreate(const SAA_Scene* scene, int type, SAA_Elem* out);
SAA_API SAA_Status SAA_lightSetColor(const SAA_Scene* scene, const SAA_Elem* light, float r,
                                     float g, float b);
/* Loads a shader library folder. */
SAA_API SAA_Status SAA_databaseLoad(const char* folder, SAA_Database* db);
/* Attaches a shader of kind (21 material, 23 volume) from the library's kind folder. */
SAA_API SAA_Status SAA_elementMRShaderCreate(const SAA_Scene* scene, const SAA_Elem* material,
                                             SAA_Database db, int kind, const char* file,
                                             SAA_Elem* shader);
SAA_API SAA_Status SAA_elementMRShaderGetNb(const SAA_Scene* scene, const SAA_Elem* material,
                                            int kind, int* count);
SAA_API SAA_Status SAA_elementMRShaderGet(const SAA_Scene* scene, const SAA_Elem* material,
                                          int kind, int count, SAA_Elem* out);

/* ---- Animation curves ----------------------------------------------------------------------- */

SAA_API SAA_Status SAA_fcurveEval(const SAA_Scene* scene, const SAA_Elem* curve, SAA_Time t,
                                  float* value);
/* Registers cb on an operator curve of ctx; called after every user edit of the curve. */
SAA_API SAA_Status SAA_fcurveAddCallback(SAA_CustomContext ctx, const char* curveName,
                                         SAA_FcurveCallback cb, void* data);
SAA_API SAA_Status SAA_fcurveGetInterpolation(const SAA_Scene* scene, const SAA_Elem* curve,
                                              int* interpolation);
SAA_API SAA_Status SAA_fcurveSetInterpolation(const SAA_Scene* scene, const SAA_Elem* curve,
                                              int interpolation);
SAA_API SAA_Status SAA_fcurveGetExtrapolation(const SAA_Scene* scene, const SAA_Elem* curve,
                                              int* pre, int* post);
SAA_API SAA_Status SAA_fcurveSetExtrapolation(const SAA_Scene* scene, const SAA_Elem* curve,
                                              int pre, int post);
SAA_API SAA_Status SAA_fcurveGetActive(const SAA_Scene* scene, const SAA_Elem* curve,
                                       SAA_Boolean* active);
SAA_API SAA_Status SAA_fcurveSetActive(const SAA_Scene* scene, const SAA_Elem* curve,
                                       SAA_Boolean active);
SAA_API SAA_Status SAA_fcurveGetActivationFcurve(const SAA_Scene* scene, const SAA_Elem* curve,
                                                 SAA_Elem* activation);
SAA_API SAA_Status SAA_fcurveGetNbKeys(const SAA_Scene* scene, const SAA_Elem* curve, int* count);
SAA_API SAA_Status SAA_fcurveGetKeys(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                     SAA_FcurveKey* keys);
SAA_API SAA_Status SAA_fcurveKeysGetTimes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                          const SAA_FcurveKey* keys, SAA_Time* out);
SAA_API SAA_Status SAA_fcurveKeysGetValues(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                           const SAA_FcurveKey* keys, float* out);
SAA_API SAA_Status SAA_fcurveKeysGetInterpolations(const SAA_Scene* scene, const SAA_Elem* curve,
                                                   int count, const SAA_FcurveKey* keys, int* out);
/* Slopes in value units per second: first on the left of the key, second on the right. */
SAA_API SAA_Status SAA_fcurveKeysGetSlopes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                           const SAA_FcurveKey* keys, float* first, float* second);
SAA_API SAA_Status SAA_fcurveKeysGetSlopeTypes(const SAA_Scene* scene, const SAA_Elem* curve,
                                               int count, const SAA_FcurveKey* keys, int* out);
SAA_API SAA_Status SAA_fcurveKeysGetKeyTypes(const SAA_Scene* scene, const SAA_Elem* curve,
                                             int count, const SAA_FcurveKey* keys, int* out);
SAA_API SAA_Status SAA_fcurveKeysSetTimes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                          const SAA_FcurveKey* keys, const SAA_Time* times);
SAA_API SAA_Status SAA_fcurveKeysSetValues(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                           const SAA_FcurveKey* keys, const float* values);
SAA_API SAA_Status SAA_fcurveKeysSetInterpolations(const SAA_Scene* scene, const SAA_Elem* curve,
                                                   int count, const SAA_FcurveKey* keys,
                                                   const int* interpolations);
SAA_API SAA_Status SAA_fcurveKeysSetSlopes(const SAA_Scene* scene, const SAA_Elem* curve, int count,
                                           const SAA_FcurveKey* keys, const float* first,
                                           const float* second);
SAA_API SAA_Status SAA_fcurveKeysSetSlopeTypes(const SAA_Scene* scene, const SAA_Elem* curve,
                                               int count, const SAA_FcurveKey* keys,
                                               const int* slopeTypes);
SAA_API SAA_Status SAA_fcurveKeysSetKeyTypes(const SAA_Scene* scene, const SAA_Elem* curve,
                                             int count, const SAA_FcurveKey* keys,
                                             const int* keyTypes);
/* Creates one key (time and value are then set through the key setters). */
SAA_API SAA_Status SAA_fcurveCreateKey(const SAA_Scene* scene, const SAA_Elem* curve,
                                       SAA_FcurveKey* key);
SAA_API SAA_Status SAA_fcurveDestroyKey(const SAA_Scene* scene, const SAA_Elem* curve,
                                        const SAA_FcurveKey* key);

#ifdef __cplusplus
}
#endif

#endif /* SAA_H */

/*
 * Frees a context's bound instance and removes keyed user data from elements.
 */
#include "framework/zr_host_glue.h"

void zrReleaseBound(SAA_CustomContext ctx, CZRContext* op) {
    delete op;
    // Without this, a later fetch could return the deleted pointer.
    SAA_customContextSetInstanceData(ctx, nullptr);
}

void zrDropUserData(const SAA_Scene& scene, const SAA_Elem& element, const char* key) {
    int size = 0;
    // A record reported with size 0 also stays.
    if (SAA_elementGetUserDataSize(&scene, &element, key, &size) == SAA_SUCCESS && size > 0) {
        SAA_elementDestroyUserData(&scene, &element, key);
    }
}

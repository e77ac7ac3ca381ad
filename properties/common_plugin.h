// What the operators of the scene property library share: the start line of an entry point,
// the instance lookup, element names and the registration of dialog callbacks.
#pragma once

#include <string>

#include "framework/zr_context.h"
#include "saa.h"

// "Name: %s, Module: %s, Version: %s" straight to the status bar at level 1, then the
// plug-in error filter.
void announceOperator(const char* name, const char* module, const char* version);

// The instance bound to the context; the host's status when the lookup fails (the instance
// is then null), else 0 with a null instance when none is bound.
SAA_Status fetchInstance(SAA_CustomContext ctx, CZRContext*& instance);

// Deletes the context's instance and unbinds it; 0, or the status of a failed lookup.
SAA_Status releaseInstance(SAA_CustomContext ctx);

// The element's name; false when the host cannot give it.
bool elementName(const SAA_Scene& scene, const SAA_Elem& element, std::string& name);

// One row of a callback table: the callback and the items it serves, ending with 0.
struct DialogCallbackRow {
    SAA_DialogCallback callback;
    int items[4];
};

// Registers every row's callback for each of its items with data; the host's status of the
// first refusal, else 0.
SAA_Status addDialogCallbacks(SAA_Dialog dialog, const DialogCallbackRow* rows, int rowCount,
                              void* data);

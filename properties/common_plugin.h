// What the operators of the scene property library share beside the framework's host glue:
// the start line of an entry point and element names.
#pragma once

#include <string>

#include "framework/zr_context.h"
#include "saa.h"

// "Name: %s, Module: %s, Version: %s" straight to the status bar at level 1, then the
// plug-in error filter.
void announceOperator(const char* name, const char* module, const char* version);

// The element's name; false when the host cannot give it.
bool elementName(const SAA_Scene& scene, const SAA_Elem& element, std::string& name);

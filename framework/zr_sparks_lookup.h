// How the operators that work with the particle system (its members, the frame saver) reach it: the
// lookup of its element, and the post of a message that the particle system acts on when
// the host evaluates it.
#pragma once

#include <vector>

#include "framework/zr_user_data.h"
#include "saa.h"

constexpr char kSparksLookupName[] = "ZR_Sparks";
constexpr char kSparksLookupKind[] = "Actor";

// The elements of the scene's operators of that kind and name, in the host's order. 0; the
// host's status when an instance query fails, after "Cannot list the <name> operators of the
// scene" (level 2), since a member or a system missed that way changes what is computed; 1
// when the buffer cannot be allocated. out is empty unless 0.
int zrListOperatorInstances(const SAA_Scene& scene, const char* kind, const char* name,
                            std::vector<SAA_Elem>& out);

// Fills out with the element of the scene's first particle-system operator, or names no
// element when there is none or when that first one has been cleaned up (a later one is not
// looked at). 0, also when out is empty; the host's status when an instance query fails; -1
// when the instance buffer cannot be allocated. The context is not used.
int findSparksElement(SAA_CustomContext context, const SAA_Scene& scene, SAA_Elem& out);

// Evaluates the element at the time of the play control's current frame; the host's status
// of the evaluation (a failed frame read evaluates at frame 0).
SAA_Status evaluateAtCurrentFrame(const SAA_Scene& scene, const SAA_Elem& element);

// Shows "Name: %s, Module: %s, Version: %s" on the status bar at level 1, also while quiet.
void announceSparksOperator(const char* name, const char* version);

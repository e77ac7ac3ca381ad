// The particle system's mailbox dispatcher and its own upkeep of the source and particle-type
// lists: rebuilt from the member operators of the scene, emptied, or one member removed
// with what hangs on it.
#pragma once

#include "framework/zr_user_data.h"
#include "particles/zr_sparks_operator.h"

// Acts on the message's code; codes it does not know are ignored. Always true.
bool dispatchSparksMessage(CSparksOperator& op, const MailboxMessage& message);

// Rebuild the lists from the scene's member operators: 0, the failing host status, or 1
// when memory is short; the list is then empty.
int readSources(CSparksOperator& op);
int readParticleTypes(CSparksOperator& op);
void deleteSources(CSparksOperator& op);
// Sources keep no pointer to a deleted type: they emit nothing until linked again.
void deleteParticleTypes(CSparksOperator& op);
// False when no source has the id.
bool removeSource(CSparksOperator& op, int id);
// The type's particles go at once, and sources that emitted it emit nothing. False when no
// type has the id.
bool removeSparkParticleType(CSparksOperator& op, int id);
// Points every emission link at its target type; links to a type that is gone are erased.
void relinkEmissionLinks(CSparksOperator& op);

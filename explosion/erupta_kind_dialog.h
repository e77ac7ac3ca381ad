// The explosion's kind sub-dialogs: their set-up exports FireSndSetup, SmokeSndSetup and
// SparksSndSetup, the fill and the emitted-kind rule.
#pragma once

#include "explosion/erupta_instance.h"
#include "saa.h"

// Every item of the kind's sub-dialog from its values (angles in degrees, ASI_FRAME in
// seconds) and the fire-light items; the status of the last host call.
SAA_Status fillKindDialog(SAA_Dialog dialog, const CExplosionOperator& op, int kind);
// The particle items are enabled unless the emitted kind is 1 (the stream itself). item
// below 2 is the emitted kind; otherwise pulldown 69 is read.
int onEmittedKindChanged(SAA_Dialog dialog, int item, void* data);

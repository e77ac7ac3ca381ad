// What the host's custom context of a ZR_Erupta operator holds: the operator record with the
// stream lists and fans of its run, and the life-cycle operations the entry points and the
// dialog callbacks share.
#pragma once

#include <string>

#include "explosion/zr_explosion_fans.h"
#include "explosion/zr_explosion_operator.h"
#include "explosion/zr_explosion_streams.h"
#include "framework/zr_user_data.h"
#include "saa.h"

struct EruptaInstance {
    CExplosionOperator op;  // first member: its scene record is the instance's scene
    ExplosionSimulation sim;
    // The main dialog is open through edit (the update gate stays closed until OK or Cancel).
    bool dialogOpen = false;
    // The frame base last reported as too long for a frame-file name, so that it is reported
    // once and not at every update.
    std::string reportedBase;
    // The last settings-limit line shown, so that a stored block outside the limits is said
    // once and not at every update.
    std::string reportedLimits;
    // The render shader's "filename" the host refused to set: set at the next update.
    bool shaderFileNamePending = false;
};

// The instance behind a custom context, or null (no instance, or the host refused).
EruptaInstance* fetchEruptaInstance(SAA_CustomContext ctx);
// The same for a pop-up dialog's setup, which says at level 3 that the dialog cannot open when
// the host refuses the instance: the host shows no status of a pop-up's setup.
EruptaInstance* fetchEruptaDialogInstance(SAA_CustomContext ctx, const char* dialog);

// A new instance registered as the context's instance data; null, nothing registered, when
// it cannot be made.
EruptaInstance* createExplosionInstance(SAA_CustomContext ctx);

// Frees every per-run table and the icon geometry, and empties the obstacle and fan lists.
void freeExplosionRun(EruptaInstance& inst);
void freeExplosionObstacles(CExplosionOperator& op);
void freeExplosionFans(ExplosionSimulation& sim);

// The mailbox on an element: reads a message and leaves an empty one (false when there is
// none, or when the host will not read it: that is said and the message stays), and posts
// the empty message that makes the element a receiver.
bool readRecomputeMessage(CExplosionOperator& op, const SAA_Elem& element, MailboxMessage& message);
bool postEmptyMessage(CExplosionOperator& op, const SAA_Elem& element);

// Configures the frame viewer from the display switches, and with it opens it on the frame
// base.
void configureExplosionViewer(CExplosionOperator& op);
void setUpExplosionViewer(CExplosionOperator& op);
// The viewer's palette: entries 6, 5, 4, then 0.
void setExplosionPalette(CExplosionOperator& op);

// The curve callback of every operator curve: asks for a recompute.
int onCurveChanged(SAA_CustomContext ctx, void* data);
// Fetches the 12 colour curves and 21 parameter curves by name into the operator.
SAA_Status fetchExplosionCurves(CExplosionOperator& op);

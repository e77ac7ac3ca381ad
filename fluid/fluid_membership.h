// How the fluid operator finds and keeps its members: the sources and particle types that
// member operators contribute, rebuilt from the scene, and the mailbox messages they post.
#pragma once

#include <memory>
#include <vector>

#include "fluid/liquara_operator.h"
#include "framework/zr_user_data.h"
#include "saa.h"

constexpr char kLiquaraOperatorName[] = "ZR_Liquara";
constexpr char kLiquaraSourceName[] = "ZR_LiquaraSource";
constexpr char kLiquaraParticleName[] = "ZR_LiquaraParticle";
constexpr char kLiquaraOperatorKind[] = "Actor";
constexpr char ZR_LQ_OBSTACLE[] = "ZR_LQ_OBSTACLE";

// What the membership does beyond its lists: make and load a run-time source from its
// element, and reset the simulation (the scene objects are collected again). Null entries
// make a plain source, load nothing and reset nothing.
struct FluidMemberActions {
    std::unique_ptr<CSourceElement> (*newSource)() = nullptr;
    void (*loadSource)(CLiquaraOperator& op, CSourceElement& source) = nullptr;
    void (*resetSimulation)(CLiquaraOperator& op) = nullptr;
};

// The first fluid operator's element in the host's order; none when there is none or it
// was cleaned up. The host's status of a failing query.
int findLiquaraElement(const SAA_Scene& scene, SAA_Elem& element);

// Rebuild the lists from the given member elements, in that order.
void rebuildSources(CLiquaraOperator& op, const std::vector<SAA_Elem>& elements,
                    const FluidMemberActions& actions);
void rebuildParticleTypes(CLiquaraOperator& op, const std::vector<SAA_Elem>& elements);
// Rebuild the lists from the scene's member operators: 0, the host's status of a failing
// query (the list is then empty), or 1 when memory is short.
int readSources(CLiquaraOperator& op, const FluidMemberActions& actions);
int readParticleTypes(CLiquaraOperator& op);

void deleteSources(CLiquaraOperator& op);
void deleteParticleTypes(CLiquaraOperator& op);
// False when no member has that id.
bool removeSource(CLiquaraOperator& op, int id);
// The sources emitting the type emit nothing, and its particles leave both sets.
bool removeFluidParticleType(CLiquaraOperator& op, int id);

// Carries out one mailbox message; codes the fluid does not know do nothing.
bool dispatchLiquaraMessage(CLiquaraOperator& op, const MailboxMessage& message,
                            const FluidMemberActions& actions);

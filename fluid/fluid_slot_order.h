// The slots of the fluid's particle sets reordered by grid cell, so that particles near each
// other in space sit near each other in the slot arrays the step walks: the wall slots first,
// then the fluid, each range by fine cell (a third of a grid cell), within one by position,
// and particles at one point in the order they joined the set. Null slots are dropped. The
// reordering changes the order of every sum over slots and of the pressure rows, so a run's
// results differ from a run without it; the order depends only on the positions (and the
// order of joining), so reruns stay identical.
#pragma once

#include <cstdint>
#include <vector>

#include "fluid/fluid_particle.h"
#include "framework/zr_uniform_grid.h"

// True when the frame step reorders the slots before the first sub-step of this frame: every
// slotOrderInterval frames of the solver state, counted from the run's start frame.
bool slotOrderDue(int frame, int startFrame);

// The key the slots are sorted by: the cell of x in a grid finer by three on each axis than
// the given one, z fastest, then y, then x. A coordinate beyond the grid clamps onto it; a
// position that is not a number comes after every cell.
uint64_t fineCellKey(const CUniformGrid<int>& grid, const CVector3& x);

// The slots of the set by fine cell, within one by position and then in the order the
// particles joined the set: walls first. Null slots are left out. wallCount receives the number of
// live wall slots listed.
void cellSlotOrder(const CFluidParticleSet& set, const CUniformGrid<int>& grid,
                   std::vector<int32_t>& order, int32_t& wallCount);

// Reorders the pilots and the slaves by the cells of the pilot grid, which it builds, and
// leaves that grid built over the new slots. Everything that names a pilot slot is mapped to
// the new slots: the neighbour lists of both sets, the wall cells of the wall boxes; the
// pressure rows are renumbered in the new slot order. The step's working arrays indexed by
// slot are rebuilt by every pass that reads them and need no mapping.
void reorderFluidSlots(CFluidParticleSet& pilots, CFluidParticleSet& slaves);

// The live slots of the set in the order their particles joined it: the order of the frame
// files, which reordering leaves as it was.
void joinOrder(const CFluidParticleSet& set, std::vector<int32_t>& order);

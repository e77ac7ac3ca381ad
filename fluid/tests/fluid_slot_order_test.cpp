#include "fluid/fluid_slot_order.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fluid/fluid_explicit.h"
#include "fluid/fluid_neighbours.h"
#include "fluid/fluid_wall_box.h"
#include "fluid/tests/fluid_tank.h"
#include "fluid/tests/fluid_test_support.h"
#include "fluid/wall_boxes.h"
#include "framework/zr_frame_file.h"

namespace {

std::string bits(float v) {
    uint32_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    char s[16];
    std::snprintf(s, sizeof s, "%08x ", u);
    return s;
}
std::string bits(const CVector3& v) {
    return bits(v.x) + bits(v.y) + bits(v.z);
}

// The id of the particle in a slot of the set, or a mark for a slot that names none.
std::string idAt(const CFluidParticleSet& set, int32_t slot) {
    const CFluidParticle* p = set.at(slot);
    return p ? std::to_string(p->particleId) + " " : "none ";
}

// Every field of a particle, with the slots it names written as the ids found there, so that
// two descriptions agree whatever slots the particles hold. The row is left out: its number
// follows the slot order, which is checked on its own.
std::string describe(CFluidParticleSet& set, int slot, const CFluidParticleSet& pilots) {
    const CFluidParticle& p = *set.at(slot);
    std::string d = bits(p.position) + bits(p.velocity) + std::to_string(p.particleId) + " ";
    d += std::to_string(p.colour.r) + "," + std::to_string(p.colour.g) + "," +
         std::to_string(p.colour.b) + "," + std::to_string(p.colour.a) + " " + bits(p.size);
    d += bits(p.acceleration) + bits(p.savedPosition) + bits(p.previousVelocity);
    d += bits(p.pressure) + bits(p.density) + bits(p.typeDensity) + bits(p.wallPointDistance) +
         bits(p.wallParticleDistance);
    d += "| ";
    const FluidNeighbourList l = set.neighbours(slot);
    for (int k = 0; k < l.count; ++k) {
        d += idAt(pilots, l.slots[k]) + bits(l.weights[k]);
    }
    d += "| ";
    for (const CVector3& w : p.wallPoints) {
        d += bits(w);
    }
    d += "| " + std::to_string(p.state) + " " + std::to_string(p.row >= 0) + " " +
         std::to_string(p.fluidNeighbourCount) + " " + std::to_string(p.killFlag) + " " +
         std::to_string(p.wetCounter) + " " + std::to_string(p.wetLimit) + " " +
         std::to_string(reinterpret_cast<uintptr_t>(p.type)) + " " + std::to_string(p.age) + " " +
         std::to_string(p.lifetime) + " " + std::to_string(p.seed) + " " +
         std::to_string(p.cache.stamp) + " " + std::to_string(p.cache.held) + " " +
         bits(p.cache.mass) + bits(p.cache.viscosity) + bits(p.cache.tension) +
         std::to_string(p.arrival);
    return d;
}

std::map<int, std::string> describeSet(CFluidParticleSet& set, const CFluidParticleSet& pilots) {
    std::map<int, std::string> out;
    for (int i = 0; i < set.slotCount(); ++i) {
        if (const CFluidParticle* p = set.at(i)) {
            out[p->particleId] = describe(set, i, pilots);
        }
    }
    return out;
}

// The wall particle of every coded cell of every box, by id; a cell whose particle could not
// be made counts as interior, as the wall boxes take it.
std::vector<std::string> wallCells(const CFluidParticleSet& pilots) {
    std::vector<std::string> out;
    for (const auto& box : fluidSolverState().wallBoxes) {
        for (int code : box->cells) {
            out.push_back(code >= 0 && pilots.at(code)
                              ? idAt(pilots, code)
                              : std::to_string(code >= 0 ? WALL_CELL_INTERIOR : code));
        }
    }
    return out;
}

// A lined box with a block of pilots and slaves added in a scrambled order, some removed,
// every field of every particle set to a value of its own, and the lists, rows and wall
// points of a sub-step in place.
class SlotOrderTest : public testing::Test {
protected:
    std::unique_ptr<CFluidParticleType> water, oil;
    CFluidParticleSet pilots, slaves;

    void SetUp() override {
        fluidtest::setUpSolver(0.1f, 0.01f);
        water = fluidtest::makeType(fluidtest::waterRow());
        oil = fluidtest::makeType(fluidtest::waterRow());
        makeWallBoxes(2);
        const float m = 0.001f;
        setWallBox(0, CVector3(-0.3f, -0.3f, -0.3f), CVector3(1.0f + m, 0, 0),
                   CVector3(0, 0.3f + m, 0), CVector3(0, 0, 1.0f + m));
        setWallBox(1, CVector3(-0.3f, 0.0f, -0.3f), CVector3(0.3f + m, 0, 0),
                   CVector3(0, 0.6f + m, 0), CVector3(0, 0, 1.0f + m));
        addWallBoxParticles(pilots);
        resolveWallBoxOverlaps(pilots);
        buildWallPointGrid(kFluidGridCap);
        for (int q = 0; q < 64; ++q) {
            const int k = (q * 37) % 64;  // a permutation of the block's points
            const CVector3 x(0.05f + 0.1f * (k % 4), 0.05f + 0.1f * ((k / 4) % 4),
                             0.05f + 0.1f * (k / 16));
            CFluidParticleType* t = k % 3 == 0 ? oil.get() : water.get();
            pilots.addFluidParticle(t, 100 + k, 900 + k, x, CVector3(0.01f * k, 0, 0),
                                    FLUID_STATE_FLUID, true, 1);
            slaves.addFluidParticle(t, 200 + k, 800 + k, x + CVector3(0.02f, 0.03f, 0.04f),
                                    CVector3(0, 0.01f * k, 0), FLUID_STATE_FLUID, true, 1);
        }
        // Holes, as removals leave them, and a wall particle that could not be made.
        pilots.slots[3].reset();
        pilots.slots[pilots.wallCount + 5].reset();
        pilots.slots[pilots.wallCount + 40].reset();
        slaves.slots[11].reset();

        // A sub-step's lists, wall points, densities and rows.
        buildParticleGrid(pilots, kFluidGridCap);
        explicitStep(pilots, FluidForceList());
        const FluidSolverState& s = fluidSolverState();
        FluidSearchView view;
        buildSearchView(pilots, view);
        slaves.lists.clear();
        for (int i = 0; i < slaves.slotCount(); ++i) {
            findNeighbours(slaves, i, view, s.kernelRadius, s.particleGrid.get(),
                           pilots.slotCount());
            if (CFluidParticle* q = slaves.at(i)) {
                findWallPoints(*q, s.kernelRadius, s.wallPointGrid.get());
            }
        }
        // Every remaining field a value of its own.
        CFluidParticleSet* sets[2] = {&pilots, &slaves};
        for (CFluidParticleSet* set : sets) {
            for (int i = 0; i < set->slotCount(); ++i) {
                CFluidParticle* p = set->at(i);
                if (!p) {
                    continue;
                }
                const float f = static_cast<float>(i) + (set == &slaves ? 0.5f : 0.0f);
                p->acceleration = CVector3(f, 2 * f, 3 * f);
                p->pressure = 4 * f;
                p->typeDensity = 5 * f;
                p->colour.r = static_cast<uint8_t>(i);
                p->colour.a = static_cast<uint8_t>(255 - i);
                p->size = 6 * f;
                p->killFlag = static_cast<uint8_t>(i % 2);
                p->wetCounter = static_cast<uint8_t>(i % 5);
                p->wetLimit = static_cast<uint8_t>(i % 7);
                p->age = static_cast<uint16_t>(i + 3);
                p->cache.mass = 7 * f;
                p->cache.viscosity = 8 * f;
                p->cache.tension = 9 * f;
                p->cache.held = static_cast<uint8_t>(i % 8);
                p->cache.stamp = static_cast<uint32_t>(i + 11);
            }
        }
    }
    void TearDown() override {
        pilots.reset(0);
        slaves.reset(0);
        resetFluidSolverState();
    }
};

TEST_F(SlotOrderTest, ReorderingKeepsEveryParticlesDataAndWhatNamesItsSlot) {
    const std::map<int, std::string> pilotsBefore = describeSet(pilots, pilots);
    const std::map<int, std::string> slavesBefore = describeSet(slaves, pilots);
    const std::vector<std::string> cellsBefore = wallCells(pilots);
    int walls = 0, rows = 0;
    for (int i = 0; i < pilots.wallCount; ++i) {
        walls += pilots.at(i) != nullptr;
    }
    for (const auto& slot : pilots.slots) {
        rows += slot && slot->row >= 0;
    }
    ASSERT_GT(rows, 0);
    ASSERT_EQ(rows, pilots.rowCount);

    reorderFluidSlots(pilots, slaves);

    // Nothing lost, nothing changed, every slot named through the new slots.
    EXPECT_EQ(describeSet(pilots, pilots), pilotsBefore);
    EXPECT_EQ(describeSet(slaves, pilots), slavesBefore);
    EXPECT_EQ(wallCells(pilots), cellsBefore);
    EXPECT_EQ(pilots.wallCount, walls);
    EXPECT_EQ(pilots.rowCount, rows);

    // No holes; walls first; each range by fine cell, one point in the order of joining; rows
    // numbered in slot order; the records in address order.
    const CFluidParticleSet* sets[2] = {&pilots, &slaves};
    for (const CFluidParticleSet* set : sets) {
        SCOPED_TRACE(set == &pilots ? "pilots" : "slaves");
        uint64_t lastKey = 0;
        int nextRow = 0;
        bool moved = false;
        for (int i = 0; i < set->slotCount(); ++i) {
            const CFluidParticle* p = set->at(i);
            ASSERT_NE(p, nullptr) << i;
            if (i == set->wallCount) {
                lastKey = 0;
            }
            EXPECT_EQ(i < set->wallCount, p->type == nullptr) << i;
            const uint64_t key = fineCellKey(*fluidSolverState().particleGrid, p->position);
            EXPECT_LE(lastKey, key) << i;
            if (key == lastKey && i != set->wallCount && i > 0 &&
                bits(set->at(i - 1)->position) == bits(p->position)) {
                EXPECT_LT(set->at(i - 1)->arrival, p->arrival) << i;
            }
            lastKey = key;
            moved = moved || p->arrival != i;
            // The records follow the slots in memory.
            if (i > 0) {
                EXPECT_TRUE(std::less<const CFluidParticle*>()(set->at(i - 1), p)) << i;
            }
            if (set == &pilots && p->row >= 0) {
                EXPECT_EQ(p->row, nextRow++) << i;
            }
        }
        EXPECT_TRUE(moved);
    }
    // The grid lists the new slots: a full search finds the same particles as before.
    const FluidSolverState& s = fluidSolverState();
    FluidSearchView view;
    buildSearchView(pilots, view);
    std::vector<std::vector<std::string>> before(static_cast<size_t>(slaves.slotCount()));
    for (int i = 0; i < slaves.slotCount(); ++i) {
        const FluidNeighbourList l = slaves.neighbours(i);
        for (int k = 0; k < l.count; ++k) {
            before[static_cast<size_t>(i)].push_back(idAt(pilots, l.slots[k]));
        }
        std::sort(before[static_cast<size_t>(i)].begin(), before[static_cast<size_t>(i)].end());
    }
    slaves.lists.clear();
    for (int i = 0; i < slaves.slotCount(); ++i) {
        findNeighbours(slaves, i, view, s.kernelRadius, s.particleGrid.get(), pilots.slotCount());
        const FluidNeighbourList l = slaves.neighbours(i);
        std::vector<std::string> after;
        for (int k = 0; k < l.count; ++k) {
            after.push_back(idAt(pilots, l.slots[k]));
        }
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before[static_cast<size_t>(i)]) << slaves.at(i)->particleId;
    }

    // The join order is the order before.
    std::vector<int32_t> order;
    joinOrder(pilots, order);
    ASSERT_EQ(order.size(), static_cast<size_t>(pilots.slotCount()));
    for (size_t k = 1; k < order.size(); ++k) {
        EXPECT_LT(pilots.at(order[k - 1])->arrival, pilots.at(order[k])->arrival);
    }
}

TEST(SlotOrderDue, EveryIntervalFromTheStartFrame) {
    resetFluidSolverState();
    EXPECT_TRUE(slotOrderDue(5, 5));
    fluidSolverState().slotOrderInterval = 3;
    EXPECT_TRUE(slotOrderDue(1, 1));
    EXPECT_FALSE(slotOrderDue(2, 1));
    EXPECT_FALSE(slotOrderDue(3, 1));
    EXPECT_TRUE(slotOrderDue(4, 1));
    fluidSolverState().slotOrderInterval = 0;
    EXPECT_FALSE(slotOrderDue(1, 1));
    resetFluidSolverState();
}

using fluidtest::TankTest;

// With the slots reordered every frame, a rerun writes the same bytes, and every frame file
// lists the particles of each object in the order they joined their set.
TEST_F(TankTest, ReorderedRunsWriteTheSameBytesInJoinOrder) {
    const int frames = 12;
    ASSERT_EQ(fluidSolverState().slotOrderInterval, 1);
    testing::internal::CaptureStderr();
    std::vector<std::vector<uint8_t>> first;
    for (int run = 0; run < 2; ++run) {
        resetFluidSolverState();
        resetFluidStepProfile();
        collectSceneObjects(op);
        runFrames(1, frames);
        EXPECT_EQ(fluidStepProfile().slotReorders, frames);
        for (int f = 1; f <= frames; ++f) {
            SCOPED_TRACE(f);
            const std::vector<uint8_t> bytes = fluidtest::readBytes(frameFile(f));
            ASSERT_FALSE(bytes.empty());
            if (run == 0) {
                first.push_back(bytes);
            } else {
                EXPECT_TRUE(first[static_cast<size_t>(f - 1)] == bytes);
            }
        }
    }
    testing::internal::GetCapturedStderr();

    bool moved = false;
    std::map<int, int64_t> arrival[2];
    const CFluidParticleSet* sets[2] = {&op.pilots, &op.slaves};
    for (int s = 0; s < 2; ++s) {
        // Walls are never written.
        for (int i = sets[s]->wallCount; i < sets[s]->slotCount(); ++i) {
            if (const CFluidParticle* p = sets[s]->at(i)) {
                arrival[s][p->particleId] = p->arrival;
                moved = moved || p->arrival != i;
            }
        }
    }
    EXPECT_TRUE(moved);
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    ASSERT_TRUE(zrpFrameRead(&f, op.outputPath, frames));
    size_t records = 0;
    for (const ZRPObject* o = f.firstObject; o; o = o->next) {
        int64_t last[2] = {-1, -1};
        for (int i = 0; i < o->count; ++i) {
            const ZRPRecord3& r = o->records3[i];
            const int s = r.state[3];
            ASSERT_TRUE(s == 0 || s == 1);
            ASSERT_EQ(arrival[s].count(r.id), 1u) << r.id;
            EXPECT_LT(last[s], arrival[s][r.id]) << o->name << " " << i;
            last[s] = arrival[s][r.id];
            ++records;
        }
    }
    zrpFrameFree(&f);
    EXPECT_EQ(records, arrival[0].size() + arrival[1].size());
}

// A run restarted from its frame file takes, at its first reordering, the slots the run
// itself takes at that frame: the order follows the positions, not the order of joining.
TEST_F(TankTest, RestartedRunTakesTheSlotsTheRunHad) {
    testing::internal::CaptureStderr();
    collectSceneObjects(op);
    runFrames(1, 20);
    // What the slots hold after a reordering: walls by position (a restart makes them anew,
    // with new ids), the fluid by id.
    const auto slotsNow = [this] {
        std::vector<std::string> out;
        for (const CFluidParticleSet* set : {&op.pilots, &op.slaves}) {
            for (int i = 0; i < set->slotCount(); ++i) {
                const CFluidParticle* p = set->at(i);
                out.push_back(i < set->wallCount ? bits(p->position)
                                                 : std::to_string(p->particleId));
            }
        }
        return out;
    };
    reorderFluidSlots(op.pilots, op.slaves);
    const std::vector<std::string> run = slotsNow();
    ASSERT_TRUE(restartFromFile(op, frameFile(20).c_str()));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(slotsNow(), run);  // file order
    reorderFluidSlots(op.pilots, op.slaves);
    EXPECT_EQ(slotsNow(), run);
}

}  // namespace

/*
 * Checks how a box spanned by three edge vectors becomes a lattice of cells, and how overlapping
 * boxes are sorted out. A cell holds either the pilot slot of a wall particle (zero or above) or a
 * negative code for a point inside the box. Tests of a single box call initFromEdges and then
 * buildCells; tests of several go through the boxes in the solver state, in the order
 * makeWallBoxes, setWallBox or fillWallBox, addWallBoxParticles, resolveWallBoxOverlaps. The last
 * step needs both the cells and their particles, since it changes particle states as well as cell
 * codes.
 */
#include "fluid/wall_boxes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "fluid/fluid_solver_state.h"
#include "fluid_test_support.h"
#include "framework/zr_random.h"
#include "zrhost/session.h"

namespace {

// The pilot set is new for each test, but the boxes live in the global solver state, so TearDown
// resets it to keep one test's boxes out of the next.
class WallBoxTest : public ::testing::Test {
protected:
    // setWallBox takes no spacing, so the counts expected of those boxes rest on the unit spacing
    // set up here: an edge of 4 carries 5 points.
    void SetUp() override { fluidtest::setUpSolver(1.0f, 0.04f); }
    void TearDown() override { resetFluidSolverState(); }

    // Codes of a built box, counted: wall particles, shell, interior, dropped.
    std::map<int, int> codeCounts(const CWallBox& box) const {
        std::map<int, int> c;
        for (int code : box.cells) {
            // Codes from zero up are slot numbers and differ from cell to cell, so they are folded
            // into key 0; negative codes keep their own key.
            ++c[code >= 0 ? 0 : code];
        }
        return c;
    }
    int countState(int8_t state) const {
        int n = 0;
        for (const auto& p : pilots.slots) {
            // Empty slots are skipped before the state is read.
            n += p && p->state == state ? 1 : 0;
        }
        return n;
    }
    // The pointer is not checked, so k must name a box that has not been reset.
    CWallBox& box(int k) { return *fluidSolverState().wallBoxes[k]; }

    CFluidParticleSet pilots;
};

TEST_F(WallBoxTest, SmallestBoxHasTwentySixWallsAroundOneShellPoint) {
    CWallBox b(wallBoxSeed(1));
    // Both ends of an edge carry a point: length 2 at spacing 1 gives 3 per axis, hence 27 cells,
    // of which only the centre one is not on the outside.
    EXPECT_EQ(b.initFromEdges(CVector3(1, 2, 3), CVector3(2, 0, 0), CVector3(0, 2, 0),
                              CVector3(0, 0, 2), 1.0f),
              3);
    ASSERT_TRUE(buildCells(b, 1.0f, pilots));
    EXPECT_EQ(pilots.slotCount(), 26);
    EXPECT_EQ(b.cellCode(1, 1, 1), WALL_CELL_SHELL);
    const std::map<int, int> expected = {{0, 26}, {WALL_CELL_SHELL, 1}};
    EXPECT_EQ(codeCounts(b), expected);
    // Codes name the slots; each wall particle sits at its cell's centre with a seed drawn
    // from the box's stream in cell order.
    int32_t stream = 63782827;
    // The running index e grows with k fastest and i slowest, which is the order of the cells in
    // storage.
    for (int e = 0, i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k, ++e) {
                const int code = b.cellCodeAt(e);
                if (code < 0) {
                    // A cell without a particle draws nothing from the stream; a draw here would
                    // shift the seeds expected of the later walls.
                    continue;
                }
                const CFluidParticle& p = *pilots.slots[code];
                EXPECT_EQ(p.state, FLUID_STATE_WALL);
                EXPECT_EQ(p.position.x, 1.0f + i);
                EXPECT_EQ(p.position.z, 3.0f + k);
                EXPECT_EQ(p.seed, static_cast<int32_t>(ran0(stream) * 1e9f));
            }
        }
    }
    // Building advances the box's own seed, so it ends where the local stream stands after 26
    // draws.
    EXPECT_EQ(b.seed, stream);
}

TEST_F(WallBoxTest, TenCellsPerAxisGiveOuterShellAndInteriorLayers) {
    CWallBox b(0);
    b.initFromEdges(CVector3(0, 0, 0), CVector3(9, 0, 0), CVector3(0, 9, 0), CVector3(0, 0, 9),
                    1.0f);
    ASSERT_TRUE(buildCells(b, 1.0f, pilots));
    // The line runs through j = 5 and k = 4, both within the interior range 3 to 6, so only i
    // decides the layer: one wall, two shell points, then interior.
    const int expectedLine[10] = {0, -3, -3, -1, -1, -1, -1, -3, -3, 0};
    for (int i = 0; i < 10; ++i) {
        const int code = b.cellCode(i, 5, 4);
        EXPECT_EQ(code >= 0 ? 0 : code, expectedLine[i]) << i;
    }
    // Taking the walls off leaves 8 points per axis (512), and two shell layers on each side leave
    // 4 (64); the shell is the difference, 448.
    const std::map<int, int> expected = {
        {0, 1000 - 512}, {WALL_CELL_SHELL, 512 - 64}, {WALL_CELL_INTERIOR, 64}};
    EXPECT_EQ(codeCounts(b), expected);
    EXPECT_EQ(pilots.slotCount(), 488);
}

TEST_F(WallBoxTest, ZeroExtentGivesOneLayerOfWalls) {
    CWallBox b(0);
    b.initFromEdges(CVector3(0, 0, 0), CVector3(2, 0, 0), CVector3(0, 2, 0), CVector3(0, 0, 0),
                    1.0f);
    ASSERT_TRUE(buildCells(b, 1.0f, pilots));
    // With a single layer along the third axis each of the 3 x 3 points lies on the outside, so
    // there is no shell.
    EXPECT_EQ(b.countC, 1);
    EXPECT_EQ(pilots.slotCount(), 9);
}

TEST_F(WallBoxTest, BoxSeedsStepWithWrapAround) {
    EXPECT_EQ(wallBoxSeed(0), 0);
    EXPECT_EQ(wallBoxSeed(1), 63782827);
    EXPECT_EQ(wallBoxSeed(2), 127565654);
    // 40 x 63782827 is 2551313080, beyond the 32-bit signed range; less 2^32 it is -1743654216.
    EXPECT_EQ(wallBoxSeed(40), -1743654216);
    makeWallBoxes(3);
    ASSERT_EQ(fluidSolverState().wallBoxes.size(), 3u);
    EXPECT_EQ(box(2).seed, 127565654);
    // A second call replaces the list instead of adding to it.
    makeWallBoxes(1);
    EXPECT_EQ(fluidSolverState().wallBoxes.size(), 1u);
}

TEST_F(WallBoxTest, CellLookupClampsOntoTheLatticeAndStaysInsideThinBoxes) {
    CWallBox b(0);
    b.initFromEdges(CVector3(0, 0, 0), CVector3(2, 0, 0), CVector3(0, 2, 0), CVector3(0, 0, 0),
                    1.0f);
    ASSERT_TRUE(buildCells(b, 1.0f, pilots));
    // The nine cells here have indices and codes from 0 to 8, so -7 shows whether an output was
    // written.
    int index = -7, code = -7;
    // Outside the box, clamped to the first layer, within the radius of cell (0, 1, 0).
    ASSERT_TRUE(findCellNear(b, CVector3(-0.2f, 1.0f, 0.1f), 0.3f, 1.0f, &index, &code));
    // The point lies sqrt(0.04 + 0.01), about 0.22, from the centre of this cell, inside the
    // radius of 0.3.
    EXPECT_EQ(index, b.elementIndex(0, 1, 0));
    EXPECT_EQ(code, b.cellCode(0, 1, 0));
    // Far beyond the last cell: clamped, nothing near, outputs untouched.
    index = code = -7;
    // Clamping leads to cell (2, 2, 0), which is about 13 away, so clamping alone does not make a
    // hit.
    EXPECT_FALSE(findCellNear(b, CVector3(9.0f, 9.0f, 9.0f), 0.3f, 1.0f, &index, &code));
    EXPECT_EQ(index, -7);
    EXPECT_EQ(code, -7);
    // A box without cells finds nothing.
    EXPECT_FALSE(findCellNear(CWallBox(0), CVector3(0, 0, 0), 0.3f, 1.0f, &index, &code));
}

TEST_F(WallBoxTest, SharedFaceDisablesTheLowerNumberedBoxesWalls) {
    makeWallBoxes(2);
    setWallBox(0, CVector3(0, 0, 0), CVector3(4, 0, 0), CVector3(0, 4, 0), CVector3(0, 0, 4));
    setWallBox(1, CVector3(4, 0, 0), CVector3(4, 0, 0), CVector3(0, 4, 0), CVector3(0, 0, 4));
    addWallBoxParticles(pilots);
    // Each box has 5 x 5 x 5 points less the 3 x 3 x 3 inside, which leaves 98.
    EXPECT_EQ(pilots.wallCount, 2 * 98);
    resolveWallBoxOverlaps(pilots);
    EXPECT_EQ(countState(FLUID_STATE_DISABLED_WALL), 25);
    for (int j = 0; j < 5; ++j) {
        for (int k = 0; k < 5; ++k) {
            // Index 4 of box 0 and index 0 of box 1 are the same points at x = 4; one particle of
            // each pair must stay a wall, or the face would be open.
            EXPECT_EQ(pilots.slots[box(0).cellCode(4, j, k)]->state, FLUID_STATE_DISABLED_WALL);
            EXPECT_EQ(pilots.slots[box(1).cellCode(0, j, k)]->state, FLUID_STATE_WALL);
        }
    }
}

TEST_F(WallBoxTest, DeepOverlapDisablesCoincidentWallsAndDropsShellPoints) {
    // Box 1 is box 0 moved by one spacing along x. Box 0's cells from x = 1 on each meet
    // box 1's cell one lattice step lower: box 0's walls there are disabled (25 at x = 4,
    // 16 on each of x = 1..3), box 1's walls inside box 0's shell at x = 1 are disabled (9),
    // and box 0's shell meeting box 1's shell at x = 2, 3 is dropped (18).
    makeWallBoxes(2);
    setWallBox(0, CVector3(0, 0, 0), CVector3(4, 0, 0), CVector3(0, 4, 0), CVector3(0, 0, 4));
    setWallBox(1, CVector3(1, 0, 0), CVector3(4, 0, 0), CVector3(0, 4, 0), CVector3(0, 0, 4));
    addWallBoxParticles(pilots);
    resolveWallBoxOverlaps(pilots);
    int disabled0 = 0, disabled1 = 0;
    for (int code : box(0).cells) {
        // The sign test comes first because a negative code must not index the slots.
        disabled0 += code >= 0 && pilots.slots[code]->state == FLUID_STATE_DISABLED_WALL;
    }
    for (int code : box(1).cells) {
        disabled1 += code >= 0 && pilots.slots[code]->state == FLUID_STATE_DISABLED_WALL;
    }
    EXPECT_EQ(disabled0, 25 + 3 * 16);
    EXPECT_EQ(disabled1, 9);
    // Box 0 has 27 shell points; the 9 at x = 1 meet walls of box 1, not its shell, and keep their
    // code.
    EXPECT_EQ(codeCounts(box(0))[WALL_CELL_DROPPED], 18);
    EXPECT_EQ(codeCounts(box(1))[WALL_CELL_DROPPED], 0);
}

TEST_F(WallBoxTest, FlatPlateOnABoxInEitherOrder) {
    for (bool plateFirst : {true, false}) {
        pilots.slots.clear();
        makeWallBoxes(2);
        // The lower number loses its walls at shared points, so swapping the numbers moves the
        // nine disabled particles from the plate to the cube's top face.
        const int plate = plateFirst ? 0 : 1, cube = 1 - plate;
        setWallBox(plate, CVector3(0, 2, 0), CVector3(2, 0, 0), CVector3(0, 0, 2),
                   CVector3(0, 0, 0));
        setWallBox(cube, CVector3(0, 0, 0), CVector3(2, 0, 0), CVector3(0, 2, 0),
                   CVector3(0, 0, 2));
        addWallBoxParticles(pilots);
        resolveWallBoxOverlaps(pilots);
        EXPECT_EQ(countState(FLUID_STATE_DISABLED_WALL), 9) << plateFirst;
        // The plate's second edge runs along z and the cube's along y, so these two different cell
        // triples both name the point (1, 2, 1).
        const int code = plateFirst ? box(plate).cellCode(1, 1, 0) : box(cube).cellCode(1, 2, 1);
        EXPECT_EQ(pilots.slots[code]->state, FLUID_STATE_DISABLED_WALL) << plateFirst;
    }
}

TEST_F(WallBoxTest, EmptyAndDeletedBoxesTakeNoPart) {
    makeWallBoxes(3);
    setWallBox(0, CVector3(0, 0, 0), CVector3(2, 0, 0), CVector3(0, 2, 0), CVector3(0, 0, 2));
    // Box 1 stays empty (a plane or sphere obstacle); box 2 was deleted with a particle set.
    fluidSolverState().wallBoxes[2].reset();
    // The entry stays in the list as a null pointer, so loops over the boxes must allow for one.
    addWallBoxParticles(pilots);
    EXPECT_EQ(pilots.wallCount, 26);
    EXPECT_FALSE(hasCells(box(1)));
    // The margin test accepts a point even for a box without cells, so its answer does not show
    // that there is a lattice to search; hasCells does.
    EXPECT_TRUE(containsWithMargin(box(1), CVector3(0, 0, 0), 0.3f));
    resolveWallBoxOverlaps(pilots);
    EXPECT_EQ(countState(FLUID_STATE_DISABLED_WALL), 0);
    // A restart builds the boxes again: the old lattice is replaced, not added to.
    addWallBoxParticles(pilots);
    // The particles are appended to a set that was not cleared, 26 + 26, while the box still has
    // its 27 cells.
    EXPECT_EQ(pilots.wallCount, 52);
    EXPECT_EQ(box(0).cells.size(), 27u);
}

TEST_F(WallBoxTest, LatticeTooLargeIsRefused) {
    CWallBox b(0);
    b.initFromEdges(CVector3(0, 0, 0), CVector3(1e6f, 0, 0), CVector3(0, 1e6f, 0),
                    CVector3(0, 0, 1e6f), 1.0f);
    // About a million points per axis would make some 10^18 cells; the refusal comes before a cell
    // or particle is added.
    EXPECT_FALSE(buildCells(b, 1.0f, pilots));
    EXPECT_TRUE(b.cells.empty());
    EXPECT_EQ(pilots.slotCount(), 0);
}

TEST_F(WallBoxTest, ObstacleBoxesLineBoxesAndLeavePlanesEmpty) {
    zrhost::Session session;
    SAA_Scene scene = session.scene();
    const SAA_Elem cube = session.createCube("cube", 2.0f);
    session.setTranslation(cube, 3.0f, 0.0f, 0.0f);
    const SAA_Elem plane = session.createPlane("plane", 4.0f, 4.0f);
    std::vector<uint8_t> planeRecord = {1, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0};
    session.setUserData(plane, "ZR_OBSTACLE_DATA", planeRecord);
    auto boxObstacle = makeObstacle(&scene, &cube, OneSidedRule::Always, 0.0f, 0.04f);
    auto planeObstacle = makeObstacle(&scene, &plane, OneSidedRule::Always, 0.0f, 0.04f);
    ASSERT_TRUE(boxObstacle && planeObstacle);
    ASSERT_EQ(planeObstacle->typeId(), 0);
    // The obstacles are prepared and evaluated at a frame before their boxes are filled from them.
    for (CObstacle* o : {boxObstacle.get(), planeObstacle.get()}) {
        o->prepare(1);
        o->evaluateFrame(0.0f);
    }
    makeWallBoxes(2);
    fillWallBox(boxObstacle.get(), 0, boxObstacle->typeId());
    fillWallBox(planeObstacle.get(), 1, planeObstacle->typeId());
    addWallBoxParticles(pilots);
    // The cube of edge 2 is centred at x = 3, so its lattice starts at x = 2.
    EXPECT_NEAR(box(0).origin.x, 2.0f, 1e-5f);
    EXPECT_NEAR(box(0).extentA, 2.0f, 1e-5f);
    EXPECT_EQ(box(0).countA, 3);
    EXPECT_EQ(pilots.wallCount, 26);
    EXPECT_EQ(box(1).countA, 0);
}

}  // namespace

/*
 * Runs the particle viewer against a simulated host session and checks the meshes it builds. A
 * test configures the viewer, opens a source (numbered frame files, one BPF file or frames given
 * by the owner) and then shows frames; opening makes one root, and showing adds a child mesh per
 * object and fills it. From there the tests tag or move vertices as a user would, collect the
 * selection by particle id and save the edited frame. Input files are written into a temporary
 * folder, and host faults show what stays on display when a step fails.
 */
#include "framework/zr_viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/tests/test_bytes.h"
#include "zrhost/session.h"
#include "zrhost/session_geometry.h"

namespace {

using zrhost::Session;

// Serves both as input for the frame files and as the expected result, so a test can hand the same
// list to the writer and to expectPointsOf().
struct Particle {
    int id;
    float x, y, z;
    uint8_t r, g, b, a;
    float size;
};
struct Group {
    int id;
    std::vector<Particle> particles;
};

// A type-2 frame file written through the frame-file writer.
void writeFrameFile(const std::string& base, int frame, const std::vector<Group>& groups) {
    ZRPFrame f;
    // Each ZRPFrame in these tests is zeroed before it is initialised or loaded, so no field
    // starts with stack garbage.
    std::memset(&f, 0, sizeof f);
    ASSERT_TRUE(zrpFrameInit(&f, base.c_str(), 2, frame));
    for (const Group& g : groups) {
        ZRPObject* o = zrpFrameAddObject(&f, g.id, "Pro");
        ASSERT_NE(o, nullptr);
        o->count = static_cast<int32_t>(g.particles.size());
        // A group without particles keeps no record array and is still written as an object with
        // count 0; several tests rely on such objects.
        if (o->count > 0) {
            // The array is handed to the frame and is not freed here; zrpFrameFree() below is the
            // one release. It comes from calloc to suit that C interface.
            o->records2 = static_cast<ZRPRecord2*>(std::calloc(o->count, sizeof(ZRPRecord2)));
        }
        for (size_t i = 0; i < g.particles.size(); ++i) {
            const Particle& p = g.particles[i];
            o->records2[i] =
                ZRPRecord2{p.id, 0, p.x, p.y, p.z, 0, 0, 0, p.size, p.r, p.g, p.b, p.a};
        }
    }
    ASSERT_TRUE(zrpFrameWrite(&f));
    zrpFrameFree(&f);
}

// Particle k of object `group` at frame f: positions and colours differ per frame.
Particle particleAt(int f, int group, int k) {
    // For frame 2, group 1 and k = 3 this gives id 103, position (2.75, 1, -3), colour (23, 1,
    // 197), alpha 100 and size 4. Values differ between frames, groups and particles, so a mix-up
    // of any of them shows.
    return Particle{100 * group + k,  float(f) + 0.25f * k,       float(group),
                    -float(k),        uint8_t(10 * f + k),        uint8_t(group),
                    uint8_t(200 - k), uint8_t(k % 2 ? 100 : 250), 1.0f + k};
}

// Group 0 has four particles and group 1 has five. The unequal counts reveal data that lands in
// the wrong child.
std::vector<Group> sequenceFrame(int f) {
    std::vector<Group> out;
    for (int g = 0; g < 2; ++g) {
        Group gr{g, {}};
        for (int k = 0; k < 4 + g; ++k) {
            gr.particles.push_back(particleAt(f, g, k));
        }
        out.push_back(gr);
    }
    return out;
}

// A BPF file laid out by hand (big-endian, so read raw): one group record, then one block per
// frame of 60-byte records, each followed by its trail points.
struct BpfParticle {
    int group, id;
    float x, y, z, size;
    uint8_t r, g, b, a;
    // The number of trail points written after the record; most particles leave it at none.
    int trail = 0;
};
std::vector<uint8_t> bpfBytes(int first, int last, int step,
                              const std::vector<std::vector<BpfParticle>>& frames) {
    TestBytes t(true);
    t.text("BPFB").i32(4).text("anim").i32(1).zeros(kBPFGroupRecordSize);
    t.i32(first).i32(last).i32(step);
    // Blocks are tagged first, first + step and so on, for example 10 and 12. The last frame goes
    // into the header as given and is not compared with the number of blocks, so a test can claim
    // a longer range than the file holds.
    int tag = first;
    for (const auto& fr : frames) {
        t.i32(tag).i32(static_cast<int32_t>(fr.size()));
        for (const BpfParticle& p : fr) {
            // The three lines write 24, 24 and 12 bytes, which makes the 60 of one record. The
            // order has to match the reader exactly, since nothing in the file names its fields.
            t.i32(p.group).i32(p.id).zeros(4).i32(0).f32(p.size).i32(0);
            t.f32(p.x).f32(p.y).f32(p.z).f32(0).f32(0).f32(0);
            t.u8(p.r).u8(p.g).u8(p.b).u8(p.a).i32(p.trail).zeros(4);
            for (int k = 0; k < p.trail; ++k) {
                // A trail point takes 32 bytes. Its position is 99 on each axis, far from the
                // particles of the tests, so a reader that fails to skip trails shows wrong
                // vertices.
                t.f32(99).f32(99).f32(99).zeros(12).f32(1).zeros(4);
            }
        }
        t.zeros(kBPFTrailerSize);
        tag += step;
    }
    return t.b;
}

// Gives each test a session, a temporary folder and a viewer, plus helpers that look at the scene
// through the session. The viewer is held by pointer so that a test can destroy or replace it
// midway. It is declared last and so destroyed first, while the session it works on still exists.
class Viewer : public ::testing::Test {
protected:
    Session session;
    TempDir dir;
    std::unique_ptr<CZRPViewer> viewer{new CZRPViewer};

    std::string base() const { return dir.file("shot"); }
    // By default frames are cached, every particle is taken and no alpha threshold applies. Many
    // tests pass a cache of 0 so that each show loads its frame anew.
    void configure(int mode, int flags, uint8_t cache = 1, int step = 1, uint8_t alpha = 0,
                   float size = 0.1f) {
        viewer->configure(session.scene(), cache, step, alpha, mode, flags, size);
    }
    // Found by name on each call, so it still works after the scene was closed and loaded again.
    SAA_Elem root() const { return session.find("ZRPViewerMain"); }
    std::vector<SAA_Elem> children() const { return session.children(root()); }

    // The child's vertices as the loader should have built them: the placeholder on the
    // first particle, then every particle.
    void expectPointsOf(const SAA_Elem& child, const std::vector<Particle>& ps) {
        auto v = zrhost::meshVertices(session, child);
        // A mesh of n particles has n + 1 vertices: particle i is vertex i + 1. Vertex 0 repeats
        // the first particle, so the one polygon {0, 1} has no extent. The same shift by one
        // applies to tagged and moved vertices and to the stored colours and ids.
        ASSERT_EQ(v.size(), ps.size() + 1);
        for (size_t i = 0; i < ps.size(); ++i) {
            EXPECT_EQ(v[i + 1].x, ps[i].x) << i;
            EXPECT_EQ(v[i + 1].y, ps[i].y) << i;
            EXPECT_EQ(v[i + 1].z, ps[i].z) << i;
        }
        EXPECT_EQ(v[0].x, ps[0].x);
        EXPECT_EQ(zrhost::meshPolygons(session, child), (std::vector<std::vector<int>>{{0, 1}}));
    }
    // A child with nothing to show is not removed. It keeps two vertices at the origin and one
    // polygon between them, so the mesh stays valid and can be filled again by a later frame.
    void expectEmpty(const SAA_Elem& child) {
        auto v = zrhost::meshVertices(session, child);
        ASSERT_EQ(v.size(), 2u);
        for (const auto& p : v) {
            EXPECT_EQ(p.x, 0.0);
            EXPECT_EQ(p.y, 0.0);
            EXPECT_EQ(p.z, 0.0);
        }
        EXPECT_EQ(zrhost::meshPolygons(session, child), (std::vector<std::vector<int>>{{0, 1}}));
    }
};

// ---- Frame-file sequences ----

TEST_F(Viewer, FrameFileSequenceShownFrameByFrame) {
    for (int f = 1; f <= 3; ++f) {
        writeFrameFile(base(), f, sequenceFrame(f));
    }
    configure(kViewerPoints, kViewerIds | kViewerColours);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 3, 1));
    ASSERT_TRUE(session.exists(root()));
    // Opening makes the root alone; the children appear with the first frame shown, once the
    // objects are known.
    EXPECT_TRUE(children().empty());

    // The last step goes back to frame 2, so a frame seen before has to replace the newer one.
    for (int f : {1, 2, 3, 2}) {
        ASSERT_TRUE(viewer->showFrame(f, true, nullptr)) << f;
        const auto kids = children();
        ASSERT_EQ(kids.size(), 2u);
        const auto groups = sequenceFrame(f);
        for (size_t k = 0; k < kids.size(); ++k) {
            EXPECT_EQ(session.name(kids[k]), "ZRPViewerModel");
            expectPointsOf(kids[k], groups[k].particles);
            // Colours and ids are kept for the selection even in point mode.
            const ViewerFrameData* d = viewer->objects()[k].find(viewer->shownIndex());
            ASSERT_NE(d, nullptr);
            for (size_t i = 0; i < groups[k].particles.size(); ++i) {
                // Index 0 belongs to the placeholder vertex, so the stored arrays run one ahead of
                // the particle list.
                EXPECT_EQ(d->r[i + 1], groups[k].particles[i].r);
                EXPECT_EQ(d->a[i + 1], groups[k].particles[i].a);
                EXPECT_EQ(d->ids[i + 1], groups[k].particles[i].id);
            }
        }
        // Wire colours: palette entry id % 11.
        EXPECT_EQ(zrhost::wireColour(session, kids[0]), 1);
        EXPECT_EQ(zrhost::wireColour(session, kids[1]), 2);
    }
    // A second open keeps the one root.
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 3, 1));
    // Opening again removed the two children, so the root is the one model left.
    EXPECT_EQ(session.modelCount(), 1);
}

TEST_F(Viewer, TrianglesCarryCornersAndVertexColours) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    configure(kViewerTriangles, kViewerColours | kViewerSizes, 1, 1, 0, 0.5f);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const auto kids = children();
    ASSERT_EQ(kids.size(), 2u);
    const auto ps = sequenceFrame(1)[1].particles;
    const int B = static_cast<int>(ps.size());
    const auto v = zrhost::meshVertices(session, kids[1]);
    const auto polys = zrhost::meshPolygons(session, kids[1]);
    ASSERT_EQ(v.size(), size_t(3 * B));
    ASSERT_EQ(polys.size(), size_t(B));
    for (int p = 0; p < B; ++p) {
        // Vertices lie in three runs, one per corner, and not triangle by triangle. With five
        // particles, triangle 2 uses vertices 2, 7 and 12.
        EXPECT_EQ(polys[p], (std::vector<int>{p, B + p, 2 * B + p}));
        // With the sizes flag the particle's size multiplies the configured one: the last particle
        // has size 5, so its triangle is scaled by 0.5 * 5 = 2.5.
        const double s = 0.5 * ps[p].size;
        EXPECT_NEAR(v[p].x, ps[p].x + 0.3535 * s, 1e-6);
        EXPECT_NEAR(v[p].y, ps[p].y - 0.3535 * s, 1e-6);
        EXPECT_NEAR(v[p].z, ps[p].z - 0.8624 * s, 1e-6);
        EXPECT_NEAR(v[B + p].x, ps[p].x - 0.86237 * s, 1e-6);
        EXPECT_NEAR(v[2 * B + p].y, ps[p].y + 0.7071 * s, 1e-6);
    }
    // Every corner of triangle p carries particle p's colour, through a material with
    // vertex-colour shading.
    const auto colours = zrhost::cornerColours(session, kids[1]);
    ASSERT_EQ(colours.size(), size_t(3 * B));
    for (int p = 0; p < B; ++p) {
        for (int c = 0; c < 3; ++c) {
            // Colours are listed polygon by polygon, so corner c of triangle p is 3 * p + c,
            // unlike the vertex order above. Bytes are scaled to 0..1 by dividing by 255.
            EXPECT_FLOAT_EQ(colours[3 * p + c].r, ps[p].r / 255.0f);
            EXPECT_FLOAT_EQ(colours[3 * p + c].g, ps[p].g / 255.0f);
            EXPECT_FLOAT_EQ(colours[3 * p + c].b, ps[p].b / 255.0f);
            EXPECT_FLOAT_EQ(colours[3 * p + c].a, ps[p].a / 255.0f);
        }
    }
    auto mats = session.related(kids[1], SAA_REL_MATERIAL, 0);
    ASSERT_EQ(mats.size(), 1u);
    EXPECT_EQ(zrhost::shadingModel(session, mats[0]), SAA_SHADING_VERTEX_COLOURS);
    // A rebuild reuses the material.
    viewer->invalidate();
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_EQ(session.related(kids[1], SAA_REL_MATERIAL, 0).size(), 1u);
    // The material goes with its mesh, so reopening does not pile materials up; one that
    // another model also uses stays.
    const SAA_Elem own = session.related(kids[1], SAA_REL_MATERIAL, 0)[0];
    const SAA_Elem cube = session.createCube("other", 1.0f);
    SAA_Scene sc = session.scene();
    SAA_Elem shared;
    ASSERT_EQ(SAA_materialCreate(&sc, &shared), SAA_SUCCESS);
    ASSERT_EQ(SAA_modelRelationCreateMat(&sc, &kids[0], &shared), SAA_SUCCESS);
    // The second relation is what protects the shared material: it belongs to a child that is
    // about to go and also to a cube that stays.
    ASSERT_EQ(SAA_modelRelationCreateMat(&sc, &cube, &shared), SAA_SUCCESS);
    ASSERT_TRUE(viewer->deleteChildren(false));
    EXPECT_FALSE(session.exists(own));
    EXPECT_TRUE(session.exists(shared));
}

// The particle sits at the origin, so the vertices are the bare corner offsets. The sizes flag is
// off, and the configured size of 1.0 is the whole scale.
TEST_F(Viewer, TriangleCornersAtTheOriginAndMirrored) {
    writeFrameFile(base(), 1, {{0, {{7, 0, 0, 0, 1, 2, 3, 255, 1}}}});
    for (int flip : {0, kViewerFlipSize}) {
        configure(kViewerTriangles, flip, 0, 1, 0, 1.0f);
        ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
        ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
        const auto v = zrhost::meshVertices(session, children()[0]);
        ASSERT_EQ(v.size(), 3u);
        // Mirroring changes the sign of x and z but leaves y alone, so the second corner goes from
        // (-0.86237, -0.3535, 0.3535) to (0.86237, -0.3535, -0.3535).
        const double m = flip ? -1.0 : 1.0;
        const double want[3][3] = {{0.3535 * m, -0.3535, -0.8624 * m},
                                   {-0.86237 * m, -0.3535, 0.3535 * m},
                                   {0.5 * m, 0.7071, 0.5 * m}};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(v[c].x, want[c][0], 1e-7) << flip << " " << c;
            EXPECT_NEAR(v[c].y, want[c][1], 1e-7) << flip << " " << c;
            EXPECT_NEAR(v[c].z, want[c][2], 1e-7) << flip << " " << c;
        }
        // Without the colour flag no material is made.
        EXPECT_TRUE(session.related(children()[0], SAA_REL_MATERIAL, 0).empty());
    }
}

// The step counts particles as they stand in the file, before the alpha test. The other order
// would first keep 5 to 9 and then step to 5 and 8, instead of the 6 and 9 expected here.
TEST_F(Viewer, StepAlphaAndEmptyObjects) {
    std::vector<Particle> ps;
    for (int k = 0; k < 10; ++k) {
        ps.push_back(Particle{k, float(k), 0, 0, 0, 0, 0, uint8_t(k < 5 ? 50 : 200), 1});
    }
    // Object 3 has only particles under the threshold: its child shows nothing.
    writeFrameFile(base(), 1, {{0, ps}, {3, {{9, 5, 5, 5, 0, 0, 0, 10, 1}}}});
    configure(kViewerPoints, 0, 0, 3, 128);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    // Candidates 0, 3, 6, 9; alpha 128 keeps 6 and 9.
    expectPointsOf(children()[0], {ps[6], ps[9]});
    expectEmpty(children()[1]);
    EXPECT_EQ(zrhost::wireColour(session, children()[1]), 4);  // palette entry 3
}

TEST_F(Viewer, CachedFramesAreReadOnceAndPushedOnce) {
    for (int f = 1; f <= 3; ++f) {
        writeFrameFile(base(), f, sequenceFrame(f));
    }
    configure(kViewerPoints, 0);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 3, 1));
    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    ASSERT_TRUE(viewer->showFrame(3, true, nullptr));
    // With the files gone, a later show of these frames can succeed only from the cache.
    std::remove((base() + ".2.zrp").c_str());
    std::remove((base() + ".3.zrp").c_str());
    // Frame 2 comes from the cache; frame 3 again is neither read nor pushed.
    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    expectPointsOf(children()[0], sequenceFrame(2)[0].particles);
    ASSERT_TRUE(viewer->showFrame(3, true, nullptr));
    session.setCallLog(true);
    ASSERT_TRUE(viewer->showFrame(3, true, nullptr));
    // The log stays empty because the frame is already on display: a repeated show makes no host
    // call at all.
    EXPECT_TRUE(session.callLog().empty());
    // A frame beyond the last shows the last.
    ASSERT_TRUE(viewer->showFrame(50, true, nullptr));
    expectPointsOf(children()[0], sequenceFrame(3)[0].particles);
    // The frame offset moves the scene frame onto the stored one.
    viewer->setFrameOffset(-10);
    // The offset is added before the range is applied: 12 - 10 = 2.
    ASSERT_TRUE(viewer->showFrame(12, true, nullptr));
    expectPointsOf(children()[0], sequenceFrame(2)[0].particles);
}

TEST_F(Viewer, AFrameWithoutAFileKeepsTheDisplay) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    // Run without and with the cache, since a failed load could go wrong differently when a slot
    // is kept for the frame.
    for (uint8_t cache : {0, 1}) {
        configure(kViewerPoints, 0, cache);
        ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 2, 1));
        ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
        EXPECT_FALSE(viewer->showFrame(2, true, nullptr));
        ASSERT_EQ(children().size(), 2u);
        expectPointsOf(children()[0], sequenceFrame(1)[0].particles);
        // The second try has to fail as well: a failed load must not leave an entry that later
        // passes for a cached, empty frame.
        EXPECT_FALSE(viewer->showFrame(2, true, nullptr));
    }
}

TEST_F(Viewer, FileWhoseCountsExceedItsSizeIsRefused) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    // A type-2 frame claiming a million particles and holding one.
    TestBytes t;
    // The last value is the claimed particle count. A record of this type takes 40 bytes, so a
    // million would need 40 MB, while the file has one.
    t.u8(1).u8(2).i32(1).name("Pro", 32).i32(0).i32(1000000);
    t.i32(1).i32(0).f32(1).f32(2).f32(3).zeros(16).u8(1).u8(2).u8(3).u8(4);
    writeFile(base() + ".2.zrp", t.b);
    // And one claiming more objects than it holds.
    TestBytes u;
    u.u8(1).u8(2).i32(0x7FFFFFFF).name("Pro", 32).i32(0).i32(0);
    writeFile(base() + ".3.zrp", u.b);
    configure(kViewerPoints, 0, 0);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 3, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_FALSE(viewer->showFrame(2, true, nullptr));
    EXPECT_FALSE(viewer->showFrame(3, true, nullptr));
    // Both refused frames leave the children of frame 1 and their points in place.
    ASSERT_EQ(children().size(), 2u);
    expectPointsOf(children()[0], sequenceFrame(1)[0].particles);
}

// In C++ both -1 % 11 and -12 % 11 are -1, which would index in front of the palette. The viewer
// has to wrap the remainder to 10, the last entry.
TEST_F(Viewer, NegativeObjectIdsTakeAPaletteEntry) {
    // Object -12 has no particles, but it still gets a child and a colour.
    writeFrameFile(base(), 1, {{-1, {{1, 1, 1, 1, 0, 0, 0, 255, 1}}}, {-12, {}}});
    // The values differ from the default palette, so the colours below prove that the given one is
    // used.
    uint8_t palette[kViewerPaletteSize] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    viewer->setPalette(palette);
    configure(kViewerPoints, 0);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    ASSERT_EQ(children().size(), 2u);
    EXPECT_EQ(zrhost::wireColour(session, children()[0]), 31);  // -1 wraps to entry 10
    EXPECT_EQ(zrhost::wireColour(session, children()[1]), 31);  // -12 as well
}

// ---- BPF files ----

class ViewerBpf : public Viewer {
protected:
    // One test opens the file without its extension and others with it; the viewer accepts both.
    std::string bpfName() const { return dir.file("anim.bpf"); }
};

TEST_F(ViewerBpf, FileShownFrameByFrame) {
    // The first particle has two trail points and one of group 7 has one, so the reader has to
    // step over trails of different lengths to find the next record.
    const BpfParticle a{3, 30, 1, 2, 3, 0.5f, 10, 20, 30, 40, 2};
    const BpfParticle b{7, 70, 4, 5, 6, 1.5f, 50, 60, 70, 80};
    const BpfParticle c{7, 71, 7, 8, 9, 2.5f, 90, 100, 110, 120, 1};
    const BpfParticle stray{1200, 5, 9, 9, 9, 1, 1, 1, 1, 1};
    const BpfParticle negative{-4, 6, 9, 9, 9, 1, 1, 1, 1, 1};
    writeFile(bpfName(), bpfBytes(10, 12, 2, {{a, stray, b, negative, c}, {c, b}}));
    configure(kViewerTriangles, kViewerColours | kViewerSizes, 1, 1, 0, 1.0f);
    // Step 0 takes the range from the file; the file is read without its trails.
    ASSERT_TRUE(viewer->open(dir.file("anim").c_str(), kViewerSourceBpf, 0, 0, 0));
    ASSERT_NE(viewer->bpfFile(), nullptr);
    EXPECT_EQ(viewer->bpfFile()->keepTrails, 0);
    EXPECT_EQ(viewer->firstFrame(), 10);
    EXPECT_EQ(viewer->lastFrame(), 12);
    EXPECT_EQ(viewer->frameStep(), 2);
    // (12 - 10) / 2 + 1 = 2 frames, the same as the number of blocks written.
    EXPECT_EQ(viewer->frameCount(), 2);

    ASSERT_TRUE(viewer->showFrame(10, true, nullptr));
    auto kids = children();
    ASSERT_EQ(kids.size(), 2u);  // groups 3 and 7; 1200 and -4 cannot be shown
    // Cycle colours: palette entries 1 and 2.
    EXPECT_EQ(zrhost::wireColour(session, kids[0]), 2);
    EXPECT_EQ(zrhost::wireColour(session, kids[1]), 3);
    EXPECT_EQ(viewer->objects()[0].id(), 3);
    EXPECT_EQ(viewer->objects()[1].id(), 7);
    auto v = zrhost::meshVertices(session, kids[1]);
    ASSERT_EQ(v.size(), 6u);  // two triangles
    // Here B is 2, so vertices 0 and 1 are the first corners of the group's two triangles, in file
    // order: first the one at x = 4, then the one at x = 7.
    EXPECT_NEAR(v[0].x, 4 + 0.3535 * 1.5, 1e-6);
    EXPECT_NEAR(v[1].x, 7 + 0.3535 * 2.5, 1e-6);
    auto colours = zrhost::cornerColours(session, kids[1]);
    ASSERT_EQ(colours.size(), 6u);
    EXPECT_FLOAT_EQ(colours[0].r, 50 / 255.0f);
    // Corner 5 is the last corner of the second triangle, so it carries the colour of the particle
    // at x = 7.
    EXPECT_FLOAT_EQ(colours[5].a, 120 / 255.0f);
    const ViewerFrameData* d = viewer->objects()[1].find(viewer->shownIndex());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ids[1], 70);
    EXPECT_EQ(d->ids[2], 71);

    // The next frame has group 7 only: the child of group 3 shows nothing.
    ASSERT_TRUE(viewer->showFrame(12, true, nullptr));
    expectEmpty(kids[0]);
    v = zrhost::meshVertices(session, kids[1]);
    ASSERT_EQ(v.size(), 6u);
    // The block of frame 12 lists the same two particles the other way round, and the vertices
    // follow the file's order.
    EXPECT_NEAR(v[0].x, 7 + 0.3535 * 2.5, 1e-6);
    // A frame off the file's grid is not in the file.
    viewer->configure(session.scene(), 0, 1, 0, kViewerTriangles, kViewerColours | kViewerSizes,
                      1.0f);
    EXPECT_FALSE(viewer->showFrame(11, true, nullptr));
    // The failed search for frame 11 must not spoil the file position: an earlier frame can still
    // be found after it.
    EXPECT_TRUE(viewer->showFrame(10, true, nullptr));
}

// The same step of 3 and threshold of 128 as in the frame-file test, but a BPF source applies the
// step alone.
TEST_F(ViewerBpf, ParticleStepAndNoAlphaTest) {
    std::vector<BpfParticle> fr;
    for (int k = 0; k < 7; ++k) {
        fr.push_back(BpfParticle{0, k, float(k), 0, 0, 1, 0, 0, 0, 0});
    }
    writeFile(bpfName(), bpfBytes(1, 1, 1, {fr}));
    configure(kViewerPoints, 0, 0, 3, 128);
    ASSERT_TRUE(viewer->open(bpfName().c_str(), kViewerSourceBpf, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    // Particles 0, 3 and 6, though their alpha is 0.
    const auto v = zrhost::meshVertices(session, children()[0]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[1].x, 0.0);
    EXPECT_EQ(v[2].x, 3.0);
    EXPECT_EQ(v[3].x, 6.0);
    EXPECT_EQ(v[0].x, 0.0);
}

// The range comes from the file's header and can be any number, so storage must not be sized from
// it. The count, 2000000000 + 1, still fits an int32.
TEST_F(ViewerBpf, HeaderRangeOfBillionsAllocatesNothingUpFront) {
    const BpfParticle a{2, 1, 1, 2, 3, 1, 0, 0, 0, 255};
    writeFile(bpfName(), bpfBytes(0, 2000000000, 1, {{a}}));
    configure(kViewerPoints, 0, 1);
    ASSERT_TRUE(viewer->open(bpfName().c_str(), kViewerSourceBpf, 0, 0, 0));
    EXPECT_EQ(viewer->frameCount(), 2000000001);
    ASSERT_TRUE(viewer->showFrame(0, true, nullptr));
    // The store holds one entry, for the one frame shown: it grows with the frames used and not
    // with the range.
    EXPECT_EQ(viewer->objects()[0].frames().size(), 1u);
    expectPointsOf(children()[0], {{1, 1, 2, 3, 0, 0, 0, 255, 1}});
    // The file ends after its first block.
    EXPECT_FALSE(viewer->showFrame(5, true, nullptr));
}

// The id table maps a group id to its place in the object list. Both have to be cleared together:
// an old entry 1 for group 9 would point past the end of the new list, which holds one object.
TEST_F(ViewerBpf, InvalidateForgetsTheIdTable) {
    const BpfParticle a{3, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    const BpfParticle b{9, 2, 2, 0, 0, 1, 0, 0, 0, 0};
    writeFile(bpfName(), bpfBytes(1, 2, 1, {{a, b}, {b}}));
    configure(kViewerPoints, 0, 0);
    ASSERT_TRUE(viewer->open(bpfName().c_str(), kViewerSourceBpf, 1, 2, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_EQ(viewer->idEntry(9).objectIndex, 1);
    viewer->invalidate();
    EXPECT_TRUE(viewer->objects().empty());
    EXPECT_EQ(viewer->idEntry(9).objectIndex, -1);
    // The only object now is group 9's, the first of the new list.
    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    ASSERT_EQ(viewer->objects().size(), 1u);
    EXPECT_EQ(viewer->objects()[0].id(), 9);
    EXPECT_EQ(viewer->idEntry(9).objectIndex, 0);
}

TEST_F(ViewerBpf, CountsBeyondTheFileAndMissingFiles) {
    TestBytes t(true);
    t.text("BPFB").i32(4).text("anim").i32(1).zeros(kBPFGroupRecordSize).i32(1).i32(1).i32(1);
    // The block claims 50000000 particles, but just 60 bytes follow, the size of one record. The
    // show has to fail and make no children.
    t.i32(1).i32(50000000).zeros(60);
    writeFile(bpfName(), t.b);
    configure(kViewerPoints, 0);
    ASSERT_TRUE(viewer->open(bpfName().c_str(), kViewerSourceBpf, 1, 1, 1));
    EXPECT_FALSE(viewer->showFrame(1, true, nullptr));
    EXPECT_TRUE(children().empty());
    EXPECT_FALSE(viewer->open(dir.file("none").c_str(), kViewerSourceBpf, 1, 1, 0));
    // A failed open also lets go of the file opened before, so the viewer cannot go on showing the
    // old source under the new name.
    EXPECT_EQ(viewer->bpfFile(), nullptr);
    EXPECT_FALSE(viewer->showFrame(1, true, nullptr));
}

// ---- Selection and saving an edited frame ----

TEST_F(Viewer, TaggedVerticesSelectParticlesAndTheEditedFrameIsSavedBack) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    configure(kViewerPoints, kViewerIds);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const auto kids = children();
    const auto ps = sequenceFrame(1)[0].particles;
    // The user tags the vertices of particles 1 and 3 of object 0.
    session.tagVertices(kids[0], {2, 4});
    ASSERT_TRUE(viewer->collectSelection());
    EXPECT_EQ(viewer->selectedTotal(), 2);
    // The selection is kept per object id and stores particle ids, not positions in the mesh, so
    // it stays valid when the frame is loaded again with fewer vertices.
    EXPECT_EQ(viewer->selection().at(0), (std::set<int32_t>{ps[1].id, ps[3].id}));
    EXPECT_TRUE(viewer->objects().empty());  // the next show reloads
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    expectPointsOf(kids[0], {ps[1], ps[3]});
    expectEmpty(kids[1]);  // nothing of object 1 was selected

    // The user moves the first shown particle and the whole child.
    zrhost::moveVertex(session, kids[0], 1, 5.0, 6.0, 7.0);
    session.setTranslation(kids[0], 1.0f, 0.0f, 0.0f);
    const std::string out = dir.file("edit");
    ASSERT_TRUE(viewer->saveEditedFrame(out.c_str(), 1, nullptr));
    ZRPFrame back;
    std::memset(&back, 0, sizeof back);
    ASSERT_TRUE(zrpFrameLoad(&back, out.c_str(), 1));
    ASSERT_EQ(back.recordType, 2);
    ZRPObject* o = back.firstObject;
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->count, 2);
    EXPECT_EQ(o->records2[0].id, ps[1].id);
    // Saving applies the child's own transform: the vertex at x = 5 in a child moved by 1 is
    // written as 6.
    EXPECT_EQ(o->records2[0].x, 6.0f);
    EXPECT_EQ(o->records2[0].y, 6.0f);
    EXPECT_EQ(o->records2[0].z, 7.0f);
    // Colours and ids are taken from the stored frame; the mesh supplies the positions.
    EXPECT_EQ(o->records2[0].r, ps[1].r);
    EXPECT_EQ(o->records2[1].id, ps[3].id);
    // This particle was not moved by itself, but the translation of the whole child shifts it too.
    EXPECT_EQ(o->records2[1].x, ps[3].x + 1.0f);
    EXPECT_EQ(o->records2[1].y, ps[3].y);
    ASSERT_NE(o->next, nullptr);
    // An object with nothing selected stays in the saved file with count 0, so the list of objects
    // keeps its length.
    EXPECT_EQ(o->next->count, 0);
    zrpFrameFree(&back);

    // Clearing the selection shows every particle again.
    viewer->clearSelection();
    EXPECT_EQ(viewer->selectedTotal(), 0);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    expectPointsOf(kids[0], ps);
}

TEST_F(Viewer, SelectionFollowsObjectsWhateverTheirPlaceInTheFile) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    auto swapped = sequenceFrame(2);
    // Frame 2 lists the objects in the opposite order, so their place in the file no longer
    // matches their place in the viewer's list.
    std::swap(swapped[0], swapped[1]);
    writeFrameFile(base(), 2, swapped);
    configure(kViewerPoints, kViewerIds, 0);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 2, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const auto kids = children();
    // With the placeholder at 0, vertex 5 is the fifth and last particle of object 1, which object
    // 0 does not even have.
    session.tagVertices(kids[1], {1, 5});  // object 1: its particles 0 and 4
    ASSERT_TRUE(viewer->collectSelection());
    // Frame 2 lists object 1 first: it still shows its own two particles, object 0 none.
    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    const auto ps = sequenceFrame(2)[1].particles;
    expectPointsOf(kids[viewer->findObjectIndex(1)], {ps[0], ps[4]});
    expectEmpty(kids[viewer->findObjectIndex(0)]);
    const std::string out = dir.file("edit");
    ASSERT_TRUE(viewer->saveEditedFrame(out.c_str(), 2, nullptr));
    ZRPFrame back;
    std::memset(&back, 0, sizeof back);
    ASSERT_TRUE(zrpFrameLoad(&back, out.c_str(), 2));
    // The saved file keeps the order of the stored frame, object 1 first, while the positions come
    // from the child that belongs to that id.
    ASSERT_EQ(back.firstObject->id, 1);
    ASSERT_EQ(back.firstObject->count, 2);
    EXPECT_EQ(back.firstObject->records2[1].id, ps[4].id);
    EXPECT_EQ(back.firstObject->records2[1].x, ps[4].x);
    EXPECT_EQ(back.firstObject->next->count, 0);
    zrpFrameFree(&back);
}

TEST_F(Viewer, TriangleSelectionTakesEveryCorner) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    configure(kViewerTriangles, kViewerSizes);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const auto ps = sequenceFrame(1)[1].particles;  // five particles: 15 vertices
    // Any one corner selects its particle. The vertex number modulo 5 gives the particle: 0, 7 and
    // 14 stand for 0, 2 and 4.
    session.tagVertices(children()[1], {0, 5 + 2, 10 + 4});
    ASSERT_TRUE(viewer->collectSelection());
    EXPECT_EQ(viewer->selection().at(1), (std::set<int32_t>{ps[0].id, ps[2].id, ps[4].id}));
    // The object has an entry with an empty set, which means that none of its particles are
    // selected; at() would throw if the entry were missing.
    EXPECT_TRUE(viewer->selection().at(0).empty());
}

TEST_F(Viewer, SelectionAndSavingAreBoundedByTheMeshTheUserEdited) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    configure(kViewerPoints, kViewerIds);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const auto kids = children();
    // The user added vertices to child 0 and tagged the ones past the particles.
    std::vector<SAA_DVector> more(12, SAA_DVector{0, 0, 0, 0});
    zrhost::editMesh(session, kids[0], more, {{0, 1}});
    session.tagVertices(kids[0], {4, 9, 11});
    ASSERT_TRUE(viewer->collectSelection());
    // Child 0 was made with five vertices for four particles. Tag 4 is particle 3, while 9 and 11
    // exist only in the edited mesh and have no id to look up.
    EXPECT_EQ(viewer->selection().at(0), (std::set<int32_t>{sequenceFrame(1)[0].particles[3].id}));

    // With fewer vertices than particles the save refuses and writes nothing.
    viewer->clearSelection();
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    // Object 1 needs six vertices for its five particles and now has two, so positions cannot be
    // matched to records.
    zrhost::editMesh(session, kids[1], {{0, 0, 0, 0}, {1, 1, 1, 0}}, {{0, 1}});
    const std::string out = dir.file("edit");
    EXPECT_FALSE(viewer->saveEditedFrame(out.c_str(), 1, nullptr));
    // An empty result also stands for a file that does not exist, so this shows that the refusal
    // came before anything was written.
    EXPECT_TRUE(readFile(out + ".1.zrp").empty());
}

TEST_F(Viewer, CollectAndSaveRefusals) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    configure(kViewerPoints, kViewerColours | kViewerIds);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const std::string out = dir.file("edit");
    // A given frame is refused in frame-file mode, a missing stored frame fails.
    ZRPFrame given;
    std::memset(&given, 0, sizeof given);
    EXPECT_FALSE(viewer->saveEditedFrame(out.c_str(), 1, &given));
    // Frame 2 has no file yet, so there is no stored frame to take the records from.
    EXPECT_FALSE(viewer->saveEditedFrame(out.c_str(), 2, nullptr));
    // Without ids there is nothing to collect, and nothing changes.
    configure(kViewerTriangles, kViewerColours);
    session.tagVertices(children()[0], {1});
    // The new settings dropped the ids, so a tagged vertex can no longer be traced to a particle.
    // The refusal leaves the selection as it was, still empty.
    EXPECT_FALSE(viewer->collectSelection());
    EXPECT_TRUE(viewer->selection().empty());
    // A host failure while reading the tags fails the collection.
    configure(kViewerPoints, kViewerIds);
    // The ids are switched on again, but they come back only when the frame is loaded anew.
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    session.failCall("SAA_modelGetVerticesTagged", 1);
    EXPECT_FALSE(viewer->collectSelection());
    session.clearFaults();
    // An object of the frame that was never shown has no child: nothing is written.
    writeFrameFile(base(), 2, {{0, sequenceFrame(1)[0].particles}, {5, {}}});
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_FALSE(viewer->saveEditedFrame(out.c_str(), 2, nullptr));
    EXPECT_TRUE(readFile(out + ".2.zrp").empty());
    // BPF mode never saves.
    writeFile(dir.file("anim.bpf"), bpfBytes(1, 1, 1, {{}}));
    ASSERT_TRUE(viewer->open(dir.file("anim.bpf").c_str(), kViewerSourceBpf, 1, 1, 1));
    EXPECT_FALSE(viewer->saveEditedFrame(out.c_str(), 1, nullptr));
}

// A viewer whose frames come from its owner, as the live display does it.
class OwnFrameViewer : public CZRPViewer {
public:
    // Called by showFrame() in custom mode with the argument it was given. The result is the index
    // of the data to show, or -1 when there is none, which makes the show fail.
    int loadCustomFrame(int frame, void* argument) override {
        if (!argument) {
            return -1;
        }
        const auto* ps = static_cast<const std::vector<Particle>*>(argument);
        int f = 0;
        bool cached = false;
        // Turns the scene frame into a storage index and tells whether that slot already holds
        // data. In that case the particles are not copied again.
        const int index = dataIndex(frame, &f, &cached);
        if (cached) {
            return index;
        }
        // The object is made once, on the first frame, and reused later. Its id is 4 and so is its
        // palette entry, which is why the test expects wire colour 5.
        if (objects_.empty() && addObject(4, 4) < 0) {
            return -1;
        }
        ViewerFrameData& d = objects_[0].data(index);
        // One element more than there are particles, for the placeholder; this owner fills in
        // positions alone.
        d.resize(static_cast<int>(ps->size()) + 1, false, false, false);
        for (size_t i = 0; i < ps->size(); ++i) {
            d.vertexArray[i + 1] = SAA_DVector{(*ps)[i].x, (*ps)[i].y, (*ps)[i].z, 0};
        }
        // Puts the placeholder on the first particle, as expectPointsOf() requires of every
        // source.
        d.vertexArray[0] = d.vertexArray[1];
        return index;
    }
};

TEST_F(Viewer, DerivedSourceFramesAndSavingTheFrameItShowed) {
    OwnFrameViewer own;
    own.configure(session.scene(), 0, 1, 0, kViewerPoints, 0, 0.1f);
    ASSERT_TRUE(own.open(nullptr, kViewerSourceCustom, 1, 5, 1));
    // Without an argument the loader returns -1, so the show reports failure.
    EXPECT_FALSE(own.showFrame(1, true, nullptr));
    std::vector<Particle> ps = sequenceFrame(1)[0].particles;
    ASSERT_TRUE(own.showFrame(1, true, &ps));
    expectPointsOf(children()[0], ps);
    EXPECT_EQ(zrhost::wireColour(session, children()[0]), 5);
    // The owner's frame of the shown particles is saved with the moved positions.
    ZRPFrame f;
    std::memset(&f, 0, sizeof f);
    ASSERT_TRUE(zrpFrameInit(&f, "unused", 2, 1));
    ZRPObject* o = zrpFrameAddObject(&f, 4, "Pro");
    // The count has to match the particles on display, because the save reads one vertex for each
    // record.
    o->count = static_cast<int32_t>(ps.size());
    o->records2 = static_cast<ZRPRecord2*>(std::calloc(ps.size(), sizeof(ZRPRecord2)));
    zrhost::moveVertex(session, children()[0], 2, -1, -2, -3);
    const std::string out = dir.file("own");
    // In custom mode the viewer has no file to take the records from, so the owner must pass its
    // frame. In frame-file mode it is the other way round and a given frame is refused.
    EXPECT_FALSE(own.saveEditedFrame(out.c_str(), 1, nullptr));
    ASSERT_TRUE(own.saveEditedFrame(out.c_str(), 1, &f));
    zrpFrameFree(&f);
    ZRPFrame back;
    std::memset(&back, 0, sizeof back);
    ASSERT_TRUE(zrpFrameLoad(&back, out.c_str(), 1));
    ASSERT_EQ(back.firstObject->count, static_cast<int>(ps.size()));
    // The records came zeroed from calloc, so these coordinates were filled in from the mesh.
    // Vertex 2, moved above, is record 1.
    EXPECT_EQ(back.firstObject->records2[0].x, ps[0].x);
    EXPECT_EQ(back.firstObject->records2[1].x, -1.0f);
    EXPECT_EQ(back.firstObject->records2[1].z, -3.0f);
    zrpFrameFree(&back);
}

// ---- Viewer life cycle and settings ----

TEST_F(Viewer, DestructorLeavesTheSceneUntouched) {
    writeFile(dir.file("anim.bpf"),
              bpfBytes(1, 1, 1, {{BpfParticle{0, 1, 1, 1, 1, 1, 0, 0, 0, 0}}}));
    configure(kViewerTriangles, kViewerColours);
    ASSERT_TRUE(viewer->open(dir.file("anim.bpf").c_str(), kViewerSourceBpf, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const std::string before = session.dump();
    session.setCallLog(true);
    // The meshes belong to the scene and not to the viewer: destroying the viewer frees its own
    // data, makes no host call and leaves root and child in place.
    viewer.reset();
    EXPECT_TRUE(session.callLog().empty());
    EXPECT_EQ(session.dump(), before);
    EXPECT_EQ(session.children(root()).size(), 1u);
}

TEST_F(Viewer, NewViewerHasNoRootAndCycleColoursRunOneToTen) {
    // A new viewer does not touch the scene; the root is made by open().
    EXPECT_EQ(viewer->rootElement().w[SAA_ELEM_ID_WORD], SAA_ELEM_NONE_ID);
    EXPECT_EQ(viewer->shownIndex(), kViewerNoIndex);
    EXPECT_EQ(viewer->paletteSize(), 11);
    EXPECT_EQ(session.modelCount(), 0);
    configure(kViewerPoints, 0);
    ASSERT_TRUE(viewer->open(nullptr, kViewerSourceCustom, 1, 1, 1));
    std::vector<int> got;
    // Eleven children are one more than the cycle of ten entries, so the last one shows where it
    // starts over.
    for (int i = 0; i < 11; ++i) {
        ASSERT_TRUE(viewer->createChildMesh(kViewerCycleColour));
        got.push_back(zrhost::wireColour(session, children().back()));
        // The placeholder names as many vertices as it has.
        EXPECT_EQ(session.vertexCount(children().back()), 2);
    }
    // Palette entries 1 to 10, then 1 again; entry 0 only when given.
    EXPECT_EQ(got, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2}));
    // A given index becomes the cycle's position.
    ASSERT_TRUE(viewer->createChildMesh(0));
    EXPECT_EQ(zrhost::wireColour(session, children().back()), 1);
    // Position 0 was used by the call above and then advanced by one, so the next cycling child
    // takes entry 1.
    EXPECT_EQ(viewer->colourCycleIndex(), 1);
    // A failed creation adds nothing, and says that the frame is shown without the object.
    const char* line =
        "Cannot make a display model: the frame is shown without its particles of one object";
    // One fault hits before the mesh exists and the other after it. When setting the parent fails,
    // the mesh just made has to be removed again, or the model count would grow.
    for (const char* function : {"SAA_modelSetParent", "SAA_meshCreate"}) {
        SCOPED_TRACE(function);
        session.clearStatusLog();
        session.failCall(function, 1);
        const int models = session.modelCount();
        EXPECT_FALSE(viewer->createChildMesh(kViewerCycleColour));
        session.clearFaults();
        EXPECT_EQ(session.modelCount(), models);
        EXPECT_EQ(session.countStatus(line, 2), 1);
    }
}

TEST_F(Viewer, OpenRangesAndNames) {
    configure(kViewerPoints, 0);
    // A last frame before the first is raised to the first, and a step below 1 becomes 1, which
    // leaves the single frame 5.
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 5, 2, -3));
    EXPECT_EQ(viewer->lastFrame(), 5);
    EXPECT_EQ(viewer->frameStep(), 1);
    EXPECT_EQ(viewer->frameCount(), 1);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 10, 4));
    // (10 - 1) / 4 + 1 = 3 in whole numbers: frames 1, 5 and 9.
    EXPECT_EQ(viewer->frameCount(), 3);
    // A name too long for the viewer is refused in both file modes and not cut short, which could
    // open a different file.
    const std::string longName(260, 'a');
    EXPECT_FALSE(viewer->open(longName.c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    EXPECT_FALSE(viewer->open(longName.c_str(), kViewerSourceBpf, 1, 1, 1));
    session.failCall("SAA_nullCreate", 1);
    // The first viewer already has its root and keeps it, so a new one is needed to reach the call
    // that fails.
    viewer.reset(new CZRPViewer);
    configure(kViewerPoints, 0);
    EXPECT_FALSE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
}

TEST_F(Viewer, ConfigureFlagsAndRebuilds) {
    struct Case {
        int mode, flags, stored;
    };
    // In point mode the bits 0x03 are dropped unless 0x10 is set with them; triangle mode keeps
    // them, and 0x0C is kept in point mode too.
    for (const Case& c : {Case{kViewerPoints, 0x03, 0x00}, Case{kViewerPoints, 0x13, 0x13},
                          Case{kViewerTriangles, 0x03, 0x03}, Case{kViewerPoints, 0x0C, 0x0C}}) {
        CZRPViewer v;
        v.configure(session.scene(), 1, 1, 0, c.mode, c.flags, 0.1f);
        EXPECT_EQ(v.flags(), c.stored) << c.flags;
    }
    writeFrameFile(base(), 1, sequenceFrame(1));
    // The result says whether frames have to be built again, which holds for the first call. The
    // particle step of 0 is raised to 1, since stepping by 0 would not advance.
    EXPECT_TRUE(viewer->configure(session.scene(), 1, 0, 0, kViewerTriangles, 0x03, 0.1f));
    EXPECT_EQ(viewer->particleStep(), 1);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    // Turning colours off keeps positions and sizes and frees only the colours.
    EXPECT_FALSE(viewer->configure(session.scene(), 1, 1, 0, kViewerTriangles, 0x02, 0.2f));
    // Points into the viewer's own store, so it is read before the next configure() call, which
    // may drop the stored frames.
    const ViewerFrameData* d = viewer->objects()[0].find(0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->r.empty());
    EXPECT_TRUE(d->a.empty());
    EXPECT_EQ(d->sizes.size(), size_t(d->count));
    EXPECT_EQ(d->vertexArray.size(), size_t(d->count));
    // Turning them on again, or a new particle step or threshold, asks for a rebuild.
    EXPECT_TRUE(viewer->configure(session.scene(), 1, 1, 0, kViewerTriangles, 0x03, 0.2f));
    EXPECT_TRUE(viewer->configure(session.scene(), 1, 2, 0, kViewerTriangles, 0x03, 0.2f));
    EXPECT_TRUE(viewer->configure(session.scene(), 1, 2, 9, kViewerTriangles, 0x03, 0.2f));
    // Switching the cache off asks for a rebuild as well; repeating the same settings below does
    // not.
    EXPECT_TRUE(viewer->configure(session.scene(), 0, 2, 9, kViewerTriangles, 0x03, 0.2f));
    EXPECT_FALSE(viewer->configure(session.scene(), 0, 2, 9, kViewerTriangles, 0x03, 0.2f));
}

TEST_F(Viewer, SuspendHidesTheBranchAndSkipsUpdates) {
    for (int f = 1; f <= 2; ++f) {
        writeFrameFile(base(), f, sequenceFrame(f));
    }
    configure(kViewerPoints, 0);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 2, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    ASSERT_TRUE(viewer->suspend(true));
    EXPECT_FALSE(session.visible(root()));
    EXPECT_FALSE(session.visible(children()[0]));
    // While suspended a show reports success but changes nothing, so the children still have the
    // points of frame 1.
    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    expectPointsOf(children()[0], sequenceFrame(1)[0].particles);
    ASSERT_TRUE(viewer->resume());
    EXPECT_TRUE(session.visible(children()[1]));
    // Resuming makes the branch visible again, and the frame skipped meanwhile is shown by this
    // call.
    ASSERT_TRUE(viewer->showFrame(2, true, nullptr));
    expectPointsOf(children()[0], sequenceFrame(2)[0].particles);
    // Empties the meshes but keeps the children, unlike deleteChildren().
    ASSERT_TRUE(viewer->clearChildMeshes());
    expectEmpty(children()[0]);
}

TEST_F(Viewer, HostFailuresStopTheUpdateAndKeepWhatWasDone) {
    for (int f = 1; f <= 2; ++f) {
        writeFrameFile(base(), f, sequenceFrame(f));
    }
    configure(kViewerPoints, 0);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 2, 1));
    // The base viewer has no source of its own in custom mode.
    CZRPViewer custom;
    custom.configure(session.scene(), 1, 1, 0, kViewerPoints, 0, 0.1f);
    ASSERT_TRUE(custom.open(nullptr, kViewerSourceCustom, 1, 1, 1));
    EXPECT_FALSE(custom.showFrame(1, true, nullptr));

    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    // The number says which call fails. The second edit is that of the second child, so the first
    // child already has frame 2 while the other keeps frame 1; the update is not rolled back.
    session.failCall("SAA_meshEdit", 2);
    EXPECT_FALSE(viewer->showFrame(2, true, nullptr));
    expectPointsOf(children()[0], sequenceFrame(2)[0].particles);
    expectPointsOf(children()[1], sequenceFrame(1)[1].particles);
    // A child that cannot be made fails the load and leaves no object without its mesh.
    viewer->invalidate();
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 2, 1));
    // The first object gets its mesh and the second does not. Object list and children have to
    // stay equally long, because an object finds its mesh by its place in the list.
    session.failCall("SAA_meshCreate", 2);
    EXPECT_FALSE(viewer->showFrame(1, true, nullptr));
    EXPECT_EQ(viewer->objects().size(), 1u);
    EXPECT_EQ(children().size(), 1u);
    // The second try keeps the object that was made and adds the missing one.
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_EQ(children().size(), 2u);
    expectPointsOf(children()[1], sequenceFrame(1)[1].particles);
}

TEST_F(Viewer, ChildTransformsResetBeforeUpdates) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    // The cache is off so that the second show of the same frame really updates; with it on, a
    // frame already on display is skipped and the transforms would stay.
    configure(kViewerPoints, kViewerResetTransforms, 0);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    session.setTranslation(children()[0], 1, 2, 3);
    session.setRotation(children()[0], 10, 0, 0);
    session.setScaling(children()[0], 2, 2, 2);
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_EQ(session.translation(children()[0], false), (zrhost::Triple{0, 0, 0}));
    EXPECT_EQ(session.rotation(children()[0], false), (zrhost::Triple{0, 0, 0}));
    EXPECT_EQ(session.scaling(children()[0], false), (zrhost::Triple{1, 1, 1}));
}

TEST_F(Viewer, AttachRootAdoptsTheChildrenOfALoadedScene) {
    writeFrameFile(base(), 1, sequenceFrame(1));
    configure(kViewerPoints, 0);
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    const std::string file = dir.file("scene.txt");
    session.save(file);
    // The viewer goes before the scene is closed, as its handles mean nothing in the loaded one.
    viewer.reset();
    session.close();
    session.load(file);

    viewer.reset(new CZRPViewer);
    configure(kViewerPoints, 0);
    // The new viewer takes over the root and the two children it finds under it, so a loaded scene
    // does not end up with a second display.
    ASSERT_TRUE(viewer->attachRoot(root()));
    EXPECT_EQ(viewer->childMeshes().size(), 2u);
    EXPECT_EQ(viewer->colourCycleIndex(), 4);  // 1 + 2 children, advanced once
    // Open removes the old children and keeps the one root; the next show makes them anew.
    ASSERT_TRUE(viewer->open(base().c_str(), kViewerSourceFrameFiles, 1, 1, 1));
    EXPECT_TRUE(children().empty());
    ASSERT_TRUE(viewer->showFrame(1, true, nullptr));
    EXPECT_EQ(children().size(), 2u);
    // One root and two children: the adopted ones were replaced and not added to.
    EXPECT_EQ(session.modelCount(), 3);
    // Destroying the children and the root leaves nothing of the display.
    ASSERT_TRUE(viewer->deleteChildren(true));
    EXPECT_EQ(session.modelCount(), 0);
    EXPECT_EQ(viewer->rootElement().w[SAA_ELEM_ID_WORD], SAA_ELEM_NONE_ID);
}

}  // namespace

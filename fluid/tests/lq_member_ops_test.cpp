// The fluid's source and particle-type operators loaded as a plug-in: what a host that
// refuses a call does to their dialogs, their records and their emitters.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fluid/fluid_source.h"
#include "fluid/fluid_type.h"
#include "fluid/tests/fluid_scene_fixture.h"
#include "zrhost/session.h"

namespace {

enum {
    kSourceTypes = 13,
    kSourceShape = 14,
    kParticleBaseColour = 40,
    kParticleVaryRed = 56,
};

class LiquaraMemberTest : public testing::Test {
protected:
    zrhost::Session session;
    fluidtest::ScratchDir dir;

    void SetUp() override {
        session.loadLibrary("ZR_Liquara", ZR_LIQUARA_LIBRARY);
        session.loadDefinitions(ZR_LIQUARA_DEFINITIONS);
        ::setenv("ZR_PARTICLE_PATH", (dir.file("")).c_str(), 1);
        session.setFrameRate(25.0f);
        session.setRange(1, 20);
        session.setFrame(1);
    }
    void TearDown() override { ::unsetenv("ZR_PARTICLE_PATH"); }

    // A fluid with one announced particle type.
    void applyFluidWithType() {
        session.ok(session.apply("ZR_Liquara"));
        const int type = session.apply("ZR_LiquaraParticle");
        session.ok(type);
        session.eval(type);
    }
    int applySource(const char* shape) {
        const int source = session.apply("ZR_LiquaraSource");
        session.set(source, kSourceShape, shape);
        session.ok(source);
        session.eval(source);
        return source;
    }
    CFluidSource sourceRecord(int source) {
        const std::vector<uint8_t> record =
            session.userData(session.icon(source), ZR_LQ_SOURCE_DATA);
        CFluidSource stored;
        EXPECT_TRUE(decodeFluidSourceRecord(record.data(), record.size(), false, stored));
        return stored;
    }
};

// A dialog whose callbacks or type list the host refuses would not take the artist's choice,
// or would take another type than the one shown: the source is refused, and says why.
TEST_F(LiquaraMemberTest, ASourceDialogTheHostCannotSetUpRefusesTheSource) {
    const struct {
        const char* function;
        const char* message;
        int level;
    } cases[] = {{"SAA_dialogitemAddCallback", "Cannot set up the source's dialog", 3},
                 {"SAA_textlistCreateItem", "Cannot fill the list of particle types", 2}};
    applyFluidWithType();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        session.clearStatusLog();
        session.failCall(c.function, 1);
        const int source = session.apply("ZR_LiquaraSource");
        session.clearFaults();
        EXPECT_EQ(session.countStatus(c.message, c.level), 1);
        EXPECT_FALSE(session.instanceExists(source));
    }
}

// A loaded record the source cannot read stays as it is for the fluid to judge; the defaults
// do not replace it.
TEST_F(LiquaraMemberTest, ALoadedSourceRecordThatCannotBeReadIsNotOverwritten) {
    applyFluidWithType();
    const int source = applySource("2");
    const std::vector<uint8_t> unreadable = {9, 1, 2, 3, 4};
    session.setUserData(session.icon(source), ZR_LQ_SOURCE_DATA, unreadable);
    session.save(dir.file("source.scene"));
    session.close();
    session.clearStatusLog();
    session.load(dir.file("source.scene"));
    EXPECT_EQ(
        session.countStatus("Cannot read the source's settings: they stay stored as they are", 2),
        1);
    EXPECT_EQ(session.userData(session.icon(session.instances().back()), ZR_LQ_SOURCE_DATA),
              unreadable);
}

// A parent-model source emits from the artist's own model, which renders as it is; only an
// emitter the source made is hidden.
TEST_F(LiquaraMemberTest, OnlyAnEmitterTheSourceMadeIsHiddenWhileTheHostRenders) {
    applyFluidWithType();
    const int cube = applySource("2");
    const SAA_Elem made = session.results(cube).at(0);
    const SAA_Elem rock = session.createCube("rock", 3.0f);
    const int parented = session.apply("ZR_LiquaraSource");
    session.set(parented, kSourceShape, "4");
    session.setParent(session.icon(parented), rock);
    session.ok(parented);
    session.eval(parented);
    session.renderBegin();
    EXPECT_FALSE(session.visible(made));
    EXPECT_TRUE(session.visible(rock));
    session.renderEnd();
    EXPECT_TRUE(session.visible(made));
    EXPECT_TRUE(session.visible(rock));
}

// The particle type's dialog: callbacks the host will not add end the setup or edit, and a
// read refused at the OK keeps what the type had, said as the other dialogs say it.
TEST_F(LiquaraMemberTest, AParticleDialogTheHostCannotSetUpRefusesTheTypeOrItsEdit) {
    applyFluidWithType();
    session.clearStatusLog();
    session.failCall("SAA_dialogitemAddCallback", 1);
    const int refused = session.apply("ZR_LiquaraParticle");
    session.clearFaults();
    EXPECT_EQ(session.countStatus("Cannot set up the particle type's dialog", 3), 1);
    EXPECT_FALSE(session.instanceExists(refused));

    const int type = session.apply("ZR_LiquaraParticle");
    session.ok(type);
    session.eval(type);
    session.clearStatusLog();
    session.failCall("SAA_dialogitemAddCallback", 1);
    session.edit(type);
    EXPECT_NE(session.lastStatus(), 0);
    session.clearFaults();
    EXPECT_EQ(session.countStatus("Cannot set up the particle type's dialog", 3), 1);
}

TEST_F(LiquaraMemberTest, AParticleDialogReadTheHostRefusesKeepsTheSetting) {
    const struct {
        const char* function;
        int item;
    } cases[] = {{"SAA_dialogitemGetFloatValue", kParticleVaryRed},
                 {"SAA_pulldownGetSelected", kParticleBaseColour}};
    applyFluidWithType();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const int type = session.apply("ZR_LiquaraParticle");
        session.set(type, kParticleVaryRed, "0.25");
        session.set(type, kParticleBaseColour, "2");
        session.ok(type);
        session.eval(type);
        session.clearStatusLog();
        session.edit(type);
        session.failCall(c.function, 1);
        session.ok(type);
        session.clearFaults();
        EXPECT_EQ(session.countStatus("Can't read dialog item " + std::to_string(c.item) +
                                          ": its previous value is kept",
                                      2),
                  1);
        const std::vector<uint8_t> record =
            session.userData(session.icon(type), ZR_LQ_PARTICLE_DATA);
        CFluidParticleType stored;
        ASSERT_TRUE(decodeFluidTypeRecord(record.data(), record.size(), false, stored));
        EXPECT_EQ(stored.variation[0], 0.25f);
        EXPECT_EQ(stored.timeBase[0], 2);
    }
}

}  // namespace

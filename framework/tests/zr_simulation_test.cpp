/*
 * Runs the simulation operators against a fake host session: member ids and lists, the message
 * mailbox, scaling, emitter choice, the display mesh with its shaders, the type list of a dialog
 * and the operator lister. The main operator gives out ids, links sources to types and stores both
 * as user data on its element; a source operator reads those records back from the same element.
 * So ids must be assigned and links made before the lists are written. The session can be told to
 * refuse host calls, and its status log shows what the user would have been told.
 */
#include "framework/zr_simulation.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/zr_member_lists.h"
#include "framework/zr_sparks_lookup.h"
#include "zrhost/session.h"

namespace fs = std::filesystem;

namespace {

// The raw bytes of the number in host order, as an integer record is stored.
std::vector<uint8_t> bytesOf(int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Holds a session with one main element and fills operators by hand, without the host starting
// them.
class SimulationTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the session must exist before the
    // scene and the element are taken from it.
    zrhost::Session session;
    SAA_Scene scene = session.scene();
    SAA_Elem mainElem = session.createNull("ZR_Sparks");

    // Operators read and write through their scene and icon, so this comes before any other use of
    // them.
    void bind(CZRContext& c, const SAA_Elem& icon) {
        c.scene = scene;
        c.icon = icon;
    }
    // Appends a source owned by the operator; id -1 means that it has none yet.
    void addSource(CSimulationOperator& op, const SAA_Elem& e, int id) {
        auto s = std::make_unique<CSourceElement>();
        s->initFromElement(&op.scene, e, id);
        op.sources.push_back(std::move(s));
    }
    void addType(CSimulationOperator& op, const SAA_Elem& e, int id) {
        auto t = std::make_unique<CNamedElement>();
        t->initFromElement(&op.scene, e, id);
        op.particleTypes.push_back(std::move(t));
    }
    // The default -99 tells a missing record apart from a stored id, and from the -1 of a member
    // without one.
    int storedId(const SAA_Elem& e) { return getIntUserData(scene, e, ZR_KS_ID, -99); }
};

TEST_F(SimulationTest, MemberIdsAreGivenOnceAndKeptAcrossSaveAndLoad) {
    const SAA_Elem s1 = session.createNull("fountain");
    const SAA_Elem s2 = session.createNull("jet");
    const SAA_Elem t1 = session.createNull("drops");
    {
        CSimulationOperator op(kSparksConfig);
        bind(op, mainElem);
        addSource(op, s1, 3);
        addSource(op, s2, -1);
        addType(op, t1, -1);
        ASSERT_TRUE(op.assignMemberIds());
        // Sources and types are numbered apart. The ids 3 and -1 leave a gap below 3, so the
        // second source gets 0; the one type also gets 0.
        EXPECT_EQ(op.sources[1]->id, 0);
        EXPECT_EQ(op.particleTypes[0]->id, 0);
        EXPECT_EQ(storedId(s2), 0);
        EXPECT_EQ(storedId(s1), -99);  // already had its id: nothing stored
        EXPECT_EQ(storedId(t1), 0);
        // The link is made before the lists are written, since the source's record carries the id
        // of the type it emits.
        ASSERT_TRUE(op.linkSourceToType(0, 0));
        ASSERT_EQ(op.writeMemberLists(), 0);
    }
    const std::string file =
        (fs::temp_directory_path() / ("zr_ids_" + std::to_string(getpid()) + ".scene")).string();
    session.save(file);
    session.close();
    session.load(file);
    fs::remove(file);
    // bind and storedId use this member, so it is taken anew from the loaded scene. The element
    // handles from before the save are used again as they are.
    scene = session.scene();

    // A reloaded operator takes the stored ids; with 0 used, a new member follows the largest.
    CSimulationOperator op(kSparksConfig);
    bind(op, mainElem);
    // This id was never stored on the element, so it is given by hand again.
    addSource(op, s1, 3);
    addSource(op, s2, storedId(s2));
    addSource(op, session.createNull("spray"), -1);
    addType(op, t1, storedId(t1));
    ASSERT_TRUE(op.assignMemberIds());
    EXPECT_EQ(op.sources[1]->id, 0);
    EXPECT_EQ(op.sources[2]->id, 4);
    EXPECT_EQ(op.particleTypes[0]->id, 0);
    // The sources now hold 3, 0 and 4 and the types 0, so the next ids are 5 and 1.
    EXPECT_EQ(session.userData(mainElem, "ZR_KS_NEXT_ID"), encodeNextIds(5, 1));

    // The member side reads the lists written before the save.
    CSourceOperatorBase member(kSparksConfig);
    bind(member, s2);
    member.mainElement = mainElem;
    // Id 0 is the source s2, whose link to type 0 was written above; the member finds its own
    // entry by this id.
    member.memberId = 0;
    ASSERT_EQ(readTypeList(member), 0);
    EXPECT_EQ(member.emittedId, 0);
    // The second operator has not written its lists, so this is still the record from before the
    // save.
    ASSERT_EQ(member.typeEntries.size(), 1u);
    EXPECT_STREQ(member.typeEntries[0]->name, "drops");
    EXPECT_EQ(findTypeEntry(member, 0), 0);
    EXPECT_EQ(readNextSourceId(member), 5);
    EXPECT_EQ(readNextTypeId(member), 1);
}

TEST_F(SimulationTest, LinksFallBackToTheFirstTypeOrNone) {
    CSimulationOperator op(kSparksConfig);
    bind(op, mainElem);
    addSource(op, session.createNull("a"), 5);
    // No source has id 6, so there is nothing to link and the call fails.
    EXPECT_FALSE(op.linkSourceToType(6, 0));
    // The source exists but there are no types yet: the link succeeds and stands at -1, for none.
    EXPECT_TRUE(op.linkSourceToType(5, 0));
    EXPECT_EQ(emittedTypeId(*op.sources[0]), -1);
    addType(op, session.createNull("t2"), 2);
    addType(op, session.createNull("t4"), 4);
    EXPECT_TRUE(op.linkSourceToType(5, 4));
    EXPECT_EQ(emittedTypeId(*op.sources[0]), 4);
    // Type 9 does not exist, so the source falls back to the first type in the list, which has id
    // 2.
    EXPECT_TRUE(op.linkSourceToType(5, 9));
    EXPECT_EQ(emittedTypeId(*op.sources[0]), 2);
    EXPECT_EQ(op.findTypeIndex(-1), -1);
    addType(op, session.createNull("new"), -1);
    // The search compares ids as they stand, so -1 matches a type that has not been numbered yet,
    // here the third.
    EXPECT_EQ(op.findTypeIndex(-1), 2);
}

TEST_F(SimulationTest, MemberListsInTheOtherByteOrderOrCorruptOnes) {
    CSourceOperatorBase member(kFluidConfig);
    bind(member, session.createNull("source"));
    member.mainElement = mainElem;
    member.memberId = 7;
    // A value that the record does not contain, so that an overwritten id would show.
    member.emittedId = 42;
    // Big-endian on a little-endian host: the host reports it as foreign.
    const std::vector<uint8_t> big = {0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 'a', 0,   0,   0, 0,
                                      5, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 3,   'f', 'x', 0};
    session.setUserData(mainElem, "ZR_LQ", big, true);
    // The record holds source 3, named "a" and emitting 5, and type 5, named "fx". A return of 0
    // means that it was read.
    ASSERT_EQ(readTypeList(member), 0);
    EXPECT_EQ(member.emittedId, 42);  // source 3 is not this member: the emitted id stays
    ASSERT_EQ(member.typeEntries.size(), 1u);
    EXPECT_EQ(member.typeEntries[0]->id, 5);
    EXPECT_STREQ(member.typeEntries[0]->name, "fx");

    std::vector<uint8_t> hostile = big;
    // Byte 11 is the low byte of the source's name length, which now claims 160 bytes in a record
    // of 33.
    hostile[11] = 0xA0;  // name length 4000
    session.setUserData(mainElem, "ZR_LQ", hostile, true);
    EXPECT_EQ(readTypeList(member), 1);
    EXPECT_EQ(session.countStatus("Can't allocate memory and read user data", 3), 1);
    EXPECT_EQ(member.typeEntries.size(), 1u);  // the entries read before stay

    // Without a main operator the source's own record names what it emits.
    CSourceOperatorBase alone(kFluidConfig);
    const SAA_Elem own = session.createNull("alone");
    bind(alone, own);
    EXPECT_EQ(readTypeList(alone), 0);
    // With no main element and no record of its own, the source emits nothing known; that is not
    // an error.
    EXPECT_EQ(alone.emittedId, -1);
    setIntUserData(scene, own, ZR_LQ_SOURCE_EMIT, 3);
    EXPECT_EQ(readTypeList(alone), 0);
    EXPECT_EQ(alone.emittedId, 3);
    // Next ids are kept by the main operator, so without one there is none to read.
    EXPECT_EQ(readNextSourceId(alone), -1);
    member.quiet = 1;
    EXPECT_EQ(readNextTypeId(member), -1);  // no next-id record; quiet: no message
    // Still the one message from the corrupt record: the quiet read added none.
    EXPECT_EQ(session.countStatus("Can't allocate memory and read user data", 3), 1);
}

TEST_F(SimulationTest, RefusedStoresAreReportedAsFailures) {
    CSimulationOperator op(kSparksConfig);
    bind(op, mainElem);
    addSource(op, session.createNull("a"), -1);
    // Ids and lists are both stored through this call, so both steps must pass the refusal on: the
    // first returns false, the second 1.
    session.failEveryCall("SAA_elementSetUserData");
    EXPECT_FALSE(op.assignMemberIds());
    EXPECT_EQ(op.writeMemberLists(), 1);
    session.clearFaults();
    // The same operator is used again: a refused store must not stop a later attempt.
    EXPECT_TRUE(op.assignMemberIds());
    EXPECT_EQ(op.writeMemberLists(), 0);
}

TEST_F(SimulationTest, ReadMessageReadsAndEmptiesTheMailbox) {
    CSimulationOperator op(kSparksConfig);
    bind(op, mainElem);
    MailboxMessage m;
    // A marker: when the element has no mailbox record, the message must be left untouched.
    m.code = 77;
    EXPECT_FALSE(op.readMessage(m));
    EXPECT_EQ(m.code, 77);

    ASSERT_TRUE(postZrMessage(scene, mainElem, {MSG_SOURCE_EMITS, 4, 9}));
    ASSERT_TRUE(op.readMessage(m));
    EXPECT_EQ(m.code, MSG_SOURCE_EMITS);
    EXPECT_EQ(m.arg1, 4);
    EXPECT_EQ(m.arg2, 9);
    // Reading leaves a single zero in the mailbox, so the same message is not acted on twice.
    EXPECT_EQ(session.userData(mainElem, ZR_MESSAGE), bytesOf(0));

    ASSERT_TRUE(op.readMessage(m));  // the empty mailbox is consumed too
    EXPECT_EQ(m.code, MSG_NONE);

    // A 4-byte record with a code and no arguments is not read past its end.
    session.setUserData(mainElem, ZR_MESSAGE, bytesOf(MSG_REFRESH));
    ASSERT_TRUE(op.readMessage(m));
    EXPECT_EQ(m.code, MSG_REFRESH);
    // Arguments that a short record lacks read as 0.
    EXPECT_EQ(m.arg1, 0);
    EXPECT_EQ(session.userData(mainElem, ZR_MESSAGE), bytesOf(0));
}

TEST_F(SimulationTest, ScalingChangesAreReportedOnce) {
    CSimulationOperator op(kSparksConfig);
    bind(op, mainElem);
    // The first call counts as a change, so a new operator takes up the scaling it finds; after
    // that the value is remembered.
    EXPECT_TRUE(op.scalingChanged());
    EXPECT_FALSE(op.scalingChanged());
    session.setScaling(mainElem, 2, 1, 1);
    EXPECT_TRUE(op.scalingChanged());
    EXPECT_FALSE(op.scalingChanged());
}

TEST_F(SimulationTest, NamedElementsCutLongNamesAndKeepTheirId) {
    const SAA_Elem e = session.createNull(std::string(300, 'n'));
    CNamedElement named;
    named.setNamedElementId(12);
    // An id of -1 asks to keep the id the object already has, here 12; a given id replaces it, as
    // with 3 below.
    ASSERT_TRUE(named.initFromElement(&scene, e, -1));
    EXPECT_EQ(named.namedElementId(), 12);
    // 300 characters are cut to 254.
    EXPECT_EQ(std::string(named.namedElementName()), std::string(254, 'n'));
    const SAA_Elem shortName = session.createNull("jet");
    ASSERT_TRUE(named.initFromElement(&scene, shortName, 3));
    EXPECT_EQ(named.namedElementId(), 3);
    EXPECT_STREQ(named.namedElementName(), "jet");
    session.destroy(shortName);
    // The element is gone from the scene, so there is no name to take and the call fails.
    EXPECT_FALSE(named.initFromElement(&scene, shortName, -1));
    named.clearNamedElement();
    EXPECT_EQ(named.namedElementId(), -1);
    EXPECT_FALSE(zrNamesElement(named.namedElementElement()));
}

// The return value says whether the emitter changed, not whether there is one. A second call with
// the same parent therefore gives false.
TEST_F(SimulationTest, TheParentBecomesTheEmitterWhenItIsAMesh) {
    CSourceOperatorBase op(kSparksConfig);
    const SAA_Elem icon = session.createNull("source");
    bind(op, icon);
    EXPECT_FALSE(useParentAsEmitter(op));  // no parent, no emitter
    const SAA_Elem mesh = session.createCube("box", 1.0f);
    session.setParent(icon, mesh);
    EXPECT_TRUE(useParentAsEmitter(op));
    // One word of the handle identifies the element, so that word is compared and not the whole
    // handle.
    EXPECT_EQ(op.emitterElement.w[SAA_ELEM_ID_WORD], mesh.w[SAA_ELEM_ID_WORD]);
    EXPECT_FALSE(useParentAsEmitter(op));
    session.cutParent(icon);
    session.setParent(icon, session.createNull("null parent"));
    // The new parent is not a mesh: the old emitter is dropped, and that counts as a change too.
    EXPECT_TRUE(useParentAsEmitter(op));
    EXPECT_FALSE(zrNamesElement(op.emitterElement));
    EXPECT_FALSE(useParentAsEmitter(op));
}

// Points SI_LOCATION at the fake installation, where createShader looks for its shaders. A shader
// name set by a test is removed afterwards, so the next one finds the default again.
class ShaderSetupTest : public SimulationTest {
protected:
    void SetUp() override { setenv("SI_LOCATION", ZR_FAKE_SI_LOCATION, 1); }
    void TearDown() override {
        unsetenv("SI_LOCATION");
        unsetenv("ZR_SPARKS_SHADER_NAME");
    }
};

TEST_F(ShaderSetupTest, TheDisplayMeshCarriesTheFrameShadersUnderTheOperator) {
    CSimulationOperator op(kSparksConfig);
    bind(op, mainElem);
    // The shader's file name is made from this path, so it is set before the shader is created.
    std::strcpy(op.outputPath, "/out/shot");
    ASSERT_TRUE(op.createShader());
    const std::vector<SAA_Elem> children = session.children(mainElem);
    ASSERT_EQ(children.size(), 1u);
    // The display mesh is a dodecahedron, which has 20 corners.
    EXPECT_EQ(session.vertexCount(children[0]), 20);
    const std::vector<SAA_Elem> materials = session.related(children[0], SAA_REL_MATERIAL, 0);
    ASSERT_EQ(materials.size(), 1u);
    SAA_Elem shader;
    ASSERT_EQ(SAA_elementMRShaderGet(&scene, &materials[0], SAA_SHADER_MATERIAL, 1, &shader),
              SAA_SUCCESS);
    int volumes = 0;
    ASSERT_EQ(SAA_elementMRShaderGetNb(&scene, &materials[0], SAA_SHADER_VOLUME, &volumes),
              SAA_SUCCESS);
    EXPECT_EQ(volumes, 1);
    SAA_CusvalList list;
    ASSERT_EQ(SAA_elementGetCustomValueList(&scene, &shader, &list), SAA_SUCCESS);
    char filename[64];
    ASSERT_EQ(SAA_cusvalGetStringValue(&scene, list, "filename", sizeof filename, filename),
              SAA_SUCCESS);
    // The path is extended by a frame number and the suffix: "/out/shot" becomes
    // "/out/shot.1.zrp".
    EXPECT_STREQ(filename, "/out/shot.1.zrp");
    EXPECT_EQ(session.statusLog().size(), 0u);
}

TEST_F(ShaderSetupTest, AMissingShaderIsReportedAndNothingIsBuilt) {
    // The variable replaces the base name of the shader; the suffix is still added, as the message
    // shows.
    setenv("ZR_SPARKS_SHADER_NAME", "Nope", 1);
    CSimulationOperator op(kSparksConfig);
    bind(op, mainElem);
    EXPECT_FALSE(op.createShader());
    EXPECT_EQ(session.countStatus("Cannot find shader: Nope.mat", SAA_STATUS_WARNING), 1);
    EXPECT_TRUE(session.children(mainElem).empty());

    unsetenv("ZR_SPARKS_SHADER_NAME");
    // The shader is found under its default name this time, but the host refuses to load it:
    // another message, and again no mesh.
    session.failCall("SAA_databaseLoad", 1);
    EXPECT_FALSE(op.createShader());
    EXPECT_EQ(session.countStatus("Cannot load database ", SAA_STATUS_WARNING), 1);
}

TEST_F(ShaderSetupTest, ADisplayTheHostRefusesIsSaid) {
    // One host call after another is refused, from making the mesh to hanging it under the
    // operator, with the warning expected for it.
    const struct {
        const char* function;
        const char* message;
    } cases[] = {{"SAA_meshCreateDodecahedron", "Cannot make the display of the frame shader"},
                 {"SAA_modelSetWireType", "Cannot make the display of the frame shader"},
                 {"SAA_materialCreate", "Cannot make the display of the frame shader"},
                 {"SAA_modelRelationCreateMat", "Cannot make the display of the frame shader"},
                 {"SAA_elementGetCustomValueList", "Cannot set filename in shader!"},
                 {"SAA_modelSetParent", "Cannot make the display of the frame shader"}};
    CSimulationOperator op(kSparksConfig);
    bind(op, mainElem);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // The log is emptied so that the count below belongs to this case alone.
        session.clearStatusLog();
        session.failCall(c.function, 1);
        EXPECT_FALSE(op.createShader());
        session.clearFaults();
        EXPECT_EQ(session.countStatus(c.message, SAA_STATUS_WARNING), 1);
        // Whatever was made before the refused call must not be left under the main element.
        EXPECT_TRUE(session.children(mainElem).empty());
    }
}

TEST_F(ShaderSetupTest, AMaterialShaderThatCannotBeMadeIsNotAskedForItsValues) {
    CSimulationOperator op(kSparksConfig);
    bind(op, mainElem);
    session.failCall("SAA_elementMRShaderCreate", 1);
    // The log is on just around createShader, so the calls searched below are those of the failed
    // attempt.
    session.setCallLog(true);
    EXPECT_FALSE(op.createShader());
    session.setCallLog(false);
    EXPECT_EQ(session.countStatus("Can't load ZR_Sparks_shd.mat", SAA_STATUS_WARNING), 1);
    for (const std::string& call : session.callLog()) {
        // Without a shader there is no element whose values could be read or set, so neither call
        // may appear.
        EXPECT_EQ(call.find("SAA_elementGetCustomValueList"), std::string::npos) << call;
        EXPECT_EQ(call.find("SAA_cusvalSetStringValue"), std::string::npos) << call;
    }
}

}  // namespace

namespace {

// The probe library's operator has an open dialog with a text list (item 14).
TEST(TypeListDialogTest, EntriesInOrderWithTheEmittedTypeSelected) {
    zrhost::Session s;
    s.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
    s.loadDefinitions(ZR_PROBE_DEFINITIONS);
    const int dlg = s.apply("Probe");
    // A copy, so that the shared configuration keeps its own item number for other tests.
    SimLibraryConfig config = kSparksConfig;
    config.typeListItem = 14;
    CSourceOperatorBase op(config);
    // The ids are out of order on purpose: the list must follow the entries and not sort them.
    for (int id : {4, 9, 2}) {
        auto e = std::make_unique<CNamedElement>();
        e->id = id;
        std::snprintf(e->name, sizeof e->name, "type%d", id);
        op.typeEntries.push_back(std::move(e));
    }
    op.emittedId = 9;
    ASSERT_TRUE(fillTypeList(dlg, op));
    ASSERT_TRUE(fillTypeList(dlg, op));  // filled again, not appended
    int n = 0, selected = 0, index = -1;
    ASSERT_EQ(SAA_textlistGetNb(dlg, 14, &n), SAA_SUCCESS);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(SAA_textlistGetNbSelected(dlg, 14, &selected), SAA_SUCCESS);
    ASSERT_EQ(selected, 1);
    ASSERT_EQ(SAA_textlistGetSelected(dlg, 14, 1, &index), SAA_SUCCESS);
    // Positions count from 0, so type 9, second of 4, 9, 2, is at 1.
    EXPECT_EQ(index, 1);

    // No entry has id 5, so the earlier selection must go and nothing takes its place.
    op.emittedId = 5;
    ASSERT_TRUE(fillTypeList(dlg, op));
    ASSERT_EQ(SAA_textlistGetNbSelected(dlg, 14, &selected), SAA_SUCCESS);
    EXPECT_EQ(selected, 0);
    s.close();
}

}  // namespace

namespace {

// A member or a system missed because the host would not list the operators changes what is
// computed: the lister says so.
TEST(OperatorListTest, AnInstanceQueryTheHostRefusesIsSaid) {
    zrhost::Session session;
    const SAA_Scene scene = session.scene();
    session.failEveryCall("SAA_cusOperatorGetNbInstances");
    // Two elements are put in beforehand to show that a refused query empties the list: stale
    // entries could be taken for operators of the scene.
    std::vector<SAA_Elem> found(2);
    EXPECT_NE(zrListOperatorInstances(scene, "Actor", "ZR_Sparks", found), SAA_SUCCESS);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(session.countStatus("Cannot list the ZR_Sparks operators of the scene", 2), 1);
}

}  // namespace

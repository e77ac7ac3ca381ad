// Writes the seed corpus of every fuzz target with the project's own writers: frame files of
// each record type, BPF files of both record kinds, scene files saved with the plug-ins'
// operators, each settings record, the explosion's parameter and curve files, and copies of
// the project's definition files, session scripts and shader-library resource file.
//   make_seeds <corpus folder>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "explosion/zr_explosion_curve_file.h"
#include "explosion/zr_explosion_param_file.h"
#include "explosion/zr_explosion_settings.h"
#include "fluid/fluid_parameters.h"
#include "framework/zr_bpf_writer.h"
#include "framework/zr_context.h"
#include "framework/zr_frame_file.h"
#include "framework/zr_member_lists.h"
#include "fuzz/fuzz_session.h"
#include "fuzz/records_common.h"
#include "particles/zr_spark_records.h"
#include "particles/zr_sparks_data.h"
#include "viewers/kesset_data.h"
#include "viewers/viewer_data.h"
#include "zrhost/session_elements.h"

namespace {

// The root of the output tree. main sets it before the first seed is written, because folder()
// builds each path from it.
std::string corpus;

std::string folder(const std::string& target) {
    // mkdir makes one level only, so the corpus folder must exist by now. Its result is ignored
    // because the folder is already there from the second seed of a target on.
    const std::string d = corpus + "/" + target;
    ::mkdir(d.c_str(), 0755);
    return d;
}

std::vector<uint8_t> readAll(const std::string& path) {
    // A file that can't be opened gives an empty vector, not an error, so the seed made from it is
    // empty or holds just its selector byte.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes,
         int prefix = -1) {
    std::vector<uint8_t> out;
    // A prefix of 0 or more becomes the first byte, the one a target with several decoders or
    // files takes as its selector. The default of -1 adds nothing, for targets that read the whole
    // input as the file.
    if (prefix >= 0)
        out.push_back(static_cast<uint8_t>(prefix));
    out.insert(out.end(), bytes.begin(), bytes.end());
    zrfuzz::writeFile(folder(target) + "/" + name, out.data(), out.size());
}

void frameFiles() {
    const std::string base = zrfuzz::file("Seed");
    for (int type = 0; type < 4; ++type) {
        ZRPFrame f;
        std::memset(&f, 0, sizeof f);
        zrpFrameInit(&f, base.c_str(), type, 1);
        for (int id = 1; id <= 2; ++id) {
            ZRPObject* o = zrpFrameAddObject(&f, id, id == 1 ? "Standard" : "Other");
            o->count = 2;
            // Arrays of all four record layouts are given whatever the type, each as long as the
            // count of 2 set above, so the object suits any type the loop writes.
            o->records0 = static_cast<ZRPRecord0*>(std::calloc(2, sizeof(ZRPRecord0)));
            o->records1 = static_cast<ZRPRecord1*>(std::calloc(2, sizeof(ZRPRecord1)));
            o->records2 = static_cast<ZRPRecord2*>(std::calloc(2, sizeof(ZRPRecord2)));
            o->records3 = static_cast<ZRPRecord3*>(std::calloc(2, sizeof(ZRPRecord3)));
        }
        zrpFrameWrite(&f);
        zrpFrameFree(&f);
        // Each type is written to the same Seed.1.zrp, so it has to be copied into the corpus
        // before the next pass overwrites it.
        put("frame_file", "type" + std::to_string(type) + ".zrp", readAll(base + ".1.zrp"));
    }
}

void bpfFiles() {
    for (int kind : {kBPFWriteShort, kBPFWriteLong}) {
        const std::string name = zrfuzz::file("seed" + std::to_string(kind));
        BPFFile f;
        bpfInit(&f, 1);
        openBpfForWrite(&f, name.c_str(), kind, 1, 5, 2);
        for (int frame = 1; frame <= 5; frame += 2) {
            // The loop writes frames 1, 3 and 5, matching the range 1 to 5 and step 2 given on
            // opening. Frame 3 has no particles, so the seeds also hold an empty frame between two
            // filled ones.
            f.particleCount = frame == 3 ? 0 : 2;
            f.records.assign(static_cast<size_t>(f.particleCount), BPFParticleRecord());
            f.shortRecords.assign(static_cast<size_t>(f.particleCount), BPFShortParticleRecord());
            for (auto& r : f.records) {
                // trailCount and the length of trail are set together and must agree: one trail
                // entry for each record.
                r.trailCount = 1;
                r.trail.resize(1);
            }
            writeBpfFrame(&f, frame);
        }
        bpfClose(&f);
        // The same file is stored six times, differing only in the selector byte. The name carries
        // that byte in decimal, so 0x29 ends in _41.
        for (int pick : {0, 1, 2, 3, 5, 0x29}) {
            put("bpf", "kind" + std::to_string(kind) + "_" + std::to_string(pick),
                readAll(name + ".bpf"), pick);
        }
    }
}

// Encodes default or lightly filled settings in both byte orders. The number joined to flag is the
// record's position in the Decoder enum of fuzz_records.cpp and must follow it: flag 0x80 with 3
// gives 0x83, which that target reads as a foreign MEMBER_LISTS block.
void records() {
    const ZRByteOrder native = kZRNativeOrder;
    const ZRByteOrder other = zrBlockOrder(true);
    for (int foreign = 0; foreign < 2; ++foreign) {
        const ZRByteOrder o = foreign ? other : native;
        const int flag = foreign ? 0x80 : 0;
        const std::string tag = foreign ? "_foreign" : "";
        SparksDataRecord sparks;
        sparks.outputPath = "/tmp/Sparks";
        put("records", "sparks_data" + tag, encodeSparksData(sparks, o), flag | 0);
        SparkParticleRecord particle;
        particle.links.push_back(StoredEmissionLink());
        put("records", "spark_particle" + tag, encodeSparkParticleRecord(particle, o), flag | 1);
        put("records", "spark_source" + tag, encodeSparkSourceRecord(SparkSourceRecord(), o),
            flag | 2);
        MemberLists lists;
        // The source's last number repeats the id 9 of the type added below, so the two lists fit
        // together.
        lists.sources.push_back({4, "src", 9});
        lists.types.push_back({9, "type"});
        put("records", "member_lists" + tag, encodeMemberLists(lists), flag | 3);
        put("records", "next_ids" + tag, encodeNextIds(3, 7), flag | 4);
        CLiquaraOperator fluid;
        std::strcpy(fluid.outputPath, "/tmp/Liquara");
        put("records", "liquara_data" + tag, encodeLiquaraData(fluid, o), flag | 5);
        KessetSettings kesset;
        kesset.sequencePath = "/tmp/in";
        kesset.outputBase = "/tmp/out";
        put("records", "kesset" + tag, encodeKessetData(kesset, o), flag | 8);
        ViewerSettings viewer;
        put("records", "viewer" + tag, encodeViewerData(viewer, o), flag | 9);
        put("records", "obstacle1" + tag, zrfuzz::commonObstacleRecord(1, o), flag | 10);
        put("records", "obstacle2" + tag, zrfuzz::commonObstacleRecord(2, o), flag | 10);
        put("records", "obstacle_data" + tag, zrfuzz::commonObstacleRecord(2, o), flag | 11);
    }
    // The fluid's source and type records and the explosion block have fixed layouts of
    // their own; blocks of their sizes in this machine's order start them off.
    put("records", "fluid_source", std::vector<uint8_t>(41, 1), 6);
    put("records", "fluid_type", std::vector<uint8_t>(200, 2), 7);
    // Like the two fluid blocks above, this is written once and without the 0x80 flag, so these
    // three are seeded in native order only.
    CExplosionOperator explosion;
    put("records", "explosion", encodeExplosionSettings(explosion), 12);
}

// Splits a '|'-separated list of paths and copies each file into the target's folder; empty
// entries, as between two bars, are skipped.
void copies(const std::string& target, const char* list) {
    std::stringstream files(list);
    for (std::string path; std::getline(files, path, '|');) {
        if (path.empty())
            continue;
        // The parent folder's name goes in front to keep files of the same name apart:
        // "lib/sparks/a.def" becomes "sparks_a.def". Two files that share both names would still
        // overwrite each other. A path without a slash gives its name twice, "a.def_a.def".
        const size_t slash = path.rfind('/');
        const std::string parent = path.substr(0, slash);
        const std::string name =
            parent.substr(parent.rfind('/') + 1) + "_" + path.substr(slash + 1);
        put(target, name, readAll(path));
    }
}

// All operators are applied in one session, so the scenes build up: the file named after ZR_Viewer
// also holds whatever was applied before it. An operator the session refuses is reported and the
// loop goes on with the next.
void scenes() {
    zrhost::Session session;
    zrfuzz::loadPlugins(session);
    session.setRange(1, 3);
    const std::string path = zrfuzz::file("seed.scn");
    session.save(path);
    put("scene_file", "empty.scn", readAll(path));
    session.createCube("box", 2.0f);
    session.createNull("null");
    for (const char* op : {"ZR_Sparks", "ZR_Liquara", "ZR_Viewer", "ZR_Kesset", "ZR_Erupta"}) {
        try {
            const int ctx = session.apply(op);
            session.ok(ctx);
            session.play(2);
            session.save(path);
            put("scene_file", std::string(op) + ".scn", readAll(path));
        } catch (const zrhost::SessionError& e) {
            std::fprintf(stderr, "make_seeds: %s: %s\n", op, e.what());
        }
    }
    zrfuzz::closeScene(session);
}

// A parameter file as the explosion's Files SAVE writes it, icon shapes and all, for the
// target that loads one through the dialog.
void explosionLoadSeed() {
    zrhost::Session session;
    zrfuzz::loadPlugins(session);
    const std::string base = zrfuzz::file("SeedLoad");
    try {
        session.setFrameRate(25.0f);
        const SAA_Elem icon = zrhost::createEmissionIcon(session, "burst");
        const int ctx = session.apply("ZR_Erupta", &icon);
        // SAVE waits for the first update of a new operator.
        session.ok(ctx);
        session.play(2);
        // The operator has been confirmed by now, so it is opened for editing again before its
        // button is pressed.
        session.edit(ctx);
        // The answers must be queued before the press below, which brings up the popup that uses
        // them. They match those of the load target except for the button, 16 here and 15 there.
        session.queuePopup("Files", {"set 24 1", "set 23 0", "set 13 \"" + base + ".zri\"",
                                     "press 16", "press 1"});
        session.press(ctx, 97);
        session.ok(ctx);
        put("explosion_load", "saved.zrd", readAll(base + ".zrd"));
    } catch (const zrhost::SessionError& e) {
        // A refusal costs only this seed: it is reported, and the remaining seeds are still
        // written.
        std::fprintf(stderr, "make_seeds: explosion_load: %s\n", e.what());
    }
    zrfuzz::closeScene(session);
}

void explosionFiles() {
    CExplosionOperator op;
    const std::string base = zrfuzz::file("SeedExplosion");
    // This name also decides where the curve file goes: writeCurveFile gets nothing but the
    // operator, and its output is read back below from the same base with .zrb.
    std::snprintf(op.parameterFileName, sizeof op.parameterFileName, "%s.zrd", base.c_str());
    // A zeroed time in place of the clock keeps the text independent of when the tool runs.
    std::tm when{};
    const std::string text = formatParameterFile(op, {}, when);
    put("explosion_files", "parameters.zrd", std::vector<uint8_t>(text.begin(), text.end()), 1);
    // Called before this function opens a session of its own, so the two sessions don't overlap.
    explosionLoadSeed();
    zrhost::Session session;
    session.loadLibrary("ZR_Probe", ZR_FUZZ_PROBE);
    session.loadDefinitions(ZR_FUZZ_EXPLOSION_CURVES);
    const int ctx = session.apply("EruptaCurves");
    op.scene = session.scene();
    op.iconElement = session.icon(ctx);
    op.frameRate = 25.0f;
    op.gravityControl = zrNoElement();
    op.windControl = zrNoElement();
    op.materialShader = zrNoElement();
    // The curve seed is stored only when the writer returns 0. Its selector 0 is even, which the
    // target takes as the curve file; the odd 1 above picks the parameter text.
    if (writeCurveFile(op) == 0)
        put("explosion_files", "curves.zrb", readAll(base + ".zrb"), 0);
    session.close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
        return 2;
    }
    corpus = argv[1];
    ::mkdir(corpus.c_str(), 0755);
    frameFiles();
    bpfFiles();
    records();
    copies("definitions", ZR_FUZZ_DEFINITION_FILES);
    copies("script", ZR_FUZZ_SCRIPTS);
    const std::vector<uint8_t> rsrc =
        readAll(std::string(ZR_FUZZ_SI_LOCATION) + "/3D/rsrc/DatabaseSys.rsrc");
    // The target takes the first byte modulo 32, so 0 and 21 reach the scan unchanged.
    for (int kind : {0, 21})
        put("shader_library", "DatabaseSys_" + std::to_string(kind), rsrc, kind);
    scenes();
    explosionFiles();
    return 0;
}

// Option resolution through the build's property library: which ids a stream or block gets, as
// the library's handle shows them, on the sample case and on small cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cases/generator/SyntheticCase.h"
#include "options/OptionLists.h"
#include "options/OptionResolution.h"
#include "peers/simulator/CaseBuilder.h"
#include "peers/simulator/StandIn.h"
#include "properties/EngineState.h"
#include "properties/PropertyResults.h"
#include "simulator/CaseConnection.h"
#include "tests/support/MessageBoxCapture.h"
#include "tests/support/PropertySystemFixture.h"
#include "tests/support/ScopedPropertySystem.h"
#include "tests/support/ScopedRegistry.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ostrelsim::CaseBuilder;

class OptionResolutionTest : public PropertySystemTest {
protected:
    void TearDown() override {
        m_calc.reset();
        m_case.Teardown();
        SetEngineState(kEngineNotStarted);
        PropertySystemTest::TearDown();
    }

    // Opens a case file (copied into the test folder), prepares its problem and starts the engine.
    void Start(const std::string& path, std::vector<std::string> components) {
        ASSERT_EQ(m_case.OpenCase(path, nullptr), kOpenConnected);
        m_components = std::move(components);
        ASSERT_EQ(EnsureOPPDF(m_problem, path, m_case.Export()), kPropertyOk);
        m_calc = std::make_unique<PropertyCalculator>(PropertyContext{this, m_case.Tree(), m_case.Routines(),
                                                                      m_engineFolder, m_case.ReleaseCode(),
                                                                      m_problem, m_components, m_override});
        ASSERT_EQ(m_calc->EngineGuard(), kPropertyOk);
    }
    void StartSample() {
        const std::string path = m_dir / "plant.osc";
        fs::copy_file(QO_SAMPLE_CASE, path);
        Start(path, {"C3", "NC4", "NC5", "NC6", "NC7", "TOLUENE", "WATER"});
    }
    void StartSmall(const CaseBuilder& b) {
        const std::string path = m_dir / "small.osc";
        b.Save(path);
        Start(path, {"C3", "NC4"});
    }

    // The handle the library gives for these ids (mode 2), or for the global options (mode 0).
    OptionHandle LibraryHandle(const BlockOptions& o, int32_t mode = 2) {
        auto field = [](const std::string& s) {
            std::string f = s.substr(0, 8);
            f.resize(8, ' ');
            return f;
        };
        std::string a = field(o.optionSet), b = field(o.henryId), c = field(o.chemistryId),
                    d = field(o.freeWaterId);
        calvcore::Int trueComponents = o.trueComponents, solubility = o.waterSolubility, result = 0;
        OptionHandle handle{};
        m_calc->Entries().PROPOPTIONS(handle.data(), a.data(), 8, b.data(), 8, c.data(), 8, d.data(), 8,
                                      &trueComponents, &solubility, &mode, &result);
        EXPECT_EQ(result, 0);
        return handle;
    }
    OptionHandle GlobalHandle() { return LibraryHandle({}, 0); }

    std::vector<std::string> NewLogLines() {
        std::vector<std::string> all = LogLines();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(m_seen, all.size())),
                                       all.end());
        m_seen = all.size();
        return fresh;
    }

    CaseConnection m_case{this};
    std::string m_engineFolder;
    ProblemDefinition m_problem;
    std::vector<std::string> m_components;
    PropertyOptionOverride m_override;
    PropertyRoutines m_unloaded;  // a library that is not loaded
    std::unique_ptr<PropertyCalculator> m_calc;
    size_t m_seen = 0;
};

TEST_F(OptionResolutionTest, SampleStreamsAndBlocksTakeTheOptionsOfTheirBlockInPrecedence) {
    StartSample();
    struct Case {
        const char* name;
        bool isStream;
        int32_t result;
        BlockOptions expected;  // the ids the library is given; unused for the global options
        std::vector<std::string> log;
    } cases[] = {
        // A stream takes its destination's options, also when it has a source.
        {"HOTFEED", true, 0, {"NRTL1", "", "", "", 3, 0}, {}},
        {"F1H", true, 0, {"PR1", "", "", "", 3, 0}, {}},
        // Without a destination, its source's.
        {"LIGHTS", true, 0, {"PR1", "", "CHEM1", "FWPR1", 1, 0}, {}},
        // The side of a two-sided exchanger it enters.
        {"LIQ", true, 0, {"PR1", "HC1", "", "", 1, 0}, {}},
        {"F1", true, 0, {"PR1", "", "", "", 2, 1}, {}},
        // Its own nodes of an MHEATX.
        {"VAP", true, 0, {"PR1", "HC1", "", "", 3, 0}, {}},
        {"CW1", true, 0, {"PR1", "", "CHEM1", "FWPR1", 1, 0}, {}},
        {"CW2", true, 0, {"PR1", "", "", "", 3, 0}, {}},
        // Blocks: their own options; an exchanger as a whole has no side and takes the global ones.
        {"FURNACE", false, 0, {"PR1", "HC1", "", "", 2, 1}, {}},
        {"FEHX", false, -1, {}, {}},
        {"MHX", false, -1, {}, {}},
        {"FLASH", false, 0, {"NRTL1", "", "", "", 3, 0}, {}},
        {"NOPE",
         true,
         -1,
         {},
         {"WARNING  : Stream NOPE not found.  Using global property options",
          "WARNING  : Using global property options"}},
        // An inner stream's destination is looked for at the top level, where it is not.
        {"PRODSEC.PUMPED",
         true,
         -1,
         {},
         {"WARNING  : Block TRIMCOOL not found.  Using global property options"}},
    };
    const OptionHandle globalHandle = GlobalHandle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_calc->m_optionHandle = OptionHandle{9, 9, 9, 9, 9, 9};
        EXPECT_EQ(ApplyPropertyOptions(*m_calc, m_override, c.name, c.isStream), c.result);
        EXPECT_EQ(m_calc->m_optionHandle, c.result == 0 ? LibraryHandle(c.expected) : globalHandle);
        EXPECT_EQ(NewLogLines(), c.log);
    }
    // The specific handles differ from the global one, so the table above tells them apart.
    EXPECT_NE(LibraryHandle({"PR1", "HC1", "", "", 1, 0}), globalHandle);

    // The override comes first, without reading the case; its ids are cut to 8 characters.
    SetPropertyOptions(m_override, "SRK1", "HC1", "", "", 1, 2, "v-l-w");
    EXPECT_EQ(ApplyPropertyOptions(*m_calc, m_override, "NOPE", true), 0);
    EXPECT_EQ(m_calc->m_optionHandle, LibraryHandle({"SRK1", "HC1", "", "", 2, 1}));
    SetValidPhases(*m_calc, m_override, "NOPE", true);
    EXPECT_EQ(m_calc->m_phaseCount * 100 + m_calc->m_phase, 1201);
    SetPropertyOptions(m_override, "SRK1    LONG", "", "", "", 0, 3, "");
    EXPECT_EQ(ApplyPropertyOptions(*m_calc, m_override, "F1", true), 0);
    EXPECT_EQ(m_calc->m_optionHandle, LibraryHandle({"SRK1", "", "", "", 3, 0}));
    SetPropertyOptions(m_override, "NRTL1", "", "", "", 0, 3, "");
    EXPECT_EQ(ApplyPropertyOptions(*m_calc, m_override, "F1", true), 0);
    EXPECT_EQ(m_calc->m_optionHandle, LibraryHandle({"NRTL1", "", "", "", 3, 0}));
    SetPropertyOptions(m_override, "WILSON1", "", "", "", 0, 3, "");
    EXPECT_EQ(ApplyPropertyOptions(*m_calc, m_override, "F1", true), -1);
    EXPECT_EQ(NewLogLines(),
              std::vector<std::string>{"WARNING  : Property Option set WILSON1 could not be located  while "
                                       "setting property options for F1.  Using global property options"});
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(OptionResolutionTest, SampleValidPhasesOfStreamsAndBlocks) {
    StartSample();
    struct Case {
        const char* name;
        bool isStream;
        const char* phases;
        int32_t count, phase;
    } cases[] = {
        {"FEED", true, "L", 1, 2},   {"VAP", true, "V-L", 2, 1},        {"CW1", true, "W", 11, 1},
        {"F1", true, "V-L", 2, 1},   {"HOTFEED", true, "V-L-W", 12, 1}, {"STABIL", false, "V-L-W", 12, 1},
        {"MIX", false, "V-L", 2, 1}, {"FLASH", false, "V-L-W", 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string phases;
        EXPECT_TRUE(GetValidPhases(m_case.Tree(), this, c.name, c.isStream, phases));
        EXPECT_EQ(phases, c.phases);
        SetValidPhases(*m_calc, m_override, c.name, c.isStream);
        EXPECT_EQ(m_calc->m_phaseCount, c.count);
        EXPECT_EQ(m_calc->m_phase, c.phase);
    }
    EXPECT_TRUE(LogLines().empty());
    // A stream without phase inputs: vapour-liquid after a warning.
    std::string phases;
    GetValidPhases(m_case.Tree(), this, "LIGHTS", true, phases);
    EXPECT_EQ(phases, "V-L");
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"WARNING  : Valid phases data for Stream LIGHTS could not be "
                                       "retrieved.  Using Vapor-Liquid as default"});
}

TEST_F(OptionResolutionTest, BlockVariablesAndTheirFailures) {
    CaseBuilder b;
    b.RunStatus(8).TimeStamp("Tue Dec 22 09:00:00 2026").ServerType("Local PC");
    b.Component("C3", "PROPANE").Component("NC4", "N-BUTANE").OptionSet("PR1", "PENG-ROB");
    auto ordinary = [](ostrelsim::NodeBuilder block, const std::string& solubility) {
        block.Text("Input\\OPSETNAME", "PR1")
            .Text("Input\\HENRY_COMPS", "")
            .Text("Input\\CHEMISTRY", "")
            .Text("Input\\FRWATEROPSET", "")
            .Text("Input\\SOLU_WATER", solubility)
            .Text("Input\\TRUE_COMPS", "yes");
    };
    ordinary(b.Block("S1", "HEATER"), "1");
    ordinary(b.Block("S2", "HEATER"), "2x");
    ordinary(b.Block("S3", "HEATER"), "");
    ordinary(b.Block("NOCHEM", "HEATER"), "1");
    b.At("Data\\Blocks\\NOCHEM\\Input").Remove("CHEMISTRY");
    b.Block("COL", "RADFRAC")
        .Int("Input\\NO_PHASE", 4)
        .Text("Input\\BLKOPFREWAT", "no")
        .Int("Input\\NPHASE", 1);
    b.Block("ONE", "FLASH2")
        .Int("Input\\NPHASE", 1)
        .Text("Input\\PHASE", "l")
        .Text("Input\\BLKOPFREWAT", "NO");
    b.Block("HX", "heatx").Text("Input\\HOPSET", "PR1");
    b.Block("HX", "heatx").Folder("Ports\\H(IN)\\hot");
    b.Block("HX", "heatx").Folder("Ports\\C(OUT)\\Cold");
    b.Block("M", "MHEATX").Text("Input\\SOPSETNAME\\A", "PR1").Text("Input\\STRUE_COMPS\\B", "YES");
    // Blocks without their "Input", and one whose input lacks the option set.
    b.Block("BARE", "HEATER").Folder("Ports");
    b.Block("BAREHX", "HEATX").Folder("Ports\\C(IN)\\Cold");
    b.Block("NOSET", "HEATER").Text("Input\\HENRY_COMPS", "");
    b.Stream("LOOSE");
    StartSmall(b);
    const NodeTree& tree = m_case.Tree();

    struct Case {
        const char* block;
        const char* side;
        bool ok;
        int32_t solubility, trueComponents;
        std::vector<std::string> log;
    } cases[] = {
        {"S1", "", true, 1, 1, {}},
        {"S2", "", true, 2, 1, {}},
        {"S3", "", true, 3, 1, {}},
        {"NOCHEM",
         "",
         false,
         0,
         0,
         {"WARNING  : Chemistry ID for Block NOCHEM could not be retrieved.  Using global property options"}},
        {"HX", "", false, 0, 0, {}},
        {"HX",
         "hot",
         false,
         0,
         0,
         {"WARNING  : Henry component ID for Block HX could not be retrieved.  Using global property "
          "options"}},
        {"M", "", false, 0, 0, {}},
        {"M",
         "A",
         false,
         0,
         0,
         {"WARNING  : Simulation approach for Block M could not be retrieved.  Using global property "
          "options"}},
        {"M",
         "B",
         false,
         0,
         0,
         {"WARNING  : Option set for Block M could not be retrieved.  Using global property options"}},
        {"GONE", "", false, 0, 0, {"WARNING  : Block GONE not found.  Using global property options"}},
        {"BARE", "", false, 0, 0, {"WARNING  : Block BARE not found.  Using global property options"}},
        {"BAREHX", "", false, 0, 0, {"WARNING  : Block BAREHX not found.  Using global property options"}},
        {"BAREHX", "COLD", false, 0, 0, {"WARNING  : Block BAREHX not found.  Using global property options"}},
        {"NOSET",
         "",
         false,
         0,
         0,
         {"WARNING  : Option set for Block NOSET could not be retrieved.  Using global property options"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block) + "/" + c.side);
        BlockOptions o;
        EXPECT_EQ(ResolveBlockOptions(tree, this, c.block, c.side, o), c.ok);
        if (c.ok) {
            EXPECT_EQ(o.optionSet, "PR1");
            EXPECT_EQ(o.waterSolubility, c.solubility);
            EXPECT_EQ(o.trueComponents, c.trueComponents);
        }
        EXPECT_EQ(NewLogLines(), c.log);
    }
    // A block whose chemistry variable is missing calculates with the global options.
    EXPECT_EQ(ApplyPropertyOptions(*m_calc, m_override, "NOCHEM", false), -1);
    EXPECT_EQ(m_calc->m_optionHandle, GlobalHandle());
    NewLogLines();

    EXPECT_EQ(GetBlockType(tree, "HX"), "HEATX");
    EXPECT_EQ(GetBlockType(tree, "GONE"), "");
    EXPECT_EQ(GetExchangerSide(tree, "HX", "HOT"), 1);  // the hot inlet is matched in any case
    EXPECT_EQ(GetExchangerSide(tree, "HX", "Cold"), 2);
    EXPECT_EQ(GetExchangerSide(tree, "HX", "COLD"), -1);  // the others exactly
    EXPECT_EQ(GetExchangerSide(tree, "S1", "hot"), -1);

    // A column reads NO_PHASE, where 4 counts as two phases; one phase of a flash reads PHASE.
    std::string phases;
    GetValidPhases(tree, this, "COL", false, phases);
    EXPECT_EQ(phases, "V-L");
    GetValidPhases(tree, this, "ONE", false, phases);
    EXPECT_EQ(phases, "L");
    // A stream without ports: the global options after the warning.
    EXPECT_EQ(ApplyPropertyOptions(*m_calc, m_override, "LOOSE", true), -1);
    EXPECT_EQ(NewLogLines(), std::vector<std::string>{"WARNING  : Using global property options"});

    // Valid-phase texts, upper-cased first.
    struct Phases {
        const char* text;
        int32_t count, phase;
    } texts[] = {{"V", 1, 1},      {"l", 1, 2}, {"V-L", 2, 1}, {"v-l-l", 3, 1}, {"W", 11, 1},
                 {"V-L-W", 12, 1}, {"S", 2, 2}, {"", 2, 2},    {"V-L ", 2, 2}};
    for (const Phases& p : texts) {
        int32_t count = 0, phase = 0;
        PhasesOf(p.text, count, phase);
        EXPECT_EQ(count * 100 + phase, p.count * 100 + p.phase) << p.text;
    }
}

TEST_F(OptionResolutionTest, WithoutPropOptionsTheResolutionStops) {
    StartSample();
    const PropertyContext& context = m_calc->Context();
    m_calc = std::make_unique<PropertyCalculator>(
        PropertyContext{context.logOwner, context.tree, m_unloaded, context.engineFolder, context.releaseCode,
                        context.problem, context.components, context.optionOverride});
    EXPECT_EQ(ApplyPropertyOptions(*m_calc, m_override, "F1", true), -2);
    EXPECT_FALSE(CheckOptionSet(*m_calc, "PR1"));
    EXPECT_EQ(NewLogLines(),
              (std::vector<std::string>{
                  "WARNING  : Could not set the current option for Block FEHX.  Using global property "
                  "options",
                  "WARNING  : Could not call PROPOPTIONS "}));
}

}  // namespace

namespace {

// Every block family of a synthetic flowsheet carries the option variables of its kind: each
// block, exchanger side and MHEATX stream resolves to the case's option set without a warning.
TEST_F(OptionResolutionTest, EveryBlockFamilyOfASyntheticCaseResolvesItsOptions) {
    casegen::SyntheticSummary summary;
    const casegen::Json doc = casegen::SyntheticCase({.items = 120, .seed = 5, .maxDepth = 0}, &summary);
    const std::string path = m_dir / "synthetic.osc";
    std::ofstream(path) << doc.dump();
    ASSERT_EQ(m_case.OpenCase(path, nullptr), kOpenConnected);
    const NodeTree& tree = m_case.Tree();
    std::set<std::string> families;
    for (const auto& [name, block] : doc["tree"]["Data"]["Blocks"].items()) {
        const std::string type = block["@type"];
        families.insert(type);
        std::vector<std::string> sides = {""};
        if (type == "HEATX" || type == "TUBRAX" || type == "FANRAX") sides = {"HOT", "cold"};
        if (type == "MHEATX") {
            sides.clear();
            for (const auto& [port, streams] : block["Ports"].items())
                for (const auto& [stream, value] : streams.items()) sides.push_back(stream);
        }
        for (const std::string& side : sides) {
            SCOPED_TRACE(name + "/" + side);
            BlockOptions o;
            EXPECT_TRUE(ResolveBlockOptions(tree, this, name, side, o));
            EXPECT_EQ(o.optionSet, "PR1");
            EXPECT_EQ(o.waterSolubility, 3);
        }
        std::string phases;
        GetValidPhases(tree, this, name, false, phases);
        EXPECT_EQ(phases, "V-L") << name;
    }
    EXPECT_TRUE(families.count("HEATX") && families.count("MHEATX") && families.count("RADFRAC"));
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace

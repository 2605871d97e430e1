// Material streams: AddStream and its ends, missing results, the pure-water test and the small
// list reads the column routines use.
#include "tests/extraction/ExtractionFixture.h"

namespace extraction_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(ExtractionTest, MaterialStreamsAreSentWithTheirEndsAndMixedResults) {
    b.Stream("S1")
        .Conditions(Conditions(350.5, 3e5, 0.25, -1.2e8, 2.5, 44.1))
        .Composition("MOLEFRAC", {{"PROPANE", 1.0}});
    b.Stream("S2").Conditions(Conditions(320.0, 2.9e5, 0.0, -1.3e8, 2.5, 44.1));
    b.HeatStream("Q1").Qcalc(1e4);
    b.WorkStream("W1").PowerOut(50.0);
    b.Stream("ODD", "SOLIDS");
    b.Stream("LONE").Conditions(Conditions(300.0, 1e5, 0.0, 0.0, 1.0, 18.0));  // no Ports at all
    b.Block("B1", "HEATER");
    b.Block("B2", "FLASH2");
    b.Link("S1", "B1", "P(OUT)", "B2", "F(IN)").Link("S2", "B2", "L(OUT)", "", "");
    // Blocks without Input are not sent; the stream walk alone is seen.
    EXPECT_THAT(Extract(),
                ElementsAre("AddStream(\"S1\",\"B1\",\"B2\",350.5,300000.0,0.25,-120000000.0,1,2.5,0.0,44.1)",
                            "SetStreamLocalName(\"S1\",\"S1\")",
                            "AddStream(\"S2\",\"B2\",\"\",320.0,290000.0,0.0,-130000000.0,1,2.5,0.0,44.1)",
                            "SetStreamLocalName(\"S2\",\"S2\")",
                            "AddStream(\"LONE\",\"\",\"\",300.0,100000.0,0.0,0.0,1,1.0,0.0,18.0)",
                            "SetStreamLocalName(\"LONE\",\"LONE\")"));
    EXPECT_EQ(state.connections.RecordCount(), 0) << "ordinary block ends are no connections";
}

TEST_F(ExtractionTest, MissingResultsAreSentAsNotAvailableAndLogged) {
    b.Stream("S0").Composition("MOLEFLOW", {{"WATER", 1.0}});
    b.Stream("PART").Real("Output\\STR_MAIN\\TEMP\\MIXED", 310.0, ostrelsim::Qty::Temperature);
    b.Stream("NONE");
    const auto lines = Extract();
    EXPECT_THAT(sink.Only({"AddStream"}),
                ElementsAre("AddStream(\"S0\",\"\",\"\",1e+35,1e+35,1e+35,1e+35,1,1e+35,0.0,1e+35)",
                            "AddStream(\"PART\",\"\",\"\",310.0,1e+35,1e+35,1e+35,1,1e+35,0.0,1e+35)",
                            "AddStream(\"NONE\",\"\",\"\",1e+35,1e+35,1e+35,1e+35,1,1e+35,0.0,1e+35)"));
    const std::vector<std::string> six = {
        "WARNING  : Could not find node TEMP\\MIXED",     "WARNING  : Could not find node PRES\\MIXED",
        "WARNING  : Could not find node VFRAC\\MIXED",    "WARNING  : Could not find node HMX\\MIXED",
        "WARNING  : Could not find node MASSFLMX\\MIXED", "WARNING  : Could not find node MWMX\\MIXED"};
    std::vector<std::string> expected = six;  // S0
    expected.insert(expected.end(), six.begin() + 1, six.end());  // PART has TEMP
    expected.insert(expected.end(), six.begin(), six.end());  // NONE has no Output
    EXPECT_EQ(Log(), expected);
}

// The full names the simulator reports are sent as they are; a stream or block whose full-name
// read fails keeps its local name, with a warning.
TEST_F(ExtractionTest, FullNamesAreTakenFromTheSimulatorAndFallBackToTheLocalName) {
    b.Stream("S1").Conditions(Conditions(300.0, 1e5, 0.0, 0.0, 1.0, 18.0)).StoredFullName("", "PLANT.S1");
    b.Stream("S1").Composition("MOLEFLOW", {{"WATER", 1.0}});
    b.Stream("S2").Conditions(Conditions(300.0, 1e5, 0.0, 0.0, 1.0, 18.0)).FailingFullName("");
    b.Block("B1", "MIXER").Folder("Input").FailingFullName("");
    b.Link("S1", "", "", "B1", "F(IN)").Link("S2", "B1", "P(OUT)", "", "");
    Extract();
    EXPECT_THAT(sink.Only({"AddStream", "AddBlock", "AddBlockStream"}),
                ElementsAre("AddStream(\"PLANT.S1\",\"\",\"B1\",300.0,100000.0,0.0,0.0,1,1.0,0.0,18.0)",
                            "AddStream(\"S2\",\"B1\",\"\",300.0,100000.0,0.0,0.0,1,1.0,0.0,18.0)",
                            "AddBlock(\"B1\",\"MIXER\",0,0,1e+35,\"\",0)",
                            "AddBlockStream(\"B1\",\"FEED\",\"PLANT.S1\")",
                            "AddBlockStream(\"B1\",\"PRODUCT\",\"S2\")"));
    EXPECT_THAT(Log(), ::testing::IsSupersetOf({"WARNING  : Could not get the full block name.",
                                                "WARNING  : Could not get the full name for B1.",
                                                "WARNING  : Could not get the full name for S2."}));
}

TEST_F(ExtractionTest, PureWaterIsOneComponentWithTheMolecularWeightOfWater) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> composition;
        const char* variable;
        std::optional<double> mw;
        bool pure;
    };
    const Case cases[] = {
        {"W1", {{"WATER", 0.5}}, "MOLEFLOW", 18.0155, true},
        {"W2", {{"WATER", 0.5}}, "MOLEFLOW", 18.017, false},
        {"W3", {{"H2O", 0.0}, {"WATER", 1.0}, {"MEOH", -0.2}}, "MASSFRAC", 18.015, true},  // only one > 0
        {"W4", {{"A", 0.3}, {"B", 0.7}}, "MOLEFRAC", 18.015, false},
        {"W5", {{"X", 2.0}}, "VLSTDFR", 18.0149, true},  // whatever the component is called
        {"W6", {{"WATER", 1.0}}, "MOLEFLOW", std::nullopt, false},  // no molecular weight: 0.0
        {"W7", {}, "MOLEFLOW", 18.015, false},
    };
    for (const Case& c : cases) {
        auto s = b.Stream(c.name).Composition(c.variable, c.composition);
        if (c.mw) s.Real("Output\\STR_MAIN\\MWMX\\MIXED", *c.mw, ostrelsim::Qty::MolecularWeight);
    }
    b.HeatStream("Q1")
        .Composition("MOLEFLOW", {{"WATER", 1.0}})
        .Real("Output\\STR_MAIN\\MWMX\\MIXED", 18.015);
    b.Stream("BARE");
    OnBlocks([&](const BlockWalker& w) {
        for (const Case& c : cases) EXPECT_EQ(IsPureWaterStream(w, c.name), c.pure) << c.name;
        EXPECT_FALSE(IsPureWaterStream(w, "Q1")) << "not a material stream";
        EXPECT_FALSE(IsPureWaterStream(w, "BARE")) << "no results";
        EXPECT_FALSE(IsPureWaterStream(w, "MISSING"));
    });
}

TEST_F(ExtractionTest, ListReadsStayInsideTheirLists) {
    b.At("L").Reals("TEMP", {300.0, 310.0}).Text("TEMP\\3", "n/a").Folder("EMPTY");
    WithContext([&](ExtractionContext& ctx) {
        NodeRef l = ctx.tree.FindNode("L");
        ASSERT_TRUE(l);
        EXPECT_EQ(IndexedChildDouble(ctx.tree, l.Get(), "TEMP", 1), 310.0);
        EXPECT_EQ(IndexedChildDouble(ctx.tree, l.Get(), "TEMP", 2), MISSING_VALUE);  // a text
        EXPECT_EQ(IndexedChildDouble(ctx.tree, l.Get(), "TEMP", 3), MISSING_VALUE);  // no such child
        EXPECT_EQ(IndexedChildDouble(ctx.tree, l.Get(), "TEMP", -1), MISSING_VALUE);
        EXPECT_EQ(IndexedChildDouble(ctx.tree, l.Get(), "PRES", 0), MISSING_VALUE);
        EXPECT_EQ(IndexedChildDouble(ctx.tree, nullptr, "TEMP", 0), MISSING_VALUE);

        NodeRef temps = ctx.tree.FindNode("L\\TEMP");
        std::vector<double> values(5, -1.0);
        EXPECT_TRUE(ReadChildDoubles(ctx.tree, temps.Get(), 5, values));
        EXPECT_THAT(values, ElementsAre(300.0, 310.0, MISSING_VALUE, -1.0, -1.0));
        std::vector<double> two(2, -1.0);  // a count beyond the list is cut to the list
        EXPECT_TRUE(ReadChildDoubles(ctx.tree, temps.Get(), 1000, two));
        EXPECT_THAT(two, ElementsAre(300.0, 310.0));
        NodeRef empty = ctx.tree.FindNode("L\\EMPTY");
        std::vector<double> untouched(2, -1.0);
        EXPECT_TRUE(ReadChildDoubles(ctx.tree, empty.Get(), 2, untouched));
        EXPECT_THAT(untouched, ElementsAre(-1.0, -1.0));
    });
}

// A column reads again what the stream walk read of its streams (the pressure at a top or bottom
// product, the molecular weight of a pure-water feed): the same value, and where the stream walk
// found none, the column's own read with its own warning.
TEST_F(ExtractionTest, ColumnsReadStreamValuesAsTheStreamWalkLeftThem) {
    b.Stream("F").Composition("MOLEFLOW", {{"WATER", 1.0}}).Conditions(Conditions(300.0, 1e5, 0.0, 0.0, 1.0, 18.015));
    b.Stream("TOP").Conditions(Conditions(330.0, 1.2e5, 1.0, 0.0, 0.5, 20.0));
    b.Stream("BOT").Real("Output\\STR_MAIN\\TEMP\\MIXED", 400.0, ostrelsim::Qty::Temperature);
    ostrelsim::NodeBuilder d = b.Block("D1", "DSTWU");
    d.Folder("Input").Real("Output\\ACT_STAGES", 9.0).Real("Output\\FEED_LOCATN", 4.0);
    b.Stream("F").Text("Output\\DESTINATION", "D1");
    d.Connection("F", "F(IN)").Connection("TOP", "D(OUT)").Connection("BOT", "B(OUT)");
    ostrelsim::NodeBuilder r = b.Block("R1", "RADFRAC");
    r.Folder("Input").Folder("Output").Int("Input\\NSTAGE", 5).Int("Input\\FEED_STAGE\\F", 2);
    b.Link("F", "", "", "R1", "F(IN)");
    Extract();
    EXPECT_THAT(sink.Only({"StagePressure", "StreamClass"}),
                ElementsAre("StagePressure[\"D1\",1,1]=120000.0", "StagePressure[\"D1\",1,10]=1e+35",
                            "StreamClass[\"F\"]=\"PUREWATER\""));
    const std::vector<std::string> bot = {"WARNING  : Could not find node PRES\\MIXED",
                                          "WARNING  : Could not find node VFRAC\\MIXED",
                                          "WARNING  : Could not find node HMX\\MIXED",
                                          "WARNING  : Could not find node MASSFLMX\\MIXED",
                                          "WARNING  : Could not find node MWMX\\MIXED"};
    std::vector<std::string> expected = bot;
    expected.push_back("WARNING  : Could not find node Output\\STR_MAIN\\PRES\\MIXED");
    const std::vector<std::string> log = Log();
    EXPECT_THAT(log, ::testing::IsSupersetOf(expected));
    EXPECT_EQ(std::count(log.begin(), log.end(), expected.back()), 1);
}

}  // namespace
}  // namespace extraction_test

// Ordinary blocks with their material, heat and work streams, and the staged form that places
// the streams of a column on its stages.
#include "tests/extraction/ExtractionFixture.h"

namespace extraction_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string M = "1e+35";

// A heater B1 with a feed, a recycle (leaving and entering B1), a product, a heat stream in, a
// work stream out and a heat stream without results.
void Heater(ostrelsim::CaseBuilder& b) {
    b.Stream("F").Composition("MOLEFLOW", {{"WATER", 1.0}});
    b.Stream("R");
    b.Stream("P");
    b.HeatStream("QIN").Qcalc(2.5e5);
    b.WorkStream("WOUT").PowerOut(-120.0);
    b.HeatStream("QX");
    b.Block("B1", "HEATER").Folder("Input").Hcurves(2).Duty(2.5e5);
    b.Block("B0", "MIXER").Folder("Input");
    b.Link("F", "", "", "B1", "F(IN)")
        .Link("R", "B1", "P(OUT)", "B1", "F(IN)")
        .Link("P", "B1", "P(OUT)", "", "");
    b.Link("QIN", "", "", "B1", "HS(IN)")
        .Link("WOUT", "B1", "WS(OUT)", "B0", "WS(IN)")
        .Link("QX", "B1", "HS(OUT)", "", "");
}

TEST_F(ExtractionTest, OrdinaryBlockSendsItsStreamsCountsAndDuty) {
    Heater(b);
    WithContext([](ExtractionContext& ctx) { WalkBlocks(BlockWalker::TopLevel(ctx)); });
    EXPECT_THAT(
        sink.lines,
        ElementsAre("AddBlock(\"B1\",\"HEATER\",0,0," + M + ",\"\",2)", "SetBlockLocalName(\"B1\",\"B1\")",
                    "AddBlockStream(\"B1\",\"FEED\",\"F\")",
                    "AddBlockStream(\"B1\",\"FEED\",\"R\")",  // a recycle counts as a feed
                    "AddBlockStream(\"B1\",\"PRODUCT\",\"P\")",
                    "AddEnergyStream(\"B1\",\"QIN\",\"\",\"B1\",\"INLET\",\"HEAT\",250000.0)",
                    "SetStreamLocalName(\"QIN\",\"QIN\")",
                    "AddEnergyStream(\"B1\",\"WOUT\",\"B1\",\"B0\",\"OUTLET\",\"WORK\",-120.0)",
                    "SetStreamLocalName(\"WOUT\",\"WOUT\")",
                    "AddEnergyStream(\"B1\",\"QX\",\"B1\",\"\",\"OUTLET\",\"HEAT\"," + M + ")",
                    "SetStreamLocalName(\"QX\",\"QX\")", "BlockFeedCount[\"B1\"]=2",
                    "BlockProductCount[\"B1\"]=1", "BlockDuty[\"B1\"]=250000.0",
                    // B0: only the work stream; no duty result, so no BlockDuty.
                    "AddBlock(\"B0\",\"MIXER\",0,0," + M + ",\"\",0)", "SetBlockLocalName(\"B0\",\"B0\")",
                    "AddEnergyStream(\"B0\",\"WOUT\",\"B1\",\"B0\",\"INLET\",\"WORK\",-120.0)",
                    "SetStreamLocalName(\"WOUT\",\"WOUT\")", "BlockFeedCount[\"B0\"]=0",
                    "BlockProductCount[\"B0\"]=0"));
}

TEST_F(ExtractionTest, BlocksMissingPartsAreShortenedOrSkipped) {
    b.Stream("S1");
    b.Block("NOCONN", "FLASH2").Folder("Input").Duty(-3.0e4);
    b.Block("NOINPUT", "HEATER").Duty(1.0);
    b.Block("NOOUT", "VALVE").Folder("Input");
    b.Block("MC", "MCOMPR").Folder("Input").Duty(99.0);  // these two never send a duty here
    b.Block("CC", "CCD").Folder("Input").Duty(99.0);
    b.Block("GONE", "HEATER").Folder("Input").Connection("NOSUCH", "F(IN)");
    WithContext([](ExtractionContext& ctx) { WalkBlocks(BlockWalker::TopLevel(ctx)); });
    EXPECT_THAT(
        sink.lines,
        ElementsAre("AddBlock(\"NOCONN\",\"FLASH2\",0,0," + M + ",\"\",0)",
                    "SetBlockLocalName(\"NOCONN\",\"NOCONN\")", "BlockFeedCount[\"NOCONN\"]=0",
                    "BlockProductCount[\"NOCONN\"]=0", "BlockDuty[\"NOCONN\"]=-30000.0",
                    "AddBlock(\"NOOUT\",\"VALVE\",0,0," + M + ",\"\",0)",
                    "SetBlockLocalName(\"NOOUT\",\"NOOUT\")", "BlockFeedCount[\"NOOUT\"]=0",
                    "BlockProductCount[\"NOOUT\"]=0", "AddBlock(\"MC\",\"MCOMPR\",0,0," + M + ",\"\",0)",
                    "SetBlockLocalName(\"MC\",\"MC\")", "BlockFeedCount[\"MC\"]=0",
                    "BlockProductCount[\"MC\"]=0", "AddBlock(\"CC\",\"CCD\",0,0," + M + ",\"\",0)",
                    "SetBlockLocalName(\"CC\",\"CC\")", "BlockFeedCount[\"CC\"]=0",
                    "BlockProductCount[\"CC\"]=0", "AddBlock(\"GONE\",\"HEATER\",0,0," + M + ",\"\",0)",
                    "SetBlockLocalName(\"GONE\",\"GONE\")", "BlockFeedCount[\"GONE\"]=0",
                    "BlockProductCount[\"GONE\"]=0"));
    EXPECT_THAT(Log(),
                ::testing::Contains("WARNING  : Could not find Input node under Data\\Blocks\\NOINPUT"));
    EXPECT_THAT(Log(), ::testing::Contains("WARNING  : Could not find node NOOUT\\Output\\QCALC"));
}

TEST_F(ExtractionTest, GenericBlockFailsWithoutItsLevelOrItsNode) {
    b.Block("B1", "HEATER").Folder("Input");
    std::string full = "unchanged";
    OnBlocks([&](const BlockWalker& w) {
        EXPECT_FALSE(ExtractGenericBlock(w, "B1", "HEATER", &full));  // the level has no Data\Streams
        EXPECT_EQ(full, "B1");
    });
    b.Stream("S1");
    OnBlocks([&](const BlockWalker& w) {
        EXPECT_FALSE(ExtractGenericBlock(w, "B9", "HEATER", &full));
        EXPECT_EQ(full, "B9");
        EXPECT_TRUE(ExtractGenericBlock(w, "B1", "HEATER", &full));
    });
    EXPECT_THAT(Log(), ElementsAre("WARNING  : Could not find Subobjects node under Data\\Streams",
                                   "WARNING  : Could not find Data\\Blocks\\B9",
                                   "WARNING  : Could not find node B1\\Output\\QCALC"));
    EXPECT_THAT(sink.lines, ::testing::Contains("AddBlock(\"B1\",\"HEATER\",0,0," + M + ",\"\",0)"));
}

// ---- staged form ----

// Column C1 (two columns of 5 and 8 stages): material and heat streams with stage and column
// entries below Input, a pure-water feed, a work stream and two pseudo-products.
void Column(ostrelsim::CaseBuilder& b) {
    b.Stream("FEED");
    b.Stream("STEAM").Composition("MOLEFLOW", {{"WATER", 0.3}}).Real("Output\\STR_MAIN\\MWMX\\MIXED", 18.015);
    b.Stream("TOP");
    b.Stream("LOW");
    b.Stream("HIGH");
    b.Stream("NOCOL");
    b.Stream("FAR");
    b.HeatStream("QREB").Qcalc(7e5);
    b.WorkStream("WP").PowerOut(10.0);
    b.Stream("PA1");
    b.Stream("PA2");
    auto c = b.Block("C1", "RADFRAC");
    c.Int("Input\\FEED_STAGE\\FEED", 3).Int("Input\\FEED_COL\\FEED", 2);
    c.Int("Input\\FEED_STAGE\\STEAM", 0);  // below 1
    c.Int("Input\\PROD_STAGE\\LOW", -4);
    c.Int("Input\\PROD_STAGE\\HIGH", 99).Int("Input\\PROD_COL\\HIGH", 2);  // beyond column 2's 8 stages
    c.Text("Input\\PROD_COL\\NOCOL", "two");  // not an integer: column 0
    c.Int("Input\\PROD_COL\\FAR", 3).Int("Input\\PROD_STAGE\\FAR", 7);  // no column 3
    c.Int("Input\\H_FEED_STAGE\\QREB", 8).Int("Input\\H_FEED_COL\\QREB", 2);
    c.Folder("Ports\\PS(OUT)\\PA1").Folder("Ports\\PS(OUT)\\PA2");
    b.Link("FEED", "", "", "C1", "F(IN)")
        .Link("STEAM", "", "", "C1", "F(IN)")
        .Link("TOP", "C1", "VD(OUT)", "", "");
    b.Link("LOW", "C1", "LD(OUT)", "", "")
        .Link("HIGH", "C1", "B(OUT)", "", "")
        .Link("NOCOL", "C1", "SP(OUT)", "", "");
    b.Link("FAR", "C1", "SP(OUT)", "", "")
        .Link("QREB", "", "", "C1", "HS(IN)")
        .Link("WP", "", "", "C1", "WS(IN)");
}

TEST_F(ExtractionTest, StagedFormPlacesStreamsOnStagesInsideTheColumns) {
    Column(b);
    OnBlocks([](const BlockWalker& w) { EXPECT_TRUE(ExtractGenericBlock(w, "C1", "RADFRAC", {5, 8})); });
    EXPECT_THAT(
        sink.lines,
        ElementsAre("AddColumnStream(\"C1\",2,3,\"FEED\",\"FEED\")", "StreamClass[\"STEAM\"]=\"PUREWATER\"",
                    "AddColumnStream(\"C1\",1,1,\"FEED\",\"STEAM\")",
                    "AddColumnStream(\"C1\",1,1,\"PRODUCT\",\"TOP\")",
                    "AddColumnStream(\"C1\",1,1,\"PRODUCT\",\"LOW\")",
                    "AddColumnStream(\"C1\",2,8,\"PRODUCT\",\"HIGH\")",
                    "AddColumnStream(\"C1\",1,1,\"PRODUCT\",\"NOCOL\")",
                    "AddColumnStream(\"C1\",1,5,\"PRODUCT\",\"FAR\")",
                    "AddColumnEnergyStream(\"C1\",2,8,\"QREB\",\"\",\"C1\",\"INLET\",\"HEAT\",700000.0)",
                    "SetStreamLocalName(\"QREB\",\"QREB\")", "StreamClass[\"PA1\"]=\"PSUED\"",
                    "StreamClass[\"PA2\"]=\"PSUED\""));
    EXPECT_THAT(
        Log(),
        ElementsAre("WARNING  : Column 0 of stream NOCOL is not a column of block C1; column 1 is used",
                    "WARNING  : Column 3 of stream FAR is not a column of block C1; column 1 is used"));
}

TEST_F(ExtractionTest, StagedFormWithoutColumnsOnlyRaisesStagesToOne) {
    Column(b);
    OnBlocks([](const BlockWalker& w) {
        EXPECT_TRUE(ExtractGenericBlock(w, "C1", "MULTIFRAC", std::vector<int32_t>{}));
    });
    EXPECT_THAT(sink.Only({"AddColumnStream"}),
                ElementsAre("AddColumnStream(\"C1\",1,3,\"FEED\",\"FEED\")",
                            "AddColumnStream(\"C1\",1,1,\"FEED\",\"STEAM\")",
                            "AddColumnStream(\"C1\",1,1,\"PRODUCT\",\"TOP\")",
                            "AddColumnStream(\"C1\",1,1,\"PRODUCT\",\"LOW\")",
                            "AddColumnStream(\"C1\",1,99,\"PRODUCT\",\"HIGH\")",
                            "AddColumnStream(\"C1\",1,1,\"PRODUCT\",\"NOCOL\")",
                            "AddColumnStream(\"C1\",1,7,\"PRODUCT\",\"FAR\")"));
}

// A stream's reads are shared by the stream walk and every block it connects, but a read that
// warned is warned about at every use: a full name that cannot be read, an end port without
// children, a heat stream's results without its duty.
TEST_F(ExtractionTest, StreamReadsThatWarnWarnAgainAtEveryBlockTheStreamConnects) {
    const auto c = Conditions(300.0, 1e5, 0.0, 0.0, 1.0, 18.0);
    b.Stream("F").Conditions(c).Composition("MOLEFLOW", {{"WATER", 1.0}});
    b.Stream("S1").Conditions(c).FailingFullName("");
    b.Stream("S2").Conditions(c).Folder("Ports\\SOURCE").Dest("B2");
    b.HeatStream("Q1").Folder("Output");
    b.Block("B1", "HEATER").Folder("Input").Duty(1.0).Connection("S2", "P(OUT)");
    b.Block("B2", "HEATER").Folder("Input").Duty(2.0).Connection("S2", "F(IN)");
    b.Link("F", "", "", "B1", "F(IN)").Link("S1", "B1", "P(OUT)", "B2", "F(IN)");
    b.Link("Q1", "B1", "HS(OUT)", "B2", "HS(IN)");
    Extract();
    EXPECT_THAT(sink.Only({"AddStream", "AddBlockStream", "AddEnergyStream"}),
                ElementsAre("AddStream(\"F\",\"\",\"B1\",300.0,100000.0,0.0,0.0,1,1.0,0.0,18.0)",
                            "AddStream(\"S1\",\"B1\",\"B2\",300.0,100000.0,0.0,0.0,1,1.0,0.0,18.0)",
                            "AddStream(\"S2\",\"\",\"B2\",300.0,100000.0,0.0,0.0,1,1.0,0.0,18.0)",
                            "AddBlockStream(\"B1\",\"PRODUCT\",\"S2\")", "AddBlockStream(\"B1\",\"FEED\",\"F\")",
                            "AddBlockStream(\"B1\",\"PRODUCT\",\"S1\")",
                            "AddEnergyStream(\"B1\",\"Q1\",\"B1\",\"B2\",\"OUTLET\",\"HEAT\"," + M + ")",
                            "AddBlockStream(\"B2\",\"FEED\",\"S2\")", "AddBlockStream(\"B2\",\"FEED\",\"S1\")",
                            "AddEnergyStream(\"B2\",\"Q1\",\"B1\",\"B2\",\"INLET\",\"HEAT\"," + M + ")"));
    const std::vector<std::string> atEachBlock = {"WARNING  : Error in CQueryOstrel::HNodeRecordName",
                                                  "WARNING  : Could not get the full name for S1.",
                                                  "WARNING  : Could not find node QCALC"};
    std::vector<std::string> expected = {"WARNING  : Could not get the full block name.",
                                         "WARNING  : Error in CQueryOstrel::HNodeRecordName"};
    for (int block = 0; block < 2; ++block) expected.insert(expected.end(), atEachBlock.begin(), atEachBlock.end());
    EXPECT_EQ(Log(), expected);
}

}  // namespace
}  // namespace extraction_test

// The bundled sample case balances block by block as the extraction reports it, and generated
// flowsheets of every block family are extracted whole.
#include "tests/extraction/ExtractionFixture.h"

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "cases/generator/SyntheticCase.h"

namespace extraction_test {
namespace {

using ::testing::ElementsAre;

// What the extraction said about streams and blocks, by name.
class FlowsheetSink : public RecordingSink {
public:
    struct Stream {
        double t, p, vf, h, mass, mw;
        std::string source, dest;
    };
    struct Energy {
        std::string stream, direction, kind;
        double duty;
    };
    struct Block {
        std::string type;
        std::vector<std::pair<std::string, std::string>> streams;  // role, stream
        std::vector<Energy> energy;
        std::vector<std::pair<std::string, double>> passes;  // inlet, duty
        std::optional<double> duty;
    };
    // What a column block said about itself, its stages and what joins them.
    struct Column {
        struct Stage {
            double p, t, q;
        };
        struct Placed {
            int32_t column, stage;
            std::string role, stream;
        };
        struct Heat {
            int32_t column, stage;
            std::string stream, direction;
            double duty;
        };
        struct Decanter {
            int32_t column, returnStage, stage;
            double t, q, flow;
        };
        struct Pumparound {
            int32_t column;
            std::string id;
            int32_t returnStage, drawStage;
            double q;
            std::string phase;
            int32_t curves;
        };
        struct Connect {
            int32_t k, fromColumn, fromStage, toColumn, toStage;
            double flow, sourceT, sourceP, vapour, q, t, p, vf;
            int32_t curves;
        };
        std::map<std::pair<int32_t, int32_t>, Stage> stages;  // by column and stage
        std::vector<Placed> streams;
        std::vector<Heat> heat;
        std::vector<Decanter> decanters;
        std::vector<Pumparound> pumparounds;
        std::vector<Connect> connects;
    };
    std::map<std::string, Stream> streams;
    std::map<std::string, Block> blocks;
    std::map<std::string, Column> columns;
    std::set<std::string> announcedTypes;

    void AddStream(const std::string& a, const std::string& b, const std::string& c, double t, double p,
                   double v, double h, int32_t one, double m, double zero, double mw) override {
        RecordingSink::AddStream(a, b, c, t, p, v, h, one, m, zero, mw);
        streams[a] = {t, p, v, h, m, mw, b, c};
    }
    void AddBlock(const std::string& a, const std::string& t, int32_t f, int32_t p, double q,
                  const std::string& x, int32_t h) override {
        RecordingSink::AddBlock(a, t, f, p, q, x, h);
        blocks[a].type = t;
        announcedTypes.insert(t);
    }
    void AddColumnBlock(const std::string& a, const std::string& t, int32_t c, int32_t k,
                        int32_t o) override {
        RecordingSink::AddColumnBlock(a, t, c, k, o);
        announcedTypes.insert(t);
    }
    void AddStageData(const std::string& a, int32_t c, int32_t st, double p, double t, double q, int32_t z,
                      double zr, const std::string& e1, const std::string& e2) override {
        RecordingSink::AddStageData(a, c, st, p, t, q, z, zr, e1, e2);
        columns[a].stages[{c, st}] = {p, t, q};
    }
    void AddColumnStream(const std::string& a, int32_t c, int32_t st, const std::string& r,
                         const std::string& s) override {
        RecordingSink::AddColumnStream(a, c, st, r, s);
        columns[a].streams.push_back({c, st, r, s});
    }
    void AddColumnEnergyStream(const std::string& a, int32_t c, int32_t st, const std::string& s,
                               const std::string& src, const std::string& dst, const std::string& dir,
                               const std::string& kind, double q) override {
        RecordingSink::AddColumnEnergyStream(a, c, st, s, src, dst, dir, kind, q);
        columns[a].heat.push_back({c, st, s, dir, q});
    }
    void AddDecanter(const std::string& a, int32_t c, int32_t r, int32_t d, double t, double q,
                     double f) override {
        RecordingSink::AddDecanter(a, c, r, d, t, q, f);
        columns[a].decanters.push_back({c, r, d, t, q, f});
    }
    void AddPumparound(const std::string& a, int32_t c, const std::string& id, int32_t r, int32_t d,
                       double dt, double q, double z, const std::string& ph, int32_t h) override {
        RecordingSink::AddPumparound(a, c, id, r, d, dt, q, z, ph, h);
        columns[a].pumparounds.push_back({c, id, r, d, q, ph, h});
    }
    void AddConnectStream(const std::string& a, int32_t k, int32_t sc, int32_t ss, int32_t dc, int32_t ds,
                          int32_t one, double f, double st, double sp, double vf, double q, double t,
                          double p, double v, int32_t h) override {
        RecordingSink::AddConnectStream(a, k, sc, ss, dc, ds, one, f, st, sp, vf, q, t, p, v, h);
        columns[a].connects.push_back({k, sc, ss, dc, ds, f, st, sp, vf, q, t, p, v, h});
    }
    void AddBlockStream(const std::string& a, const std::string& r, const std::string& s) override {
        RecordingSink::AddBlockStream(a, r, s);
        blocks[a].streams.emplace_back(r, s);
    }
    void AddEnergyStream(const std::string& a, const std::string& s, const std::string& src,
                         const std::string& dst, const std::string& dir, const std::string& kind,
                         double q) override {
        RecordingSink::AddEnergyStream(a, s, src, dst, dir, kind, q);
        blocks[a].energy.push_back({s, dir, kind, q});
    }
    void AddExchangerPass(const std::string& a, const std::string& i, const std::string& o,
                          const std::string& side, double q) override {
        RecordingSink::AddExchangerPass(a, i, o, side, q);
        blocks[a].passes.emplace_back(i, q);
        // The pass's own balance: its duty is the change of its stream's enthalpy flow.
        passBalance.push_back(Flow(o) - Flow(i) - q);
        passScale.push_back(std::fabs(q) + 1.0);
    }
    void BlockDuty(const std::string& a, double q) override {
        RecordingSink::BlockDuty(a, q);
        blocks[a].duty = q;
    }

    // Enthalpy flow of a stream, W.
    double Flow(const std::string& s) const {
        const Stream& st = streams.at(s);
        return st.mass / st.mw * st.h;
    }
    std::vector<double> passBalance, passScale;
};

TEST_F(ExtractionTest, SampleCaseBalancesInMassAndEnergyBlockByBlock) {
    setenv("QO_DATABANK", QO_TEST_DATABANK, 1);
    FlowsheetSink sink;
    WithCaseFile(
        std::string(QO_CASES_DIR) + "/sample/plant.osc",
        [](ExtractionContext& ctx) { EXPECT_TRUE(ExtractFlowSheet(ctx)); }, &sink);

    EXPECT_EQ(sink.streams.size(), 25u);
    for (const auto& [name, s] : sink.streams)
        for (double v : {s.t, s.p, s.vf, s.h, s.mass, s.mw}) EXPECT_LT(v, MISSING_VALUE) << name;

    const std::vector<std::string> ordinary = {
        "SPLIT", "FEHX", "MHX", "MIX", "FURNACE", "FLASH", "COOLER", "PRODSEC.P1", "PRODSEC.TRIMCOOL"};
    for (const std::string& name : ordinary) {
        ASSERT_TRUE(sink.blocks.count(name)) << name;
        const auto& block = sink.blocks.at(name);
        double massIn = 0, massOut = 0, energyIn = 0, energyOut = 0, scale = 0;
        for (const auto& [role, stream] : block.streams) {
            const auto& s = sink.streams.at(stream);
            (role == "FEED" ? massIn : massOut) += s.mass;
            (role == "FEED" ? energyIn : energyOut) += sink.Flow(stream);
            scale += std::fabs(sink.Flow(stream));
        }
        for (const auto& e : block.energy) (e.direction == "INLET" ? energyIn : energyOut) += e.duty;
        EXPECT_GT(massIn, 0.0) << name;
        EXPECT_NEAR(massIn, massOut, 1e-9 * massIn) << name;
        EXPECT_NEAR(energyIn, energyOut, 1e-7 * scale) << name;
    }

    // Exchangers: the duty is what the hot side gives up; each pass matches its stream.
    EXPECT_NEAR(*sink.blocks.at("FEHX").duty, sink.Flow("LIQ") - sink.Flow("LIQC"), 1.0);
    EXPECT_NEAR(*sink.blocks.at("FEHX").duty, sink.Flow("F1H") - sink.Flow("F1"), 1.0);
    EXPECT_THAT(sink.Only({"ShellSide", "TubeSide"}),
                ElementsAre("ShellSide[\"FEHX\",\"LIQ\",\"LIQC\"]=\"HOT\"",
                            "TubeSide[\"FEHX\",\"F1\",\"F1H\"]=\"COLD\""));
    ASSERT_EQ(sink.passBalance.size(), 3u);
    for (size_t i = 0; i < sink.passBalance.size(); ++i)
        EXPECT_NEAR(sink.passBalance[i], 0.0, 1e-7 * sink.passScale[i]);

    // The product section is joined to the outer streams at both its ports, with equal conditions.
    EXPECT_THAT(sink.Only({"AddBlockStream"}),
                ::testing::IsSupersetOf({"AddBlockStream(\"F(IN)\",\"FEED\",\"LIQC\")",
                                         "AddBlockStream(\"F(IN)\",\"PROD\",\"PRODSEC.LIQIN\")",
                                         "AddBlockStream(\"P(OUT)\",\"FEED\",\"PRODSEC.PRODIN\")",
                                         "AddBlockStream(\"P(OUT)\",\"PROD\",\"PRODUCT\")"}));
    for (const auto& [outer, inner] :
         {std::pair{"LIQC", "PRODSEC.LIQIN"}, std::pair{"PRODUCT", "PRODSEC.PRODIN"}}) {
        EXPECT_EQ(sink.streams.at(outer).t, sink.streams.at(inner).t);
        EXPECT_EQ(sink.streams.at(outer).h, sink.streams.at(inner).h);
    }
    EXPECT_THAT(state.components.m_components,
                ElementsAre("C3", "NC4", "NC5", "NC6", "NC7", "TOLUENE", "WATER"));
}

// The sample's columns, extracted once for the tests below.
class SampleColumnsTest : public ExtractionTest {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        setenv("QO_DATABANK", QO_TEST_DATABANK, 1);
        WithCaseFile(
            std::string(QO_CASES_DIR) + "/sample/plant.osc",
            [](ExtractionContext& ctx) { EXPECT_TRUE(ExtractFlowSheet(ctx)); }, &sink);
    }
    FlowsheetSink sink;
};

TEST_F(SampleColumnsTest, EachColumnBalancesAndItsProductsLeaveAtTheirStagesConditions) {
    ASSERT_EQ(sink.columns.size(), 2u);
    for (const auto& [name, column] : sink.columns) {
        SCOPED_TRACE(name);
        // Mass, column by column: connecting streams leave one column of the block and enter another.
        std::map<int32_t, double> massIn, massOut;
        double energyIn = 0, energyOut = 0, scale = 0;
        for (const auto& placed : column.streams) {
            const auto& s = sink.streams.at(placed.stream);
            const bool feed = placed.role == "FEED";
            (feed ? massIn : massOut)[placed.column] += s.mass;
            (feed ? energyIn : energyOut) += sink.Flow(placed.stream);
            scale += std::fabs(sink.Flow(placed.stream));
            if (feed) continue;
            const auto& stage = column.stages.at({placed.column, placed.stage});
            EXPECT_NEAR(s.t, stage.t, 1e-6) << placed.stream;
            EXPECT_NEAR(s.p, stage.p, 1e-6) << placed.stream;
        }
        for (const auto& k : column.connects) {
            massOut[k.fromColumn] += k.flow;
            massIn[k.toColumn] += k.flow;
            // A connecting stream leaves at its source stage's state.
            EXPECT_EQ(k.t, k.sourceT) << k.k;
            EXPECT_EQ(k.p, k.sourceP) << k.k;
            EXPECT_EQ(k.vf, k.vapour) << k.k;
        }
        for (const auto& [c, in] : massIn) EXPECT_NEAR(in, massOut[c], 1e-9 * in) << "column " << c;
        EXPECT_EQ(massIn.size(), massOut.size());

        // The condenser and reboiler duties of the stages are the heat streams on those stages.
        std::map<std::pair<int32_t, int32_t>, double> heat;
        for (const auto& h : column.heat) {
            const bool in = h.direction == "INLET";
            heat[{h.column, h.stage}] += in ? h.duty : -h.duty;
            (in ? energyIn : energyOut) += h.duty;
        }
        int32_t heated = 0;
        for (const auto& [at, stage] : column.stages) {
            EXPECT_EQ(stage.q, heat.count(at) ? heat[at] : 0.0) << at.first << "/" << at.second;
            heated += stage.q != 0.0;
        }
        EXPECT_EQ(heated, static_cast<int32_t>(heat.size()));

        // Feeds and reboilers bring what products, condensers and pumparound coolers take away.
        for (const auto& p : column.pumparounds) energyIn += p.q;
        EXPECT_NEAR(energyIn, energyOut, 1e-7 * scale);

        // Numbered from the top, each column is hotter and at a higher pressure stage by stage.
        for (const auto& [at, stage] : column.stages) {
            auto below = column.stages.find({at.first, at.second + 1});
            if (below == column.stages.end()) continue;
            EXPECT_GT(below->second.t, stage.t) << at.first << "/" << at.second;
            EXPECT_GT(below->second.p, stage.p) << at.first << "/" << at.second;
        }
    }
}

TEST_F(SampleColumnsTest, ColumnsAreSentWithStagesCurvesDecanterPumparoundAndConnectingStreams) {
    EXPECT_THAT(
        sink.Only({"AddColumnBlock", "SetColumnInfo"}),
        ElementsAre("AddColumnBlock(\"STABIL\",\"RADFRAC\",1,0,1)", "SetColumnInfo(\"STABIL\",1,12,2,1)",
                    "AddColumnBlock(\"NAPSPLIT\",\"MULTIFRAC\",2,2,1)",
                    "SetColumnInfo(\"NAPSPLIT\",1,16,2,1)", "SetColumnInfo(\"NAPSPLIT\",2,6,0,1)"));
    // Feeds, products and heat streams on their columns and stages; the wash water is pure water.
    EXPECT_THAT(sink.Only({"AddColumnStream", "StreamClass"}),
                ElementsAre("AddColumnStream(\"STABIL\",1,6,\"FEED\",\"PRODUCT\")",
                            "StreamClass[\"WASHW\"]=\"PUREWATER\"",
                            "AddColumnStream(\"STABIL\",1,1,\"FEED\",\"WASHW\")",
                            "AddColumnStream(\"STABIL\",1,1,\"PRODUCT\",\"LPG\")",
                            "AddColumnStream(\"STABIL\",1,1,\"PRODUCT\",\"SOURWAT\")",
                            "AddColumnStream(\"STABIL\",1,12,\"PRODUCT\",\"STABNAP\")",
                            "AddColumnStream(\"NAPSPLIT\",1,9,\"FEED\",\"STABNAP\")",
                            "AddColumnStream(\"NAPSPLIT\",1,1,\"PRODUCT\",\"LTNAP\")",
                            "AddColumnStream(\"NAPSPLIT\",1,16,\"PRODUCT\",\"HVNAP\")",
                            "AddColumnStream(\"NAPSPLIT\",2,6,\"PRODUCT\",\"SIDECUT\")"));
    std::vector<std::string> heat;
    for (const auto& [name, column] : sink.columns)
        for (const auto& h : column.heat)
            heat.push_back(name + " " + std::to_string(h.column) + "/" + std::to_string(h.stage) + " " +
                           h.stream + " " + h.direction);
    EXPECT_THAT(
        heat, ElementsAre("NAPSPLIT 1/1 QSPCOND OUTLET", "NAPSPLIT 1/16 QSPREB INLET",
                          "NAPSPLIT 2/6 QSSREB INLET", "STABIL 1/1 QCOND OUTLET", "STABIL 1/12 QREB INLET"));

    // The free-water decanter at the condenser sends its hydrocarbon back to stage 2 and its water
    // out as SOURWAT, at the condenser's temperature.
    const auto& stabiliser = sink.columns.at("STABIL");
    ASSERT_EQ(stabiliser.decanters.size(), 1u);
    const auto& decanter = stabiliser.decanters[0];
    EXPECT_EQ(std::tie(decanter.column, decanter.stage, decanter.returnStage), std::make_tuple(1, 1, 2));
    EXPECT_EQ(decanter.t, sink.streams.at("SOURWAT").t);
    EXPECT_NEAR(decanter.flow, sink.streams.at("SOURWAT").mass / sink.streams.at("SOURWAT").mw, 1e-12);
    ASSERT_EQ(stabiliser.pumparounds.size(), 1u);
    const auto& pumparound = stabiliser.pumparounds[0];
    EXPECT_EQ(std::tie(pumparound.column, pumparound.id, pumparound.drawStage, pumparound.returnStage,
                       pumparound.phase, pumparound.curves),
              std::make_tuple(1, std::string("P-1"), 4, 2, std::string("L"), 1));
    EXPECT_LT(pumparound.q, 0.0);  // a cooler

    // The side stripper: liquid drawn from stage 6 to its top, its vapour back to stage 5.
    const auto& splitter = sink.columns.at("NAPSPLIT");
    ASSERT_EQ(splitter.connects.size(), 2u);
    const auto& draw = splitter.connects[0];
    const auto& back = splitter.connects[1];
    EXPECT_EQ(std::tie(draw.k, draw.fromColumn, draw.fromStage, draw.toColumn, draw.toStage, draw.curves),
              std::make_tuple(1, 1, 6, 2, 1, 1));
    EXPECT_EQ(std::tie(back.k, back.fromColumn, back.fromStage, back.toColumn, back.toStage, back.curves),
              std::make_tuple(2, 2, 1, 1, 5, 0));
    EXPECT_EQ(draw.vapour, 0.0);
    EXPECT_EQ(back.vapour, 1.0);
    EXPECT_GT(draw.flow, back.flow);  // the heart cut stays in the stripper
}

TEST_F(ExtractionTest, GeneratedFlowsheetsOfEveryBlockFamilyAreExtractedWhole) {
    casegen::SyntheticOptions options;
    options.items = 700;
    options.seed = 7;
    casegen::SyntheticSummary summary;
    const std::string path =
        std::filesystem::temp_directory_path() / ("qo-generated-" + std::to_string(::getpid()) + ".osc");
    {
        std::ofstream out(path);
        out << casegen::SyntheticCase(options, &summary).dump();
    }
    setenv("QO_DATABANK", QO_TEST_DATABANK, 1);
    FlowsheetSink sink;
    WithCaseFile(
        path, [](ExtractionContext& ctx) { EXPECT_TRUE(ExtractFlowSheet(ctx)); }, &sink);
    std::filesystem::remove(path);

    EXPECT_GE(summary.streams + summary.blocks, options.items);
    EXPECT_GE(summary.blockTypes["HIERARCHY"], 1);
    for (const auto& [type, count] : summary.blockTypes) {
        if (type == "HIERARCHY") continue;  // hierarchies announce their inside only
        EXPECT_TRUE(sink.announcedTypes.count(type)) << type << " was not announced";
    }
    // Every material stream once; every hierarchy port pair as one pseudo-block.
    int64_t material = 0;
    for (const auto& line : sink.lines) material += line.rfind("AddStream(", 0) == 0;
    EXPECT_EQ(static_cast<size_t>(material), sink.streams.size());
    EXPECT_EQ(std::count_if(sink.lines.begin(), sink.lines.end(),
                            [](const std::string& l) { return l.find("\"CONNECT\"") != std::string::npos; }),
              2 * summary.blockTypes["HIERARCHY"]);
    EXPECT_THAT(Log(), ::testing::Not(::testing::Contains(::testing::HasSubstr("Input node"))));
}

// Every call into the simulator is a round trip to another process, and every object it hands
// out one more to let it go: a generated flowsheet of every block family is extracted with at
// most 50 calls and 20 final releases per stream and block, the reads that the stream walk and
// the blocks share being made once.
TEST_F(ExtractionTest, GeneratedFlowsheetsAreExtractedWithFewRoundTripsPerItem) {
    casegen::SyntheticOptions options;
    options.items = 1000;
    casegen::SyntheticSummary summary;
    const std::string path =
        std::filesystem::temp_directory_path() / ("qo-trips-" + std::to_string(::getpid()) + ".osc");
    {
        std::ofstream out(path);
        out << casegen::SyntheticCase(options, &summary).dump();
    }
    setenv("QO_DATABANK", QO_TEST_DATABANK, 1);
    FlowsheetSink sink;
    WithCaseFile(
        path,
        [](ExtractionContext& ctx) {
            ostrelsim::standin::ResetCalls();
            EXPECT_TRUE(ExtractFlowSheet(ctx));
        },
        &sink);
    std::filesystem::remove(path);
    const ostrelsim::StandInStats stats = ostrelsim::standin::Stats();  // the case's objects released too
    const double items = static_cast<double>(summary.streams + summary.blocks);
    EXPECT_LE(static_cast<double>(stats.simulatorCalls) / items, 50.0);
    EXPECT_LE(static_cast<double>(stats.finalReleases) / items, 20.0);
    EXPECT_THAT(Log(), ::testing::Not(::testing::Contains(::testing::HasSubstr("into the simulator failed"))));
}

}  // namespace
}  // namespace extraction_test

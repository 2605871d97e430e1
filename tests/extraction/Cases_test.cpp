// The bundled sample case balances block by block as the extraction reports it, and generated
// flowsheets of every block family are extracted whole.
#include "tests/extraction/ExtractionFixture.h"

#include <cmath>
#include <map>
#include <set>

#include "cases/generator/SyntheticCase.h"

namespace extraction_test {
namespace {

using ::testing::ElementsAre;

// What the extraction said about streams and blocks, by name.
class FlowsheetSink : public RecordingSink {
public:
    struct Stream { double t, p, vf, h, mass, mw; std::string source, dest; };
    struct Energy { std::string stream, direction, kind; double duty; };
    struct Block {
        std::string type;
        std::vector<std::pair<std::string, std::string>> streams;   // role, stream
        std::vector<Energy> energy;
        std::vector<std::pair<std::string, double>> passes;           // inlet, duty
        std::optional<double> duty;
    };
    std::map<std::string, Stream> streams;
    std::map<std::string, Block> blocks;
    std::set<std::string> announcedTypes;

    void AddStream(const std::string& a, const std::string& b, const std::string& c, double t, double p, double v,
                   double h, int32_t one, double m, double zero, double mw) override {
        RecordingSink::AddStream(a, b, c, t, p, v, h, one, m, zero, mw);
        streams[a] = {t, p, v, h, m, mw, b, c};
    }
    void AddBlock(const std::string& a, const std::string& t, int32_t f, int32_t p, double q, const std::string& x,
                  int32_t h) override {
        RecordingSink::AddBlock(a, t, f, p, q, x, h);
        blocks[a].type = t;
        announcedTypes.insert(t);
    }
    void AddColumnBlock(const std::string& a, const std::string& t, int32_t c, int32_t k, int32_t o) override {
        RecordingSink::AddColumnBlock(a, t, c, k, o);
        announcedTypes.insert(t);
    }
    void AddBlockStream(const std::string& a, const std::string& r, const std::string& s) override {
        RecordingSink::AddBlockStream(a, r, s);
        blocks[a].streams.emplace_back(r, s);
    }
    void AddEnergyStream(const std::string& a, const std::string& s, const std::string& src, const std::string& dst,
                         const std::string& dir, const std::string& kind, double q) override {
        RecordingSink::AddEnergyStream(a, s, src, dst, dir, kind, q);
        blocks[a].energy.push_back({s, dir, kind, q});
    }
    void AddExchangerPass(const std::string& a, const std::string& i, const std::string& o, const std::string& side,
                          double q) override {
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
    WithCaseFile(std::string(QO_CASES_DIR) + "/sample/plant.osc",
                 [](ExtractionContext& ctx) { EXPECT_TRUE(ExtractFlowSheet(ctx)); }, &sink);

    EXPECT_EQ(sink.streams.size(), 18u);
    for (const auto& [name, s] : sink.streams)
        for (double v : {s.t, s.p, s.vf, s.h, s.mass, s.mw}) EXPECT_LT(v, MISSING_VALUE) << name;

    const std::vector<std::string> ordinary = {"SPLIT", "FEHX", "MHX", "MIX", "FURNACE", "FLASH", "COOLER",
                                               "PRODSEC.P1", "PRODSEC.TRIMCOOL"};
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
                ElementsAre("ShellSide[\"FEHX\",\"LIQ\",\"LIQC\"]=\"HOT\"", "TubeSide[\"FEHX\",\"F1\",\"F1H\"]=\"COLD\""));
    ASSERT_EQ(sink.passBalance.size(), 3u);
    for (size_t i = 0; i < sink.passBalance.size(); ++i) EXPECT_NEAR(sink.passBalance[i], 0.0, 1e-7 * sink.passScale[i]);

    // The product section is joined to the outer streams at both its ports, with equal conditions.
    EXPECT_THAT(sink.Only({"AddBlockStream"}),
                ::testing::IsSupersetOf({"AddBlockStream(\"F(IN)\",\"FEED\",\"LIQC\")",
                                         "AddBlockStream(\"F(IN)\",\"PROD\",\"PRODSEC.LIQIN\")",
                                         "AddBlockStream(\"P(OUT)\",\"FEED\",\"PRODSEC.PRODIN\")",
                                         "AddBlockStream(\"P(OUT)\",\"PROD\",\"PRODUCT\")"}));
    for (const auto& [outer, inner] : {std::pair{"LIQC", "PRODSEC.LIQIN"}, std::pair{"PRODUCT", "PRODSEC.PRODIN"}}) {
        EXPECT_EQ(sink.streams.at(outer).t, sink.streams.at(inner).t);
        EXPECT_EQ(sink.streams.at(outer).h, sink.streams.at(inner).h);
    }
    EXPECT_THAT(state.components.m_components, ElementsAre("C3", "NC4", "NC5", "NC6", "NC7", "TOLUENE", "WATER"));
}

TEST_F(ExtractionTest, GeneratedFlowsheetsOfEveryBlockFamilyAreExtractedWhole) {
    casegen::SyntheticOptions options;
    options.items = 700;
    options.seed = 7;
    casegen::SyntheticSummary summary;
    const std::string path = std::filesystem::temp_directory_path() /
                             ("qo-generated-" + std::to_string(::getpid()) + ".osc");
    {
        std::ofstream out(path);
        out << casegen::SyntheticCase(options, &summary).dump();
    }
    setenv("QO_DATABANK", QO_TEST_DATABANK, 1);
    FlowsheetSink sink;
    WithCaseFile(path, [](ExtractionContext& ctx) { EXPECT_TRUE(ExtractFlowSheet(ctx)); }, &sink);
    std::filesystem::remove(path);

    EXPECT_GE(summary.streams + summary.blocks, options.items);
    EXPECT_GE(summary.blockTypes["HIERARCHY"], 1);
    for (const auto& [type, count] : summary.blockTypes) {
        if (type == "HIERARCHY") continue;   // hierarchies announce their inside only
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

}  // namespace
}  // namespace extraction_test

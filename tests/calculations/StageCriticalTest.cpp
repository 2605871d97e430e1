// Stage data and pseudo-critical properties through the query object: what the case holds for a
// stage, connecting stream or pumparound, and mole-fraction averages of the databank's values.
#include "peers/simulator/CaseBuilder.h"
#include "tests/calculations/CalculationFixture.h"

namespace calctest {
namespace {

class StagesAndCritical : public SampleCase {
protected:
    struct Stage {
        HRESULT hr = E_FAIL;
        double m = -1, T = -1, P = -1, H = -1;
        std::vector<double> flows;
    };
    Stage Retrieve(const std::string& block, int32_t column, int32_t stage, const std::string& phase,
                   int32_t cs, const std::string& pa) {
        Stage s;
        Array flows;
        Text b(block), ph(phase), id(pa);
        s.hr = m_q->RetrieveStageInfo(b, column, stage, ph, cs, id, &s.m, &s.T, &s.P, &s.H, flows.Out());
        s.flows = flows.Doubles();
        return s;
    }
    const json& Output(const std::string& block) const {
        return m_case["tree"]["Data"]["Blocks"][block]["Output"];
    }
    double MolarMass(const json& composition) const {
        const std::vector<double> mw = Parameter(thermo::kParamMolecularWeight);
        double m = 0;
        const std::vector<std::string> ids = ComponentIds();
        for (size_t i = 0; i < ids.size(); ++i) m += composition[ids[i]].get<double>() * mw[i];
        return m;
    }
    double Critical(const std::string& stream, const std::string& name, HRESULT* hr = nullptr) {
        Text s(stream), n(name);
        double v = -1;
        const HRESULT r = m_q->StreamCriticalProp(s, n, &v);
        if (hr) *hr = r;
        return v;
    }
};

TEST_F(StagesAndCritical, StageDataAreWhatTheCaseHoldsForThatStage) {
    const std::vector<std::string> ids = ComponentIds();
    // RADFRAC stage 5 vapour, MULTIFRAC column 2 stage 3 liquid (the side stripper).
    const struct {
        const char* block;
        int32_t column, stage;
        const char* phase;
        const char *flow, *comp, *enth;
        bool multi;
    } cases[] = {{"STABIL", 1, 5, "V", "VAP_FLOW", "Y", "VAP_ENTH", false},
                 {"STABIL", 1, 7, "liquid", "LIQ_FLOW", "X", "LIQ_ENTH", false},
                 {"NAPSPLIT", 2, 3, "L", "LIQ_FLOW2", "X", "LIQ_ENTH", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + std::to_string(c.stage));
        const Stage s = Retrieve(c.block, c.column, c.stage, c.phase, -1, "");
        ASSERT_EQ(s.hr, S_OK);
        const json& out = Output(c.block);
        auto at = [&](const char* name) -> const json& {
            const json& table = c.multi ? out[name][c.column - 1] : out[name];
            return table[c.stage - 1];
        };
        const double total = at(c.flow).get<double>();
        const json& x = c.multi ? out[c.comp][c.column - 1][c.stage - 1] : out[c.comp][c.stage - 1];
        ASSERT_EQ(s.flows.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_NEAR(s.flows[i], total * x[ids[i]].get<double>(), 1e-15);
        const double mass = total * MolarMass(x);
        EXPECT_NEAR(s.m, mass, 1e-9 * mass);
        EXPECT_EQ(s.T, at(c.multi ? "B_TEMP2" : "B_TEMP").get<double>());
        EXPECT_EQ(s.P, at(c.multi ? "B_PRES2" : "B_PRES").get<double>());
        // The stored molar enthalpy per unit mass.
        EXPECT_NEAR(s.H, at(c.enth).get<double>() / MolarMass(x), 1e-9 * std::fabs(s.H));
    }
}

TEST_F(StagesAndCritical, ConnectingStreamsAndPumparounds) {
    const json& split = Output("NAPSPLIT");
    // Connecting stream 2 of NAPSPLIT: its temperature, pressure and duty, its flow with the
    // composition of the stage given.
    const Stage cs = Retrieve("NAPSPLIT", 2, 1, "V", 2, "");
    ASSERT_EQ(cs.hr, S_OK);
    EXPECT_EQ(cs.T, split["B_TEMP"][1].get<double>());
    EXPECT_EQ(cs.P, split["B_PRES"][1].get<double>());
    EXPECT_EQ(cs.H, split["DUTY"][1].get<double>());
    const double flow = split["LIQ_FLOW"][1].get<double>();
    EXPECT_NEAR(cs.m, flow * MolarMass(split["Y"][1][0]), 1e-9);
    // Connecting stream 0 names none; a RADFRAC block has none.
    for (const auto& [block, number] : {std::pair{"NAPSPLIT", 0}, std::pair{"STABIL", 3}}) {
        const Stage none = Retrieve(block, 1, 2, "V", number, "");
        ASSERT_EQ(none.hr, S_OK);
        EXPECT_EQ(none.T, 1e35);
        EXPECT_EQ(none.P, 1e35);
        EXPECT_EQ(none.H, 1e35);
    }
    // The pumparound's flow with its draw stage's liquid.
    const json& stabil = Output("STABIL");
    const Stage pa = Retrieve("STABIL", 1, 4, "L", -1, "P-1");
    ASSERT_EQ(pa.hr, S_OK);
    EXPECT_NEAR(pa.m, stabil["LIQ_FLOW3"]["P-1"].get<double>() * MolarMass(stabil["X"][3]), 1e-9);
}

TEST_F(StagesAndCritical, StagesThatCannotBeReadFail) {
    EXPECT_EQ(Retrieve("NOSUCH", 1, 1, "V", -1, "").hr, E_FAIL);
    EXPECT_TRUE(Logged("Could not extract information from staged unit NOSUCH "));
    // A stage below 1 reads nothing.
    const Stage s = Retrieve("STABIL", 1, 0, "V", -1, "");
    ASSERT_EQ(s.hr, S_OK);
    EXPECT_EQ(s.T, 1e35);
    EXPECT_EQ(s.m, 0.0);
    // The top stage sends no vapour up: no enthalpy per unit mass, with a warning.
    const Stage top = Retrieve("STABIL", 1, 1, "V", -1, "");
    ASSERT_EQ(top.hr, S_OK);
    EXPECT_EQ(top.m, 0.0);
    EXPECT_EQ(top.H, 1e35);
    EXPECT_EQ(top.T, Output("STABIL")["B_TEMP"][0].get<double>());
    EXPECT_TRUE(Logged("Zero mass flow rate encountered in staged unit STABIL "));
}

TEST_F(StagesAndCritical, StageCurveStartsAtTheStage) {
    const json& out = Output("STABIL");
    const double T = out["B_TEMP"][4].get<double>(), P = out["B_PRES"][4].get<double>();
    Array t, p, v, h, props, sel(IntArray({0, 0, 0, 0, 0}));
    double mass = -1;
    Text block("STABIL"), phase("L"), pa("");
    ASSERT_EQ(m_q->ComputeStagedUnitProp(block, 1, 5, phase, -1, pa, T, T + 20, P, P, 0, 0, 0, 0, &mass, 6,
                                         t.Out(), p.Out(), v.Out(), h.Out(), &sel.p, props.Out()),
              S_OK);
    EXPECT_NEAR(mass, out["LIQ_FLOW"][4].get<double>() * MolarMass(out["X"][4]), 1e-9);
    // The stage liquid is at its bubble point: the curve starts at the stored liquid enthalpy.
    EXPECT_NEAR(h.Doubles().front(), out["LIQ_ENTH"][4].get<double>(),
                1e-4 * std::fabs(out["LIQ_ENTH"][4].get<double>()));
    EXPECT_NEAR(v.Doubles().front(), 0.0, 1e-4);
}

TEST_F(StagesAndCritical, CriticalValuesAreMoleFractionAverages) {
    const std::vector<double> tc = Parameter(thermo::kParamCriticalTemperature);
    const std::vector<double> pc = Parameter(thermo::kParamCriticalPressure);
    // A binary of propane and n-butane, 1 : 3: the hand average of the databank's values.
    std::vector<double> flows(ComponentIds().size(), 0.0);
    flows[0] = 1, flows[1] = 3;
    Array a(MakeDoubleArray(flows));
    double v = -1;
    Text temp("TEMP");
    ASSERT_EQ(m_q->CriticalPropWithMoleFlow(&a.p, temp, &v), S_OK);
    EXPECT_NEAR(v, (369.83 * 1 + 425.12 * 3) / 4, 0.05);  // Poling, Prausnitz & O'Connell, App. A
    EXPECT_NEAR(v, (tc[0] + 3 * tc[1]) / 4, 1e-9);
    // A stream: PRES_TEMP contains PRES first; CRITVOL and AVEMW.
    const std::vector<double> n = MoleFlows("LPG");
    double total = 0, p = 0;
    for (size_t i = 0; i < n.size(); ++i) total += n[i], p += n[i] * pc[i];
    EXPECT_NEAR(Critical("LPG", "PRES_TEMP"), p / total, 1e-6 * p / total);
    EXPECT_NEAR(Critical("LPG", "AVEMW"), StreamValue("LPG", "MWMX"), 1e-6);
    HRESULT hr = S_OK;
    EXPECT_EQ(Critical("LPG", "avemw", &hr), -1);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_TRUE(Logged("Critical property avemw can not be found"));
    // The stage form.
    Text block("STABIL"), phase("V"), pa(""), mw("AVEMW");
    ASSERT_EQ(m_q->StagedUnitCriticalProp(block, 1, 5, phase, -1, pa, mw, &v), S_OK);
    EXPECT_NEAR(v, MolarMass(Output("STABIL")["Y"][4]), 1e-9);
    // No flow: no average.
    Array zero(MakeDoubleArray(std::vector<double>(flows.size(), 0.0)));
    v = -1;
    EXPECT_EQ(m_q->CriticalPropWithMoleFlow(&zero.p, temp, &v), E_FAIL);
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(Logged("Zero total mole flow"));
}

// A small case of a test's own: the builder's blocks and streams on the header every case here
// shares, saved under its file name in the test's folder.
class BuiltCase : public SampleCase {
protected:
    explicit BuiltCase(const char* fileName) : m_fileName(fileName) {}
    virtual void Build(ostrelsim::CaseBuilder& b) const = 0;
    std::string CaseFile() override {
        ostrelsim::CaseBuilder b;
        b.RunStatus(8).TimeStamp("Tue Dec 22 09:00:00 2026").ServerType("Local PC");
        Build(b);
        const std::string path = m_caseDir / m_fileName;
        b.Save(path);
        return path;
    }
    // Benzene and toluene with one option set.
    static void BenzeneToluene(ostrelsim::CaseBuilder& b) {
        b.Component("BENZENE", "BENZENE").Component("TOLUENE", "TOLUENE").OptionSet("PR", "PENG-ROB");
    }
    // The feed F of the column cases: saturated liquid, equal moles of both.
    static void ColumnFeed(ostrelsim::CaseBuilder& b) {
        b.Stream("F")
            .Conditions({.temperature = 360.0,
                         .pressure = 1.2e5,
                         .vaporFraction = 0.0,
                         .massFlow = 8.5,
                         .molecularWeight = 85.1,
                         .moleFlow = 0.1})
            .Composition("MOLEFLOW", {{"BENZENE", 0.05}, {"TOLUENE", 0.05}});
        b.At("Data\\Streams\\F").Folder("Input");
    }

private:
    const char* m_fileName;
    TempDir m_caseDir;
};

// A FLUXCOL block is addressed as one column: its stage paths carry the stage number only,
// whatever column number is given, and its flash tolerance is bounded.
class FluxColumn : public BuiltCase {
protected:
    FluxColumn() : BuiltCase("flux.osc") {}
    void Build(ostrelsim::CaseBuilder& b) const override {
        BenzeneToluene(b);
        ColumnFeed(b);
        auto fx = b.Block("FX", "FLUXCOL");
        fx.Real("Input\\TOLFLASH", 5e-4).Int("Input\\FLASH_MAXIT", 40);
        fx.Reals("Output\\B_LTEMP", {355.0, 365.0, 375.0}, ostrelsim::Qty::Temperature)
            .Reals("Output\\B_PRES", {1.0e5, 1.1e5, 1.2e5}, ostrelsim::Qty::Pressure)
            .Reals("Output\\MOL_V", {0.0, 0.2, 0.25}, ostrelsim::Qty::MoleFlow)
            .Reals("Output\\MOL_HV", {0.0, 4.1e7, 3.9e7}, ostrelsim::Qty::MolarEnthalpy);
        for (int s = 1; s <= 3; ++s) {
            const double y = 0.8 - 0.2 * s;
            fx.Real("Output\\BULK_MOLY\\" + std::to_string(s) + "\\BENZENE", y)
                .Real("Output\\BULK_MOLY\\" + std::to_string(s) + "\\TOLUENE", 1 - y);
        }
        b.Link("F", "", "", "FX", "F(IN)");
    }
};

TEST_F(FluxColumn, StagesCarryTheStageNumberOnly) {
    Array flows;
    double m = -1, T = -1, P = -1, H = -1;
    Text block("FX"), phase("V"), pa("");
    ASSERT_EQ(m_q->RetrieveStageInfo(block, 2, 3, phase, -1, pa, &m, &T, &P, &H, flows.Out()), S_OK);
    EXPECT_EQ(T, 375.0);
    EXPECT_EQ(P, 1.2e5);
    const std::vector<double> n = flows.Doubles();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_NEAR(n[0], 0.25 * 0.2, 1e-15);
    EXPECT_NEAR(n[1], 0.25 * 0.8, 1e-15);
    const std::vector<double> mw = Parameter(thermo::kParamMolecularWeight);
    EXPECT_NEAR(m, n[0] * mw[0] + n[1] * mw[1], 1e-12);
    EXPECT_NEAR(H, 3.9e7 * 0.25 / m, 1e-6);
}

// A stream reported by standard liquid volumes, one of whose components has no standard liquid
// volume in the case: that component counts with no flow.
class VolumeStream : public BuiltCase {
protected:
    VolumeStream() : BuiltCase("volume.osc") {}
    void Build(ostrelsim::CaseBuilder& b) const override {
        b.Component("BENZENE", "BENZENE")
            .Component("TOLUENE", "TOLUENE", {{"vliq", 0.0}})
            .OptionSet("PR", "PENG-ROB");
        b.Stream("S")
            .Conditions({.temperature = 300.0, .pressure = 1e5, .moleFlow = 0.1})
            .Composition("VLSTD", {{"BENZENE", 0.1 * 0.0894}, {"TOLUENE", 0.002}});
        b.At("Data\\Streams\\S").Real("Input\\TOL\\MIXED", 1e-3).Int("Input\\MAXIT\\MIXED", 150);
        b.Block("B", "HEATER").Folder("Input");
        b.Link("S", "", "", "B", "F(IN)");
    }
};

TEST_F(VolumeStream, AComponentWithoutStandardVolumeHasNoFlow) {
    const std::vector<double> vstd = Parameter(thermo::kParamStandardLiquidVolume);
    ASSERT_GT(vstd[0], 0.0);
    const std::vector<double> mw = Parameter(thermo::kParamMolecularWeight);
    double v = -1;
    Text s("S"), name("AVEMW");
    ASSERT_EQ(m_q->StreamCriticalProp(s, name, &v), S_OK);
    // Benzene's flow is its volume over its standard liquid volume; toluene's is 0.
    EXPECT_NEAR(v, 0.1 * 0.0894 / vstd[0] * mw[0] / 0.1, 1e-9);
}

// A MULTIFRAC block whose connecting-stream flows hold one entry: a connecting stream the case has
// no flow for keeps the flow of the stage given, with that stage's composition.
class MultiColumn : public BuiltCase {
protected:
    MultiColumn() : BuiltCase("multi.osc") {}
    void Build(ostrelsim::CaseBuilder& b) const override {
        BenzeneToluene(b);
        ColumnFeed(b);
        auto mf = b.Block("MF", "MULTIFRAC");
        mf.Folder("Input");
        mf.Reals("Output\\VAP_FLOW\\1", {0.2, 0.4}, ostrelsim::Qty::MoleFlow)
            .Reals("Output\\LIQ_FLOW", {0.3}, ostrelsim::Qty::MoleFlow);
        for (int s = 1; s <= 2; ++s)
            mf.Real("Output\\Y\\1\\" + std::to_string(s) + "\\BENZENE", 0.5)
                .Real("Output\\Y\\1\\" + std::to_string(s) + "\\TOLUENE", 0.5);
        b.Link("F", "", "", "MF", "F(IN)");
    }
};

TEST_F(MultiColumn, AConnectingStreamWithoutAFlowKeepsTheStagesFlow) {
    const struct {
        int32_t connecting;
        double total;
    } cases[] = {{-1, 0.4}, {1, 0.3}, {2, 0.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connecting);
        Array flows;
        double m = -1, T = -1, P = -1, H = -1;
        Text block("MF"), phase("V"), pa("");
        ASSERT_EQ(m_q->RetrieveStageInfo(block, 1, 2, phase, c.connecting, pa, &m, &T, &P, &H, flows.Out()),
                  S_OK);
        const std::vector<double> n = flows.Doubles();
        ASSERT_EQ(n.size(), 2u);
        EXPECT_NEAR(n[0], 0.5 * c.total, 1e-15);
        EXPECT_NEAR(n[1], 0.5 * c.total, 1e-15);
    }
}

// A stream reported by standard liquid volume fractions: each component's moles per unit volume
// are its fraction over its standard liquid molar volume, and their shares of the sum are the
// mole fractions of the reported total mole flow.
class VolumeFractionStream : public BuiltCase {
protected:
    VolumeFractionStream() : BuiltCase("fractions.osc") {}
    void Build(ostrelsim::CaseBuilder& b) const override {
        BenzeneToluene(b);
        b.Stream("S")
            .Conditions({.temperature = 300.0, .pressure = 1e5, .moleFlow = 0.1})
            .Composition("VLSTDFR", {{"BENZENE", 0.5}, {"TOLUENE", 0.5}});
        b.At("Data\\Streams\\S").Folder("Input");
        b.Block("B", "HEATER").Folder("Input");
        b.Link("S", "", "", "B", "F(IN)");
    }
};

TEST_F(VolumeFractionStream, MoleFractionsComeFromTheVolumeFractions) {
    const std::vector<double> vstd = Parameter(thermo::kParamStandardLiquidVolume);
    const std::vector<double> mw = Parameter(thermo::kParamMolecularWeight);
    const std::vector<double> tc = Parameter(thermo::kParamCriticalTemperature);
    ASSERT_GT(std::fabs(vstd[0] - vstd[1]), 0.01 * vstd[0]);
    const double benzene = 0.5 / vstd[0] / (0.5 / vstd[0] + 0.5 / vstd[1]);
    const struct {
        const char* name;
        double value;
    } cases[] = {{"AVEMW", benzene * mw[0] + (1 - benzene) * mw[1]},
                 {"TEMP", benzene * tc[0] + (1 - benzene) * tc[1]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double v = -1;
        Text s("S"), name(c.name);
        ASSERT_EQ(m_q->StreamCriticalProp(s, name, &v), S_OK);
        EXPECT_NEAR(v, c.value, 1e-9 * c.value);
    }
}

// Streams a calculation cannot use: each method fails with the warning of what is missing, or
// with none for a stream without results, and the library is never given the stream.
class UnusableStreams : public BuiltCase {
protected:
    UnusableStreams() : BuiltCase("unusable.osc") {}
    bool ExtractsFirst() const override { return false; }
    void Build(ostrelsim::CaseBuilder& b) const override {
        BenzeneToluene(b);
        b.Stream("NORESULTS");
        b.At("Data\\Streams\\NORESULTS").Folder("Input");
        b.Stream("NOCOMP").Conditions({.temperature = 300.0, .pressure = 1e5, .moleFlow = 0.1});
        b.At("Data\\Streams\\NOCOMP").Folder("Input");
        b.Stream("NOINPUT")
            .Conditions({.temperature = 300.0, .pressure = 1e5, .moleFlow = 0.1})
            .Composition("MOLEFLOW", {{"BENZENE", 0.05}, {"TOLUENE", 0.05}});
        b.HeatStream("Q");
    }
};

TEST_F(UnusableStreams, FailWithTheWarningOfWhatIsMissing) {
    const struct {
        const char* stream;
        std::vector<std::string> log;
    } cases[] = {
        {"NORESULTS", {}},
        {"NOCOMP", {"WARNING  : Stream NOCOMP does not have composition reported in moles/mass"}},
        {"NOINPUT",
         {"WARNING  : Could not find Input node under Data\\Streams\\NOINPUT.  Cannot perform flash "
          "calculations"}},
        {"Q", {"WARNING  : Q is not a material stream.  Cannot perform flash calculations"}},
        {"NOSUCH", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        const size_t before = Log().size();
        double T = 300.0, P = 1e5, V = -1, H = -1;
        Text id(c.stream);
        EXPECT_EQ(m_q->FlashStream(id, &T, &P, &V, &H, 0.0, 2), E_FAIL);
        EXPECT_EQ(V, -1);
        EXPECT_EQ(H, -1);
        const std::vector<std::string> log = Log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()), c.log);
    }
}

}  // namespace
}  // namespace calctest

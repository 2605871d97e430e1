// Flashes, mixes and flash-code checks through the query object, against the case's own results
// and the thermodynamic engine.
#include "tests/calculations/CalculationFixture.h"

namespace calctest {
namespace {

class FlashAndMix : public SampleCase {
protected:
    struct State {
        double T = 0, P = 0, V = 0, H = 0;
    };
    HRESULT Flash(const std::string& stream, State& s, double q, int32_t code) {
        Text id(stream);
        return m_q->FlashStream(id, &s.T, &s.P, &s.V, &s.H, q, code);
    }
    struct Mixture {
        HRESULT hr = E_FAIL;
        double T = -1, P = -1, V = -1, F = -1, H = -1;
        std::vector<double> x;
    };
    Mixture Mix(const std::vector<std::string>& ids, std::vector<double> T, std::vector<double> P,
                std::vector<double> F) {
        Array sIds(TextArray(ids)), sT(MakeDoubleArray(T)), sP(MakeDoubleArray(P)),
            sV(MakeDoubleArray(std::vector<double>(T.size(), 0.0))), sF(MakeDoubleArray(F)), x;
        Mixture m;
        m.hr = m_q->MixStreams(static_cast<LONG>(ids.size()), &sIds.p, &sT.p, &sP.p, &sV.p, &sF.p, &m.T, &m.P,
                               &m.V, &m.F, &m.H, x.Out());
        m.x = x.Doubles();
        return m;
    }
    // HOTFEED enters FLASH, whose option set is the activity model NRTL1.
    thermo::Model HotfeedModel() const { return Model("NRTL1"); }
};

TEST_F(FlashAndMix, FlashAtAStreamsOwnConditionsGivesItsReportedState) {
    for (const char* stream : {"MIXED", "VAP", "LTNAP", "LPG", "HVNAP", "SIDECUT"}) {
        SCOPED_TRACE(stream);
        State s{StreamValue(stream, "TEMP"), StreamValue(stream, "PRES"), -1.0, -1.0};
        ASSERT_EQ(Flash(stream, s, 0.0, 2), S_OK);
        EXPECT_EQ(s.T, StreamValue(stream, "TEMP"));  // code 2 writes only V and H
        EXPECT_EQ(s.P, StreamValue(stream, "PRES"));
        EXPECT_NEAR(s.V, StreamValue(stream, "VFRAC"), 1e-5);
        EXPECT_NEAR(s.H, StreamValue(stream, "HMX"), 1e-5 * std::fabs(StreamValue(stream, "HMX")));
    }
}

TEST_F(FlashAndMix, EveryFlashCodeAgreesWithTheEngine) {
    const double T = StreamValue("HOTFEED", "TEMP"), P = StreamValue("HOTFEED", "PRES");
    const thermo::Model model = HotfeedModel();
    ASSERT_EQ(model.kind(), thermo::ModelKind::Nrtl);
    const auto tp = thermo::FlashTP(model, MoleFlows("HOTFEED"), T, P).value();
    const double moles = StreamValue("HOTFEED", "MOLEFLMX");
    // T-P at its own conditions: the activity model's state, not the case's (Peng-Robinson) one.
    State own{T, P, -1.0, -1.0};
    ASSERT_EQ(Flash("HOTFEED", own, 0.0, 2), S_OK);
    EXPECT_NEAR(own.V, tp.vapourFraction, 1e-9);
    EXPECT_NEAR(own.H, tp.enthalpy, 1e-9 * std::fabs(tp.enthalpy));
    EXPECT_GT(std::fabs(own.V - StreamValue("HOTFEED", "VFRAC")), 0.01);
    // P-H with a duty of 100 kW, P-VF, T-H with the same duty, T-VF.
    State ph{0, P, 0, tp.enthalpy};
    ASSERT_EQ(Flash("HOTFEED", ph, 1e5, 1), S_OK);
    const auto ePH = thermo::FlashPH(model, MoleFlows("HOTFEED"), P, tp.enthalpy + 1e5 / moles).value();
    EXPECT_NEAR(ph.T, ePH.T, 1e-3);
    EXPECT_NEAR(ph.V, ePH.vapourFraction, 1e-5);
    State pv{0, P, 0.5, 0};
    ASSERT_EQ(Flash("HOTFEED", pv, 0.0, 3), S_OK);
    const auto ePV = thermo::FlashPVF(model, MoleFlows("HOTFEED"), P, 0.5).value();
    EXPECT_NEAR(pv.T, ePV.T, 1e-3);
    EXPECT_NEAR(pv.H, ePV.enthalpy, 1e-5 * std::fabs(ePV.enthalpy));
    State tv{T, 0, 0.5, 0};
    ASSERT_EQ(Flash("HOTFEED", tv, 0.0, 5), S_OK);
    const auto eTV = thermo::FlashTVF(model, MoleFlows("HOTFEED"), T, 0.5).value();
    EXPECT_NEAR(tv.P, eTV.P, 1e-3 * eTV.P);
    // Invalid codes change nothing.
    for (int32_t code : {0, 6}) {
        State s{T, P, 0.25, 1.0};
        EXPECT_EQ(Flash("HOTFEED", s, 0.0, code), E_FAIL);
        EXPECT_EQ(s.V, 0.25);
        EXPECT_EQ(s.H, 1.0);
    }
    EXPECT_TRUE(Logged("WARNING  : Invalid Flash code"));
}

TEST_F(FlashAndMix, FlashWithMoleFractionsIsTheEngineFlash) {
    std::vector<double> x = MoleFlows("FEED");
    double sum = 0;
    for (double v : x) sum += v;
    for (double& v : x) v /= sum;
    Array a(MakeDoubleArray(x));
    State s{400.0, 5e5, 0, 0};
    ASSERT_EQ(m_q->FlashWithMoleFrac(&a.p, &s.T, &s.P, &s.V, &s.H, 0.0, 2), S_OK);
    const auto e = thermo::FlashTP(Model(thermo::ModelKind::PengRobinson), x, 400.0, 5e5).value();
    EXPECT_NEAR(s.V, e.vapourFraction, 1e-5);
    EXPECT_NEAR(s.H, e.enthalpy, 1e-5 * std::fabs(e.enthalpy));
    x.push_back(0.0);
    Array longer(MakeDoubleArray(x));
    EXPECT_EQ(m_q->FlashWithMoleFrac(&longer.p, &s.T, &s.P, &s.V, &s.H, 0.0, 2), E_FAIL);
}

TEST_F(FlashAndMix, FlashWithMoleFractionsAsTheFirstCalculationTakesTheOverride) {
    // The engine is not started yet when the override's options are to be handed to it.
    std::vector<double> x = MoleFlows("FEED");
    double sum = 0;
    for (double v : x) sum += v;
    for (double& v : x) v /= sum;
    Text set("SRK1"), none(""), phases("V-L");
    ASSERT_EQ(m_q->SetPropertyOptions(set, none, none, none, 0, 3, phases), S_OK);
    Array a(MakeDoubleArray(x));
    State s{400.0, 5e5, 0, 0};
    ASSERT_EQ(m_q->FlashWithMoleFrac(&a.p, &s.T, &s.P, &s.V, &s.H, 0.0, 2), S_OK);
    const auto srk = thermo::FlashTP(Model("SRK1"), x, 400.0, 5e5).value();
    const auto pr = thermo::FlashTP(Model(thermo::ModelKind::PengRobinson), x, 400.0, 5e5).value();
    ASSERT_GT(std::fabs(srk.enthalpy - pr.enthalpy), 5e4);  // J/kmol: the two models part clearly
    EXPECT_NEAR(s.H, srk.enthalpy, 1e-6 * std::fabs(srk.enthalpy));
    EXPECT_FALSE(Logged("while setting property options"));
}

TEST_F(FlashAndMix, AdiabaticMixConservesMassAndEnthalpy) {
    // LPG and heavy naphtha differ in molecular weight almost threefold.
    const std::vector<std::string> ids = {"LPG", " HVNAP "};
    const std::vector<double> T = {StreamValue("LPG", "TEMP"), StreamValue("HVNAP", "TEMP")};
    const std::vector<double> P = {StreamValue("LPG", "PRES"), StreamValue("HVNAP", "PRES")};
    const std::vector<double> F = {0.4, 1.2};  // kg/s
    const Mixture m = Mix(ids, T, P, F);
    ASSERT_EQ(m.hr, S_OK);
    EXPECT_NEAR(m.F, 1.6, 1e-12);
    EXPECT_EQ(m.P, std::min(P[0], P[1]));
    // The engine: each stream rescaled to its mass flow, flashed at its state, the enthalpies
    // added and the sum flashed at the lowest pressure.
    const std::vector<double> mw = Parameter(thermo::kParamMolecularWeight);
    std::vector<double> total(mw.size(), 0.0);
    double moles = 0, enthalpy = 0;
    for (size_t s = 0; s < 2; ++s) {
        std::vector<double> n = MoleFlows(s == 0 ? "LPG" : "HVNAP");
        double mass = 0;
        for (size_t i = 0; i < n.size(); ++i) mass += n[i] * mw[i];
        double ns = 0;
        for (size_t i = 0; i < n.size(); ++i) n[i] *= F[s] / mass, ns += n[i], total[i] += n[i];
        const auto state = thermo::FlashTP(Model(thermo::ModelKind::PengRobinson), n, T[s], P[s]).value();
        moles += ns;
        enthalpy += ns * state.enthalpy;
    }
    EXPECT_NEAR(m.H, enthalpy / moles, 1e-6 * std::fabs(enthalpy / moles));  // the molar average
    const auto mixed =
        thermo::FlashPH(Model(thermo::ModelKind::PengRobinson), total, m.P, enthalpy / moles).value();
    EXPECT_NEAR(m.T, mixed.T, 1e-3);
    EXPECT_NEAR(m.V, mixed.vapourFraction, 1e-5);
    ASSERT_EQ(m.x.size(), total.size());
    for (size_t i = 0; i < total.size(); ++i) EXPECT_NEAR(m.x[i], total[i] / moles, 1e-12);
}

TEST_F(FlashAndMix, MixOfTheSplitFeedIsTheMixedStream) {
    // F1H and F2H join in MIX into MIXED.
    const Mixture m = Mix({"F1H", "F2H"}, {StreamValue("F1H", "TEMP"), StreamValue("F2H", "TEMP")},
                          {StreamValue("F1H", "PRES"), StreamValue("F2H", "PRES")},
                          {StreamValue("F1H", "MASSFLMX"), StreamValue("F2H", "MASSFLMX")});
    ASSERT_EQ(m.hr, S_OK);
    // The library converges the mix to the case's relative enthalpy tolerance of 1e-5.
    EXPECT_NEAR(m.T, StreamValue("MIXED", "TEMP"), 1e-2);
    EXPECT_NEAR(m.H, StreamValue("MIXED", "HMX"), 1e-6 * std::fabs(StreamValue("MIXED", "HMX")));
    EXPECT_NEAR(m.F, StreamValue("MIXED", "MASSFLMX"), 1e-9);
}

TEST_F(FlashAndMix, MixThatCannotBeDoneFailsWithAWarning) {
    const double T = StreamValue("LPG", "TEMP"), P = StreamValue("LPG", "PRES");
    // A stream the case does not have fails the whole mix.
    EXPECT_EQ(Mix({"LPG", "NOSUCH"}, {T, T}, {P, P}, {1.0, 1.0}).hr, E_FAIL);
    EXPECT_TRUE(Logged("Could not extract information from stream NOSUCH for mixing"));
    // Fewer flows than streams.
    EXPECT_EQ(Mix({"LPG", "HVNAP"}, {T, T}, {P, P}, {1.0}).hr, E_FAIL);
    EXPECT_TRUE(Logged("fewer than the 2 streams to mix"));
    // No flow at all: no average to take.
    const Mixture none = Mix({"LPG", "HVNAP"}, {T, T}, {P, P}, {0.0, 0.0});
    EXPECT_EQ(none.hr, E_FAIL);
    EXPECT_EQ(none.H, -1);
    EXPECT_TRUE(Logged("The streams to mix carry no flow"));
    // A stream without flow still counts for the pressure.
    const Mixture one = Mix({"LPG", "HVNAP"}, {T, StreamValue("HVNAP", "TEMP")}, {P, 1e5}, {1.0, 0.0});
    ASSERT_EQ(one.hr, S_OK);
    EXPECT_EQ(one.P, 1e5);
    EXPECT_EQ(one.F, 1.0);
}

TEST_F(FlashAndMix, FlashCodeCheckSwitchesAtAPhaseBoundary) {
    // LTNAP is the splitter's light naphtha, at its bubble point. Given as saturated liquid a
    // little above its temperature, the T-P flash finds vapour: the side switches to its vapour
    // fraction, unless that moves its temperature by more than 0.1 K.
    const double T = StreamValue("LTNAP", "TEMP"), P = StreamValue("LTNAP", "PRES");
    struct Case {
        double above;
        int32_t code;
        int32_t changed;
    } cases[] = {{0.05, 3, 1}, {2.0, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.above);
        double ts = T + c.above, ps = P, hs = 0, vs = 0.0, tt = 300, pt = 1e5, ht = 0, vt = 0.5;
        INT cs = 2, ct = 2;
        LONG changed = -1;
        Text id("LTNAP");
        ASSERT_EQ(
            m_q->CheckStreamFlashCodes(id, &ts, &ps, &hs, &vs, &cs, &tt, &pt, &ht, &vt, &ct, 0, &changed),
            S_OK);
        EXPECT_EQ(cs, c.code);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(vs, 0.0);
        if (c.code == 3) {
            EXPECT_NEAR(ts, T, 1e-3);  // the bubble point
            EXPECT_NEAR(hs, StreamValue("LTNAP", "HMX"), 1e-5 * std::fabs(StreamValue("LTNAP", "HMX")));
        } else {
            EXPECT_EQ(ts, T + c.above);
        }
        EXPECT_EQ(tt, 300);  // the target is not checked
        EXPECT_EQ(ct, 2);
    }
    // Both given by vapour fraction: nothing to check.
    double a = 1, b = 1, h = 1, v = 0.3, c = 1, d = 1, e = 1, f = 0.3;
    INT s = 3, t = 3;
    LONG changed = -1;
    Text id("LTNAP");
    EXPECT_EQ(m_q->CheckStreamFlashCodes(id, &a, &b, &h, &v, &s, &c, &d, &e, &f, &t, 1, &changed), S_OK);
    EXPECT_EQ(changed, 0);
    Text empty("");
    EXPECT_EQ(m_q->CheckStreamFlashCodes(empty, &a, &b, &h, &v, &s, &c, &d, &e, &f, &t, 1, &changed), E_FAIL);
}

TEST_F(FlashAndMix, ReportedVapourFraction) {
    double v = -1;
    Text id("HOTFEED");
    ASSERT_EQ(m_q->GetMoleVfrac(id, &v), S_OK);
    EXPECT_EQ(v, StreamValue("HOTFEED", "VFRAC"));
    Text missing("NOSUCH");
    EXPECT_EQ(m_q->GetMoleVfrac(missing, &v), E_FAIL);
}

// What a calculation read of the case is used again while the case is not run; a run of the case
// (its run stamp changes) is seen by the next calculation.
TEST_F(FlashAndMix, ARunOfTheCaseIsSeenByTheNextCalculation) {
    const double T = StreamValue("MIXED", "TEMP"), P = StreamValue("MIXED", "PRES");
    State before{T, P, -1.0, -1.0};
    ASSERT_EQ(Flash("MIXED", before, 0.0, 2), S_OK);

    // The composition changes in the simulator, without a run: the kept reads still answer.
    const std::string c3 = "Data\\Streams\\MIXED\\Output\\STR_MAIN\\MOLEFLOW\\MIXED\\C3";
    ASSERT_TRUE(m_standIn.SetNodeValue(c3, "0.5"));
    State unchanged{T, P, -1.0, -1.0};
    ASSERT_EQ(Flash("MIXED", unchanged, 0.0, 2), S_OK);
    EXPECT_EQ(unchanged.V, before.V);
    EXPECT_EQ(unchanged.H, before.H);

    // The run: a new stamp. The flash now is the one of the new composition, mostly propane.
    ASSERT_TRUE(m_standIn.SetNodeValue("Data\\Results Summary\\Run-Status\\Output\\ITDATE",
                                       "Tue Mar  4 10:00:00 2025"));
    LONG changed = 0;
    ASSERT_EQ(m_q->IsFlowSheetChanged(&changed), S_OK);
    EXPECT_EQ(changed, 1);
    State after{T, P, -1.0, -1.0};
    ASSERT_EQ(Flash("MIXED", after, 0.0, 2), S_OK);
    EXPECT_GT(std::fabs(after.H - before.H), 1e-3 * std::fabs(before.H));
    EXPECT_GT(after.V, before.V);  // propane flashes off at the stream's conditions
}

}  // namespace
}  // namespace calctest

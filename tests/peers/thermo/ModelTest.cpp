// The cubic models add no error of their own: the family constants are the closed-form roots of
// the critical conditions, and a pure component's saturation pressure and enthalpy departures
// equal an independent long-double evaluation of the same equation of state.
#include <gtest/gtest.h>

#include <cmath>

#include "ThermoTestSupport.h"

namespace thermo {
namespace {

using testing::Components;
using testing::MakeTestModel;
using LD = long double;

TEST(ExactModel, FamilyConstantsAreTheClosedFormCriticalRoots) {
    // Soave-Redlich-Kwong: Omega_b = (2^(1/3) - 1) / 3, Omega_a = 1 / (9 (2^(1/3) - 1)).
    const LD c2 = std::cbrt(2.0L);
    CubicFamily srk = SoaveRedlichKwongFamily();
    EXPECT_NEAR(srk.omegaB, double((c2 - 1) / 3), 1e-17);
    EXPECT_NEAR(srk.omegaA, double(1 / (9 * (c2 - 1))), 1e-16);
    // Peng-Robinson: eta_c = 1 / (1 + (4 - sqrt 8)^(1/3) + (4 + sqrt 8)^(1/3)) = b/Vc,
    // Omega_b = eta_c / (3 + eta_c), Zc = (1 - Omega_b) / 3, Omega_a = 3 Zc^2 + 3 Omega_b^2 + 2 Omega_b.
    const LD s8 = std::sqrt(8.0L);
    const LD eta = 1 / (1 + std::cbrt(4 - s8) + std::cbrt(4 + s8));
    const LD ob = eta / (3 + eta), zc = (1 - ob) / 3;
    CubicFamily pr = PengRobinsonFamily();
    EXPECT_NEAR(pr.omegaB, double(ob), 1e-17);
    EXPECT_NEAR(pr.omegaA, double(3 * zc * zc + 3 * ob * ob + 2 * ob), 1e-16);
}

// Pure-component cubic in long double: Z roots, ln phi and the enthalpy departure.
struct PureCubic {
    LD d1, d2, a, b, dadt, T;
    LD Z(LD P, bool liquid) const {
        const LD A = a * P / (R * R * T * T), B = b * P / (R * T), u = d1 + d2, w = d1 * d2;
        const LD c2 = (u - 1) * B - 1, c1 = A + w * B * B - u * B - u * B * B,
                 c0 = -(A * B + w * B * B + w * B * B * B);
        LD z = liquid ? B * 1.0001L : 1.0L;  // Newton from either side of the three roots
        for (int i = 0; i < 200; ++i) {
            LD f = ((z + c2) * z + c1) * z + c0, d = (3 * z + 2 * c2) * z + c1;
            LD step = f / d;
            z -= step;
            if (liquid && z <= B) z = B * (1 + 1e-6L);
            if (std::fabs(step) < 1e-19L * z) break;
        }
        return z;
    }
    LD LnPhi(LD P, LD z) const {
        const LD A = a * P / (R * R * T * T), B = b * P / (R * T);
        return z - 1 - std::log(z - B) - A / (B * (d1 - d2)) * std::log((z + d1 * B) / (z + d2 * B));
    }
    LD HDep(LD P, LD z) const {
        const LD B = b * P / (R * T);
        return R * T * (z - 1) + (T * dadt - a) / (b * (d1 - d2)) * std::log((z + d1 * B) / (z + d2 * B));
    }
    static constexpr LD R = 8314.462618L;
};

TEST(ExactModel, PureSaturationEqualsAnExactEvaluation) {
    const LD c2 = std::cbrt(2.0L), s8 = std::sqrt(8.0L);
    const LD eta = 1 / (1 + std::cbrt(4 - s8) + std::cbrt(4 + s8));
    const LD prB = eta / (3 + eta), prZ = (1 - prB) / 3;
    struct Family {
        ModelKind kind;
        LD d1, d2, omegaA, omegaB;
    } families[] = {
        {ModelKind::PengRobinson, 1 + std::sqrt(2.0L), 1 - std::sqrt(2.0L),
         3 * prZ * prZ + 3 * prB * prB + 2 * prB, prB},
        {ModelKind::SoaveRedlichKwong, 1, 0, 1 / (9 * (c2 - 1)), (c2 - 1) / 3},
    };
    for (const Family& f : families) {
        for (const char* name : {"PROPANE", "N-HEXANE", "WATER"}) {
            const Component c = Components({name})[0];
            Model model = MakeTestModel(f.kind, {name});
            const LD w = c.omega;
            const LD m = f.kind == ModelKind::PengRobinson ? 0.37464L + 1.54226L * w - 0.26992L * w * w
                                                           : 0.480L + 1.574L * w - 0.176L * w * w;
            for (double tr : {0.5, 0.7, 0.9, 0.97}) {
                const double T = tr * c.tc;
                const LD sq = std::sqrt(LD(T) / c.tc), s = 1 + m * (1 - sq);
                const LD ac = f.omegaA * PureCubic::R * PureCubic::R * c.tc * c.tc / c.pc;
                PureCubic pc{f.d1,
                             f.d2,
                             ac * s * s,
                             f.omegaB * PureCubic::R * c.tc / c.pc,
                             ac * 2 * s * (-m * sq / (2 * LD(T))),
                             LD(T)};
                // Newton on ln P: d(ln phiL - ln phiV)/d ln P = ZL - ZV
                auto sat = FlashTVF(model, {1.0}, T, 0.0);
                ASSERT_TRUE(sat.ok()) << name << " Tr " << tr << ": " << sat.message();
                LD lnP = std::log(LD(sat->P));
                for (int it = 0; it < 50; ++it) {
                    LD P = std::exp(lnP), zl = pc.Z(P, true), zv = pc.Z(P, false);
                    LD g = pc.LnPhi(P, zl) - pc.LnPhi(P, zv);
                    lnP -= g / (zl - zv);
                    if (std::fabs(g) < 1e-18L) break;
                }
                const LD P = std::exp(lnP);
                const std::string label =
                    std::string(ModelKindName(f.kind)) + " " + name + " Tr " + std::to_string(tr);
                EXPECT_NEAR(sat->P / double(P) - 1.0, 0.0, 1e-11) << label;
                // equal fugacities at the engine's own answer
                double lpl = 0, lpv = 0, x = 1.0;
                PhaseEval el = model.Evaluate(sat->T, sat->P, &x, Root::Liquid, &lpl, true);
                PhaseEval ev = model.Evaluate(sat->T, sat->P, &x, Root::Vapour, &lpv, true);
                EXPECT_NEAR(lpl - lpv, 0.0, 1e-12) << label;
                // enthalpy departures of both phases
                EXPECT_NEAR(el.hDeparture / double(pc.HDep(P, pc.Z(P, true))) - 1.0, 0.0, 1e-9) << label;
                EXPECT_NEAR(ev.hDeparture / double(pc.HDep(P, pc.Z(P, false))) - 1.0, 0.0, 1e-9) << label;
            }
        }
    }
}

TEST(ExactModel, HeatCapacityIsTheTemperatureDerivativeOfTheEnthalpy) {
    // a heat-integration client takes CP = dH/dT from the curve: the reported Cp must be the
    // model's own derivative (checked against a five-point difference, error of order h^4)
    struct Case {
        ModelKind model;
        std::vector<std::string> names;
        std::vector<double> x;
        double T, P;
    } cases[] = {
        {ModelKind::PengRobinson, {"WATER"}, {1.0}, 308.15, kAtmosphere},
        {ModelKind::SoaveRedlichKwong, {"WATER"}, {1.0}, 308.15, kAtmosphere},
        {ModelKind::PengRobinson, {"BENZENE", "TOLUENE"}, {0.4, 0.6}, 350.0, kAtmosphere},
        {ModelKind::PengRobinson, {"METHANE", "ETHANE", "PROPANE"}, {0.5, 0.3, 0.2}, 250.0, 3.0e6},
        {ModelKind::SoaveRedlichKwong, {"METHANE", "N-HEXANE"}, {0.2, 0.8}, 400.0, 5.0e6},
        {ModelKind::Ideal, {"WATER", "METHANOL"}, {0.5, 0.5}, 330.0, kAtmosphere},
    };
    for (const Case& c : cases) {
        Model model = MakeTestModel(c.model, c.names);
        for (Root root : {Root::Liquid, Root::Vapour}) {
            const double h = 1e-4 * c.T;
            auto H = [&](double t) { return PhaseEnthalpy(model, t, c.P, c.x.data(), root); };
            const double slope =
                (8.0 * (H(c.T + h) - H(c.T - h)) - (H(c.T + 2 * h) - H(c.T - 2 * h))) / (12.0 * h);
            const double cp = PhaseCp(model, c.T, c.P, c.x.data(), root);
            EXPECT_NEAR(cp / slope - 1.0, 0.0, 1e-8) << ModelKindName(c.model) << " " << c.names[0]
                                                     << (root == Root::Liquid ? " liquid" : " vapour");
        }
        // the property routines report the same
        auto props = LiquidProperties(model, c.T, c.P, c.x);
        EXPECT_DOUBLE_EQ(props.heatCapacity, PhaseCp(model, c.T, c.P, c.x.data(), Root::Liquid));
    }
}

TEST(ExactModel, AGasAtVeryLowPressureHasNoLiquidRoot) {
    // Methane at 300 and 400 K is far above its critical point: down to the lowest pressure a state
    // may have the cubic has the one root of a nearly ideal gas, Z = 1 + (b - a/RT) P/RT, and asking
    // for the liquid root must give that gas, never a small spurious root of the cubic's rounding
    // (Z of order 1e-3 at 0.1 Pa, which would be a liquid a million times too dense)
    for (ModelKind kind : {ModelKind::PengRobinson, ModelKind::SoaveRedlichKwong}) {
        Model model = MakeTestModel(kind, {"METHANE"});
        const double x = 1.0;
        for (double T : {300.0, 400.0})
            for (double P : {0.01, 0.03, 0.1, 0.3, 1.0, 10.0}) {
                PhaseEval l = model.Evaluate(T, P, &x, Root::Liquid, nullptr, false);
                EXPECT_NEAR(l.Z, 1.0, 1e-6) << int(kind) << " T " << T << " P " << P;
                EXPECT_FALSE(l.liquidLike) << int(kind) << " T " << T << " P " << P;
            }
    }
}

}  // namespace
}  // namespace thermo

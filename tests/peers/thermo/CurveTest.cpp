#include <gtest/gtest.h>

#include <cmath>

#include "ThermoTestSupport.h"

namespace thermo {
namespace {

using testing::MakeTestModel;

CurveRequest Request(double t1, double t2, double p1, double p2, int points) {
    CurveRequest rq;
    rq.z = {0.5, 0.5};
    rq.first.temperature = t1;
    rq.first.pressure = p1;
    rq.last.temperature = t2;
    rq.last.pressure = p2;
    rq.points = points;
    return rq;
}

TEST(Curve, HeatingAndCoolingCurvesGainTheirBubbleAndDewPoints) {
    Model model = MakeTestModel(ModelKind::PengRobinson, {"BENZENE", "TOLUENE"});
    auto bubble = FlashPVF(model, {0.5, 0.5}, kAtmosphere, 0.0);
    auto dew = FlashPVF(model, {0.5, 0.5}, kAtmosphere, 1.0);
    ASSERT_TRUE(bubble.ok() && dew.ok());
    for (bool heating : {true, false}) {
        auto curve = ComputeCurve(model, heating ? Request(300, 420, kAtmosphere, kAtmosphere, 10)
                                                 : Request(420, 300, kAtmosphere, kAtmosphere, 10));
        ASSERT_TRUE(curve.ok()) << curve.message();
        ASSERT_EQ(curve->points.size(), 12u);
        int boundaries = 0;
        for (size_t k = 0; k < curve->points.size(); ++k) {
            const CurvePoint& p = curve->points[k];
            EXPECT_EQ(p.P, kAtmosphere);
            if (p.phaseBoundary) {
                ++boundaries;
                const FlashState& ref = p.vapourFraction == 0.0 ? *bubble : *dew;
                EXPECT_NEAR(p.T, ref.T, 1e-6);
                EXPECT_NEAR(p.enthalpy, ref.enthalpy, 1e-6 * std::fabs(ref.enthalpy));
            }
            if (k == 0) continue;
            const CurvePoint& q = curve->points[k - 1];
            if (heating) {
                EXPECT_GT(p.T, q.T);
                EXPECT_GT(p.enthalpy, q.enthalpy);
                EXPECT_GE(p.vapourFraction, q.vapourFraction);
            } else {
                EXPECT_LT(p.T, q.T);
                EXPECT_LT(p.enthalpy, q.enthalpy);
            }
        }
        EXPECT_EQ(boundaries, 2);
    }
}

TEST(Curve, PressureVariesLinearlyAndEndsMayBeVapourFractions) {
    Model model = MakeTestModel(ModelKind::SoaveRedlichKwong, {"PROPANE", "N-BUTANE"});
    CurveRequest rq = Request(0, 0, 1.5e6, 1.0e6, 15);
    rq.first.byVapourFraction = true;
    rq.first.vapourFraction = 0.0;
    rq.last.byVapourFraction = true;
    rq.last.vapourFraction = 1.0;
    auto curve = ComputeCurve(model, rq);
    ASSERT_TRUE(curve.ok()) << curve.message();
    ASSERT_EQ(curve->points.size(), 15u);  // the ends are the bubble and the dew point: nothing to add
    const CurvePoint& first = curve->points.front();
    const CurvePoint& last = curve->points.back();
    EXPECT_EQ(first.vapourFraction, 0.0);
    EXPECT_EQ(last.vapourFraction, 1.0);
    EXPECT_NEAR(first.T, FlashPVF(model, {0.5, 0.5}, 1.5e6, 0.0)->T, 1e-9);
    EXPECT_NEAR(last.T, FlashPVF(model, {0.5, 0.5}, 1.0e6, 1.0)->T, 1e-9);
    for (const CurvePoint& p : curve->points) {
        double s = (p.T - first.T) / (last.T - first.T);
        EXPECT_NEAR(p.P, 1.5e6 + s * (1.0e6 - 1.5e6), 1e-6);
        EXPECT_GE(p.vapourFraction, 0.0);
        EXPECT_LE(p.vapourFraction, 1.0);
    }
    // points with a changing pressure still meet the bubble point of their own pressure
    CurveRequest across = Request(300, 380, 2.0e6, 1.0e6, 9);
    auto c2 = ComputeCurve(model, across);
    ASSERT_TRUE(c2.ok()) << c2.message();
    int found = 0;
    for (const CurvePoint& p : c2->points)
        if (p.phaseBoundary) {
            ++found;
            auto sat = FlashPVF(model, {0.5, 0.5}, p.P, p.vapourFraction);
            ASSERT_TRUE(sat.ok());
            EXPECT_NEAR(p.T, sat->T, 1e-4);
            EXPECT_NEAR(p.P, 2.0e6 + (p.T - 300) / 80 * (1.0e6 - 2.0e6), 1e-6 * p.P);
        }
    EXPECT_EQ(found, 2);
}

TEST(Curve, PropertySelectorsChooseValuesPerPoint) {
    Model model = MakeTestModel(ModelKind::PengRobinson, {"BENZENE", "TOLUENE"});
    CurveRequest rq = Request(300, 420, kAtmosphere, kAtmosphere, 3);  // liquid, two-phase, vapour
    rq.selectors = {3, 0, 1, 2, 7};  // density V+L, -, conductivity V, heat capacity L, surface tension
    EXPECT_EQ(PropertyCount(rq.selectors), 5);
    EXPECT_EQ(PropertyCount({1, 2, 3, 4, 0}), 4);
    EXPECT_EQ(PropertyCount({0, 0, 0, 0, 0}), 0);
    auto curve = ComputeCurve(model, rq);
    ASSERT_TRUE(curve.ok()) << curve.message();
    ASSERT_EQ(curve->propertyCount, 5);
    for (const CurvePoint& p : curve->points) {
        ASSERT_EQ(p.properties.size(), 5u);
        auto state = FlashTP(model, {0.5, 0.5}, p.T, p.P);
        ASSERT_TRUE(state.ok());
        bool vapour = p.vapourFraction > 0, liquid = p.vapourFraction < 1;
        if (vapour) {
            PhaseProperties v = VapourProperties(model, p.T, p.P, state->y);
            EXPECT_DOUBLE_EQ(p.properties[0], v.density);
            EXPECT_DOUBLE_EQ(p.properties[2], v.thermalConductivity);
        } else {
            EXPECT_EQ(p.properties[0], kMissingValue);
            EXPECT_EQ(p.properties[2], kMissingValue);
        }
        if (liquid) {
            PhaseProperties l = LiquidProperties(model, p.T, p.P, state->x);
            EXPECT_DOUBLE_EQ(p.properties[1], l.density);
            EXPECT_DOUBLE_EQ(p.properties[3], l.heatCapacity);
            EXPECT_DOUBLE_EQ(p.properties[4], l.surfaceTension);
        } else {
            for (int k : {1, 3, 4}) EXPECT_EQ(p.properties[k], kMissingValue);
        }
    }
}

TEST(Curve, FailuresTellTheEndsFromThePoints) {
    Model model = MakeTestModel(ModelKind::PengRobinson, {"METHANE", "ETHANE"});
    CurveRequest rq = Request(200, 300, 2.0e7, 2.0e7, 5);
    rq.first.byVapourFraction = true;  // no bubble point above the critical pressure
    auto curve = ComputeCurve(model, rq);
    ASSERT_FALSE(curve.ok());
    EXPECT_EQ(curve.error().stage, kCurveSaturationFailed);
    EXPECT_NE(curve.message().find("first end"), std::string::npos) << curve.message();
    CurveRequest bad = Request(200, 300, 1e6, 1e6, 0);
    EXPECT_EQ(ComputeCurve(model, bad).status(), Status::InvalidInput);
    bad = Request(-1, 300, 1e6, 1e6, 5);
    EXPECT_EQ(ComputeCurve(model, bad).status(), Status::InvalidInput);
}

}  // namespace
}  // namespace thermo

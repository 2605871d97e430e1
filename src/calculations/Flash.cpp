#include "calculations/Flash.h"

#include <cmath>

#include "calculations/StreamInfo.h"

namespace queryostrel::calculations {
namespace {

// Where each code takes its inputs from and puts its outputs.
enum Slot { T, P, V, H, Q, None };
struct CodeSlots {
    Slot in1, in2, in3, out1, out2;
};
constexpr CodeSlots kCodes[] = {
    {P, Q, H, T, V},  // 1
    {T, P, None, V, H},  // 2
    {P, V, None, T, H},  // 3
    {T, Q, H, V, P},  // 4
    {T, V, None, P, H},  // 5
};

double* SlotOf(FlashValues& v, double& duty, Slot s) {
    switch (s) {
    case T: return &v.temperature;
    case P: return &v.pressure;
    case V: return &v.vaporFraction;
    case H: return &v.enthalpy;
    case Q: return &duty;
    case None: break;
    }
    return nullptr;
}

bool IsEngineOrLibraryFailure(int32_t code) {
    return code == kPropertyEngineFailed || code == kPropertyCalculationFailed ||
           code == kPropertyEngineStatusMinus2;
}

// The side check: only a side given by temperature (code 2) is examined; at a phase boundary it
// is switched to its vapour fraction (code 3) unless that moves its temperature by more than 0.1 K.
void CheckSide(PropertyCalculator& calc, FlashSide& side, double v0, double t0, int32_t& changed) {
    if (side.code != 2) return;
    FlashValues state{side.temperature, side.pressure, side.vaporFraction, side.enthalpy};
    if (IsEngineOrLibraryFailure(FlashWrpper(calc, state, 0.0, 2))) return;
    side.vaporFraction = state.vaporFraction;
    side.enthalpy = state.enthalpy;
    const double v = side.vaporFraction;
    const bool boundary =
        (v0 == 0.0 && v > 0.0) || (v0 == 1.0 && v < 1.0) || (v == 0.0 && v0 > 0.0) || (v == 1.0 && v0 < 1.0);
    if (!boundary || !(std::fabs(v0 - v) > 1e-4)) return;
    // The state the flash at T and P gave, should the switch not come about.
    const FlashSide unswitched = side;
    side.code = 3;
    changed = 1;
    side.vaporFraction = v0;
    state = FlashValues{side.temperature, side.pressure, side.vaporFraction, side.enthalpy};
    if (IsEngineOrLibraryFailure(FlashWrpper(calc, state, 0.0, 3))) {
        // No switch: the side stays as given by temperature, with the values of that flash, and
        // is not reported changed.
        side = unswitched;
        changed = 0;
        return;
    }
    side.temperature = state.temperature;
    side.enthalpy = state.enthalpy;
    if (std::fabs(t0 - side.temperature) > 0.1) {
        side.code = 2;
        side.temperature = t0;
        changed = 0;
    }
}

}  // namespace

int32_t FlashWrpper(PropertyCalculator& calc, FlashValues& v, double duty, int32_t code) {
    SetFlags(calc);
    int32_t one = 1;
    int32_t status = 0;
    if (const int32_t guard = calc.EngineGuard(); guard != 0) return guard;
    if (code < 1 || code > 5) {
        LogMessage(calc.Context().logOwner, 0, "Invalid Flash code");
        return kPropertyFailed;
    }
    const CodeSlots& slots = kCodes[code - 1];
    double q = duty;
    double in1 = *SlotOf(v, q, slots.in1), in2 = *SlotOf(v, q, slots.in2);
    double in3 = slots.in3 == None ? 0.0 : *SlotOf(v, q, slots.in3);
    // The outputs start as NaN, which no answer is: an output still NaN was not written.
    double out1 = std::nan(""), out2 = std::nan("");
    calc.BoundLimits();
    auto entry = calc.Entries().HCALCULATE;
    if (!entry) {
        LogMessage(calc.Context().logOwner, 0, "Calvarn routines not available for calculations");
        return kPropertyCalculationFailed;
    }
    int32_t count = calc.m_componentCount;
    int32_t flashCode = code;
    std::vector<double> flows = calc.m_moleFlows;
    if (flows.empty()) flows.resize(1);
    entry(&count, flows.data(), &calc.m_flags[0], &calc.m_flags[1], &calc.m_flags[2], &flashCode,
          &calc.m_phaseCount, &calc.m_phase, calc.m_optionHandle.data(), &in1, &in2, &out1, &out2, &in3, &one,
          &calc.m_iterationLimit, &calc.m_tolerance, &status);
    if (status < 0) {
        LogMessage(calc.Context().logOwner, 0,
                   "Error while performing FLASH calculations in FlashWrpper routine");
        return kPropertyCalculationFailed;
    }
    if (std::isnan(out1) || std::isnan(out2)) {
        LogMessage(calc.Context().logOwner, 0,
                   "The property library answered the flash with code %d without its results", code);
        return kPropertyCalculationFailed;
    }
    *SlotOf(v, q, slots.out1) = out1;
    *SlotOf(v, q, slots.out2) = out2;
    return 0;
}

int32_t FlashStream(PropertyCalculator& calc, const std::string& stream, FlashValues& v, double duty,
                    int32_t code) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        const int32_t started = calc.InitOpint();
        if (started == -1) return kPropertyEngineFailed;
        if (started == -2) return kPropertyEngineStatusMinus2;
        if (!GetStreamInfo(calc, stream, kNoTotals)) return kPropertyFailed;  // a flash takes no totals
        ApplyPropertyOptions(calc, OverrideOf(calc), stream, true);
        SetValidPhases(calc, OverrideOf(calc), stream, true);
        FlashValues work = v;
        const int32_t result = FlashWrpper(calc, work, duty, code);
        if (result == 0) v = work;
        return InterfaceResult(
            result, {kPropertyEngineFailed, kPropertyCalculationFailed, kPropertyEngineStatusMinus2});
    });
}

int32_t FlashWithMoleFrac(PropertyCalculator& calc, const std::vector<double>& moleFractions, FlashValues& v,
                          double duty, int32_t code) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        if (!TakeComponentCount(calc, moleFractions.size(), "fractions")) return kPropertyFailed;
        for (size_t i = 0; i < moleFractions.size(); ++i) calc.m_moleFlows[i] = moleFractions[i];
        // The engine runs before the options are handed to it: an engine not yet started cannot
        // take them, and the flash would go on with the global options.
        if (const int32_t guard = calc.EngineGuard(); guard != 0)
            return InterfaceResult(guard, {kPropertyEngineFailed, kPropertyEngineStatusMinus2});
        ApplyPropertyOptions(calc, OverrideOf(calc), "", false);
        SetValidPhases(calc, OverrideOf(calc), "", false);
        FlashValues work = v;
        const int32_t result = FlashWrpper(calc, work, duty, code);
        if (result == 0) v = work;
        return InterfaceResult(
            result, {kPropertyEngineFailed, kPropertyCalculationFailed, kPropertyEngineStatusMinus2});
    });
}

bool GetMoleVfrac(const NodeTree& tree, const std::string& stream, double& value) {
    NodeRef node = tree.FindNode("Data\\Streams\\" + stream);
    if (!node) return false;
    NodeRef vfrac = tree.FindNode("Output\\STR_MAIN\\VFRAC\\MIXED", node.Get());
    if (!vfrac) return false;
    value = tree.NodeDoubleValue(vfrac.Get());
    return true;
}

int32_t CheckStreamFlashCodes(PropertyCalculator& calc, const std::string& supplyStream, FlashSide& supply,
                              FlashSide& target, bool checkTarget, int32_t& changed) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        const double v0s = supply.vaporFraction, v0t = target.vaporFraction;
        const int32_t started = calc.InitOpint();
        if (started == -1) return kPropertyEngineFailed;
        if (started == -2) return kPropertyEngineStatusMinus2;
        if (!GetStreamInfo(calc, supplyStream, kNoTotals)) return kPropertyOk;
        ApplyPropertyOptions(calc, OverrideOf(calc), supplyStream, true);
        SetValidPhases(calc, OverrideOf(calc), supplyStream, true);
        const double t0s = supply.temperature, t0t = target.temperature;
        // Each side answers for its own switch: a target side that is switched back does not hide a
        // switched supply side.
        int32_t supplyChanged = 0, targetChanged = 0;
        CheckSide(calc, supply, v0s, t0s, supplyChanged);
        if (checkTarget) CheckSide(calc, target, v0t, t0t, targetChanged);
        changed = (supplyChanged || targetChanged) ? 1 : 0;
        return kPropertyOk;
    });
}

}  // namespace queryostrel::calculations

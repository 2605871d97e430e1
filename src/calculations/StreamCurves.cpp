#include "calculations/StreamCurves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "calculations/StageData.h"
#include "calculations/StreamInfo.h"

namespace queryostrel::calculations {
namespace {

// The buffers of one curve call: the library writes at most the asked points plus the margin. The
// point arrays start as NaN, which no state is: a point the library counts but leaves NaN was not
// written.
struct CurveBuffers {
    explicit CurveBuffers(int32_t asked, int32_t propertyCount)
        : room(asked + kCurvePointMargin),
          t(static_cast<size_t>(room), std::nan("")),
          p(t.size(), std::nan("")),
          v(t.size(), std::nan("")),
          h(t.size(), std::nan("")),
          properties(propertyCount > 0 ? t.size() * static_cast<size_t>(propertyCount) : 1, MISSING_VALUE) {}
    int32_t room;
    std::vector<double> t, p, v, h, properties;
};

// The status CallCurve gives a library answer that reports success and delivers nothing.
constexpr int32_t kEmptyAnswer = -3;

// What the three workers share around FLCURVE.
struct CurveCall {
    const CurveRequest& request;
    std::array<int32_t, 5> selectors{};
    int32_t propertyCount = 0;
    int32_t points = 0;  // asked, then returned
};

bool CheckRequest(const PropertyCalculator& calc, const CurveRequest& r) {
    if (r.points < 1 || r.points > kMaxCurvePoints) {
        LogMessage(calc.Context().logOwner, 0, "Number of curve points %d is not between 1 and %d", r.points,
                   kMaxCurvePoints);
        return false;
    }
    if (r.selectors.size() < 5) {
        LogMessage(calc.Context().logOwner, 0, "Property selection holds %d entries; five are needed",
                   static_cast<int>(r.selectors.size()));
        return false;
    }
    // The library knows the first four selectors from 0 to 3 and takes any fifth but a negative one
    // as asking for the surface tension; another value would silently ask for nothing.
    for (size_t i = 0; i < 5; ++i) {
        const int32_t s = r.selectors[i];
        if (i < 4 ? (s < 0 || s > 3) : s < 0) {
            LogMessage(calc.Context().logOwner, 0,
                       i < 4 ? "Property selector %d is %d; the property library takes 0 to 3"
                             : "Property selector %d is %d; the property library takes 0 or more",
                       static_cast<int>(i + 1), s);
            return false;
        }
    }
    return true;
}

// FLCURVE on the calculator's composition; returns the library status (0 or more: done).
// The warning for a missing entry is logged and -103 returned through missing.
int32_t CallCurve(PropertyCalculator& calc, CurveCall& call, CurveBuffers& buffers, bool& missing) {
    missing = false;
    auto entry = calc.Entries().FLCURVE;
    if (!entry) {
        LogMessage(calc.Context().logOwner, 0, "Calvarn routines not available for calculations");
        missing = true;
        return 0;
    }
    const CurveRequest& r = call.request;
    int32_t count = calc.m_componentCount;
    double t1 = r.t1, t2 = r.t2, p1 = r.p1, p2 = r.p2;
    int32_t low = r.lowEndFlag != 0 ? 1 : 0, high = r.highEndFlag != 0 ? 1 : 0;
    double vLow = r.lowEndVaporFraction, vHigh = r.highEndVaporFraction;
    call.points = r.points;
    int32_t status = 0;
    std::vector<double> flows = calc.m_moleFlows;
    if (flows.empty()) flows.resize(1);
    entry(&count, flows.data(), &calc.m_totalMassFlow, &calc.m_flags[0], &calc.m_flags[1], &calc.m_flags[2],
          &calc.m_phaseCount, &calc.m_phase, calc.m_optionHandle.data(), &t1, &t2, &p1, &p2, &low, &vLow,
          &high, &vHigh, &call.points, &calc.m_iterationLimit, &calc.m_tolerance, buffers.t.data(),
          buffers.p.data(), buffers.v.data(), buffers.h.data(), call.selectors.data(), &call.propertyCount,
          buffers.properties.data(), &status);
    // The library never gets more room than the buffers have: a count beyond it is not believed.
    if (call.points < 0 || call.points > buffers.room) {
        call.points = 0;
        if (status >= 0) status = -1;
    }
    // A success without a single point delivers nothing: a failure of its own, with its own warning
    // (the status -3 has none of the library's messages).
    if (status >= 0 && call.points == 0) {
        LogMessage(calc.Context().logOwner, 0, "The property library answered the curve without any point");
        status = kEmptyAnswer;
    }
    if (status >= 0) {
        const auto n = static_cast<size_t>(call.points);
        auto unwritten = [n](const std::vector<double>& values) {
            return std::any_of(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n),
                               [](double x) { return std::isnan(x); });
        };
        if (unwritten(buffers.t) || unwritten(buffers.p) || unwritten(buffers.v) || unwritten(buffers.h)) {
            LogMessage(calc.Context().logOwner, 0,
                       "The property library answered the curve of %d points without all of their states",
                       call.points);
            status = kEmptyAnswer;
        }
    }
    return status;
}

void PrepareFlags(PropertyCalculator& calc) {
    SetFlags(calc);
    calc.BoundLimits();
}

// The shared frame of the three methods around their worker.
template <class Worker>
int32_t RunCurve(PropertyCalculator& calc, const CurveRequest& request, CurveResult& out, Worker&& worker) {
    if (!CheckRequest(calc, request)) return kPropertyFailed;
    CurveCall call{request};
    std::copy_n(request.selectors.begin(), 5, call.selectors.begin());
    call.propertyCount = PropertyCount(call.selectors);
    CurveBuffers buffers(request.points, call.propertyCount);
    const int32_t code = worker(call, buffers);
    if (code != 0)
        return InterfaceResult(
            code, {kPropertyEngineFailed, kPropertyCalculationFailed, kPropertyEngineStatusMinus2});
    const auto n = static_cast<size_t>(call.points);
    out.temperature.assign(buffers.t.begin(), buffers.t.begin() + n);
    out.pressure.assign(buffers.p.begin(), buffers.p.begin() + n);
    out.vaporFraction.assign(buffers.v.begin(), buffers.v.begin() + n);
    out.enthalpy.assign(buffers.h.begin(), buffers.h.begin() + n);
    out.propertyCount = call.propertyCount;
    out.properties.assign(buffers.properties.begin(),
                          buffers.properties.begin() + n * static_cast<size_t>(call.propertyCount));
    return kPropertyOk;
}

}  // namespace

int32_t PropertyCount(const std::array<int32_t, 5>& selectors) {
    int32_t count = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (selectors[i] == 1 || selectors[i] == 2)
            count += 1;
        else if (selectors[i] == 3)
            count += 2;
    }
    if (selectors[4] != 0) count += 1;
    return count;
}

int32_t ComputeStreamProp(PropertyCalculator& calc, const std::string& stream, const CurveRequest& request,
                          CurveResult& out) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        return RunCurve(calc, request, out, [&](CurveCall& call, CurveBuffers& buffers) -> int32_t {
            if (const int32_t guard = calc.EngineGuard(); guard != 0) return guard;
            if (!GetStreamInfo(calc, stream, kTotalMassFlow)) {
                LogMessage(calc.Context().logOwner, 0,
                           "Could not extract information from stream %s for property calculations",
                           stream.c_str());
                return kPropertyIncompleteData;
            }
            PrepareFlags(calc);
            if (ApplyPropertyOptions(calc, OverrideOf(calc), stream, true) == -2)
                return kPropertyIncompleteData;
            SetValidPhases(calc, OverrideOf(calc), stream, true);
            bool missing = false;
            const int32_t status = CallCurve(calc, call, buffers, missing);
            if (missing) return kPropertyIncompleteData;
            if (status >= 0) return 0;
            if (status == -1)
                LogMessage(calc.Context().logOwner, 0,
                           "Error while performing FLASH calculations for stream %s", stream.c_str());
            else if (status == -2)
                LogMessage(calc.Context().logOwner, 0, "Error while determining Bubble/Dew point in %s",
                           stream.c_str());
            return kPropertyCalculationFailed;
        });
    });
}

int32_t ComputePropWithMoleFlow(PropertyCalculator& calc, const std::vector<double>& moleFlows,
                                const CurveRequest& request, CurveResult& out) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        if (!TakeComponentCount(calc, moleFlows.size(), "flows")) return kPropertyFailed;
        // The flows critical properties refuse: the library would take them as real flows or fail.
        if (!CheckMoleFlows(calc, moleFlows, "compute a curve with",
                            "the heating/cooling curve with mole flows cannot be computed"))
            return kPropertyFailed;
        return RunCurve(calc, request, out, [&](CurveCall& call, CurveBuffers& buffers) -> int32_t {
            if (const int32_t guard = calc.EngineGuard(); guard != 0) return guard;
            int32_t status = 0;
            if (!FetchParameter(calc, calvcore::kMolecularWeight, calc.m_parameters, status))
                return kPropertyIncompleteData;
            if (status < 0) {
                LogMessage(calc.Context().logOwner, 0,
                           "Error while calculating molecular weight.Cannot perform flash calculations");
                return kPropertyFailed;
            }
            calc.m_totalMoleFlow = 0;
            calc.m_totalMassFlow = 0;
            for (size_t i = 0; i < moleFlows.size(); ++i) {
                calc.m_moleFlows[i] = moleFlows[i];
                calc.m_totalMoleFlow += moleFlows[i];
                calc.m_totalMassFlow += calc.m_parameters[i] * moleFlows[i];
            }
            PrepareFlags(calc);
            if (ApplyPropertyOptions(calc, OverrideOf(calc), "", false) == -2) return kPropertyIncompleteData;
            calc.m_phaseCount = 2;
            calc.m_phase = 1;
            bool missing = false;
            status = CallCurve(calc, call, buffers, missing);
            if (missing) return kPropertyIncompleteData;
            if (status >= 0) return 0;
            if (status == -1)
                LogMessage(calc.Context().logOwner, 0,
                           "Error while performing Heating/Cooling curve calculations with mole flows!!");
            else if (status == -2)
                LogMessage(calc.Context().logOwner, 0,
                           "Error while determining Bubble/Dew point in calculations with mole flows");
            return kPropertyCalculationFailed;
        });
    });
}

int32_t ComputeStagedUnitProp(PropertyCalculator& calc, const StageSelection& s, ColumnNameLookup names,
                              const CurveRequest& request, double& massFlow, CurveResult& out) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        return RunCurve(calc, request, out, [&](CurveCall& call, CurveBuffers& buffers) -> int32_t {
            if (const int32_t guard = calc.EngineGuard(); guard != 0) return guard;
            if (!ReadStageComposition(calc, s, names)) {
                LogMessage(calc.Context().logOwner, 0,
                           "Could not extract information from staged unit %s for property calculations",
                           s.blockId.c_str());
                return kPropertyIncompleteData;
            }
            massFlow = calc.m_totalMassFlow;
            PrepareFlags(calc);
            if (ApplyPropertyOptions(calc, OverrideOf(calc), s.blockId, false) == -2)
                return kPropertyIncompleteData;
            SetValidPhases(calc, OverrideOf(calc), s.blockId, false);
            if (s.connectingStream > 0 || !s.pumparoundId.empty()) calc.m_phaseCount = 1;
            if (FirstLetterIs(s.phase, 'V'))
                calc.m_phase = 1;
            else if (FirstLetterIs(s.phase, 'L'))
                calc.m_phase = 2;
            bool missing = false;
            int32_t status = 0;
            try {
                status = CallCurve(calc, call, buffers, missing);
            } catch (int thrown) {
                status = thrown;
            } catch (...) {
                return kPropertyIncompleteData;
            }
            if (missing) return kPropertyIncompleteData;
            if (status >= 0) return 0;
            if (status == -1)
                LogMessage(calc.Context().logOwner, 0,
                           "Error while performing Heating/Cooling curve calculations in %s",
                           s.blockId.c_str());
            else if (status == -2)
                LogMessage(calc.Context().logOwner, 0,
                           "Error while determining Bubble/Dew point in calculations in %s",
                           s.blockId.c_str());
            return kPropertyCalculationFailed;
        });
    });
}

}  // namespace queryostrel::calculations

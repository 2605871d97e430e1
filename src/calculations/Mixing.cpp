#include "calculations/Mixing.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "calculations/StreamInfo.h"
#include "properties/EngineState.h"

namespace queryostrel::calculations {
namespace {

std::string Trimmed(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
    return s.substr(begin, end - begin);
}

// The worker's body; failures leave it as a thrown code.
void Mix(PropertyCalculator& calc, MixInput& in, MixResult& out) {
    const void* owner = calc.Context().logOwner;
    const size_t streams = in.ids.size();
    int32_t length = 0, integers = 0;
    PackStreamIds(in.ids, length, integers);
    calc.m_packedIdLength = length;
    calc.m_packedIdIntegers = integers;
    const size_t width = static_cast<size_t>(std::max(integers, 1));
    std::vector<int32_t> packed(streams * width, 0);

    SetFlags(calc);
    if (const int32_t guard = calc.EngineGuard(); guard != 0) throw guard;
    for (size_t i = 0; i < streams; ++i) {
        auto pack = calc.Entries().CS2INT;
        if (!pack) {
            LogMessage(owner, 0, "Calvarn routines not available for calculations");
            throw kPropertyIncompleteData;
        }
        std::string text = in.ids[i];
        text.resize(static_cast<size_t>(length), ' ');
        text.push_back('\0');
        int32_t characters = length, count = integers;
        pack(&characters, text.data(), length, &count, packed.data() + i * width);
    }
    calc.m_phaseCount = 2;
    calc.m_phase = 1;

    std::vector<double> molarFlow(streams, 0.0), molarEnthalpy(streams, 0.0);
    for (size_t i = 0; i < streams; ++i) {
        const std::string& id = in.ids[i];
        if (!GetStreamInfo(calc, id, kNoTotals)) {  // rescaled to the given flow: no totals
            LogMessage(owner, 0, "Could not extract information from stream %s for mixing", id.c_str());
            throw kPropertyIncompleteData;
        }
        SetFlags(calc);
        calc.BoundLimits();
        const size_t n = static_cast<size_t>(calc.m_componentCount);
        std::vector<double> mass(n);
        double sum = 0;
        for (size_t j = 0; j < n; ++j) {
            if (calc.m_parameters[j] == 0.0) {
                LogMessage(owner, 0, "Zero MW encountered for stream %s in MixStreams routine", id.c_str());
                throw kPropertyIncompleteData;
            }
            mass[j] = calc.m_parameters[j] * calc.m_moleFlows[j];
            sum += mass[j];
        }
        if (!(sum > 0)) {
            LogMessage(owner, 0, "Stream %s has no flow to mix", id.c_str());
            throw kPropertyIncompleteData;
        }
        // The composition as read gives the molar enthalpy; the flows are rescaled to the mass
        // flow the client gives.
        const std::vector<double> asRead = calc.m_moleFlows;
        std::vector<double> scaled(n);
        for (size_t j = 0; j < n; ++j) {
            scaled[j] = in.flow[i] * mass[j] / sum / calc.m_parameters[j];
            molarFlow[i] += scaled[j];
        }
        calc.m_moleFlows = in.flow[i] > 0 ? scaled : asRead;
        ApplyPropertyOptions(calc, OverrideOf(calc), "", false);

        auto flash = calc.Entries().HCALCULATE;
        if (!flash) {
            LogMessage(owner, 0, "Calvarn routines not available for calculations");
            throw kPropertyIncompleteData;
        }
        int32_t count = calc.m_componentCount, code = 2, one = 1, status = 0;
        // Outputs start as NaN, which no answer is: one still NaN was not written.
        double t = in.temperature[i], p = in.pressure[i], vOut = std::nan(""), hOut = std::nan(""), third = 0;
        flash(&count, calc.m_moleFlows.data(), &calc.m_flags[0], &calc.m_flags[1], &calc.m_flags[2], &code,
              &calc.m_phaseCount, &calc.m_phase, calc.m_optionHandle.data(), &t, &p, &vOut, &hOut, &third,
              &one, &calc.m_iterationLimit, &calc.m_tolerance, &status);
        if (status < 0) {
            LogMessage(owner, 0,
                       "Error while performing FLASH calculations for stream %s in MixStreams routine",
                       id.c_str());
            throw kPropertyIncompleteData;
        }
        if (std::isnan(hOut)) {
            LogMessage(owner, 0, "The property library answered the flash of stream %s without its enthalpy",
                       id.c_str());
            throw kPropertyIncompleteData;
        }
        molarEnthalpy[i] = hOut;

        auto fill = calc.Entries().FILLSTRINFO;
        if (!fill) {
            LogMessage(owner, 0, "Calvarn routines not available for calculations");
            throw kPropertyIncompleteData;
        }
        calc.m_moleFlows = scaled;
        int32_t width32 = integers;
        status = 0;
        fill(packed.data() + i * width, &width32, calc.m_moleFlows.data(), &t, &p, &hOut, &calc.m_flags[0],
             &calc.m_flags[1], &calc.m_flags[2], &calc.m_phaseCount, &calc.m_phase,
             calc.m_optionHandle.data(), &calc.m_iterationLimit, &calc.m_tolerance, &status);
        if (status < 0) {
            LogMessage(owner, 0,
                       "Error while performing FLASH calculations for stream %s in FILLSTRINFO routine",
                       id.c_str());
            throw kPropertyIncompleteData;
        }
    }

    // The mixture: the lowest pressure, the total mass flow, and the molar enthalpy of the mix
    // (the streams' molar enthalpies weighted with their mole flows).
    double pressure = MISSING_VALUE, flow = 0, moles = 0, enthalpy = 0;
    for (size_t i = 0; i < streams; ++i) {
        pressure = std::min(pressure, in.pressure[i]);
        flow += in.flow[i];
        moles += molarFlow[i];
        enthalpy += molarFlow[i] * molarEnthalpy[i];
    }
    if (!(flow > 0) || !(moles > 0)) {
        LogMessage(owner, 0, "The streams to mix carry no flow in MixStreams routine");
        throw kPropertyIncompleteData;
    }
    out.pressure = pressure;
    out.flow = flow;
    out.enthalpy = enthalpy / moles;
    out.averagesSet = true;

    calc.BoundLimits();
    auto mix = calc.Entries().MIXSTREAMS;
    if (!mix) {
        LogMessage(owner, 0, "Calvarn routines not available for calculations");
        throw kPropertyIncompleteData;
    }
    std::vector<double> fractions(static_cast<size_t>(std::max(calc.m_componentCount, 1)), std::nan(""));
    int32_t count = static_cast<int32_t>(streams), width32 = integers, status = 0;
    double h = out.enthalpy, p = out.pressure, v = std::nan(""), t = std::nan("");
    mix(&count, packed.data(), &width32, &h, &p, &v, &t, &calc.m_flags[0], &calc.m_flags[1], &calc.m_flags[2],
        &calc.m_phaseCount, &calc.m_phase, &calc.m_iterationLimit, &calc.m_tolerance, fractions.data(),
        &status);
    if (status < 0) {
        LogMessage(owner, 0, "Error while mixing the streams in MIXSTREAMS routine");
        throw kPropertyCalculationFailed;
    }
    fractions.resize(static_cast<size_t>(calc.m_componentCount));
    if (std::isnan(t) || std::isnan(v) ||
        std::any_of(fractions.begin(), fractions.end(), [](double x) { return std::isnan(x); })) {
        LogMessage(owner, 0, "The property library answered the mix without its results");
        throw kPropertyCalculationFailed;
    }
    out.temperature = t;
    out.vaporFraction = v;
    out.moleFractions = std::move(fractions);
    SetEngineState(kEngineStarted);
}

}  // namespace

void PackStreamIds(std::vector<std::string>& ids, int32_t& length, int32_t& integers) {
    size_t longest = 0;
    for (std::string& id : ids) {
        id = Trimmed(id);
        longest = std::max(longest, id.size());
    }
    length = static_cast<int32_t>((longest + 3) / 4 * 4);
    integers = length / 4;
}

int32_t MixWorker(PropertyCalculator& calc, MixInput& input, MixResult& out) {
    try {
        Mix(calc, input, out);
        return 0;
    } catch (int32_t code) {
        return code;
    } catch (...) {
        return kPropertyIncompleteData;
    }
}

int32_t MixStreams(PropertyCalculator& calc, MixInput& input, MixResult& out) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        const size_t n = input.ids.size();
        if (input.temperature.size() < n || input.pressure.size() < n || input.vaporFraction.size() < n ||
            input.flow.size() < n) {
            LogMessage(calc.Context().logOwner, 0,
                       "Stream temperatures, pressures, vapour fractions or flows are fewer than the %d "
                       "streams to mix",
                       static_cast<int>(n));
            return kPropertyFailed;
        }
        if (n == 0) {
            LogMessage(calc.Context().logOwner, 0, "No streams to mix");
            return kPropertyFailed;
        }
        input.temperature.resize(n);
        input.pressure.resize(n);
        input.vaporFraction.resize(n);
        input.flow.resize(n);
        const int32_t code = MixWorker(calc, input, out);
        return InterfaceResult(
            code, {kPropertyEngineFailed, kPropertyCalculationFailed, kPropertyEngineStatusMinus2});
    });
}

}  // namespace queryostrel::calculations

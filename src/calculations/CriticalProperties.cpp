#include "calculations/CriticalProperties.h"

#include <cmath>

#include "calculations/StageData.h"
#include "calculations/StreamInfo.h"

namespace queryostrel::calculations {
namespace {

enum class Source { Stream, StagedUnit, MoleFlows };

// The worker after the mixture is loaded: 0 or -103.
int32_t Average(PropertyCalculator& calc, Source source, const std::string& subject,
                const std::string& propertyName, double& value) {
    const void* owner = calc.Context().logOwner;
    const int32_t code = CriticalParameterCode(propertyName);
    if (code == 0) {
        LogMessage(owner, 0, "Critical property %s can not be found", propertyName.c_str());
        return kPropertyIncompleteData;
    }
    std::vector<double> values;
    int32_t status = 0;
    if (!FetchParameter(calc, code, values, status)) return kPropertyIncompleteData;
    if (status < 0) {
        if (source == Source::Stream)
            LogMessage(owner, 0, "Error while calculating critical property for stream %s", subject.c_str());
        else if (source == Source::StagedUnit)
            LogMessage(owner, 0, "Error while calculating critical property for column %s", subject.c_str());
        else
            LogMessage(owner, 0, "Error while calculating critical property %s with mole flow",
                       propertyName.c_str());
        return kPropertyIncompleteData;
    }
    if (calc.m_totalMoleFlow == 0.0 || IsMissingValue(calc.m_totalMoleFlow)) {
        LogMessage(owner, 0, "Zero total mole flow: critical property %s cannot be averaged",
                   propertyName.c_str());
        return kPropertyIncompleteData;
    }
    double sum = 0;
    for (size_t i = 0; i < values.size(); ++i) sum += calc.m_moleFlows[i] * values[i];
    value = sum / calc.m_totalMoleFlow;
    return 0;
}

int32_t Result(int32_t code) {
    return InterfaceResult(code, {kPropertyEngineFailed, kPropertyEngineStatusMinus2});
}

}  // namespace

int32_t CriticalParameterCode(const std::string& name) {
    if (name.find("PRES") != std::string::npos) return calvcore::kCriticalPressure;
    if (name.find("TEMP") != std::string::npos) return calvcore::kCriticalTemperature;
    if (name.find("VOL") != std::string::npos) return calvcore::kCriticalVolume;
    if (name.find("AVEMW") != std::string::npos) return calvcore::kMolecularWeight;
    return 0;
}

int32_t StreamCriticalProp(PropertyCalculator& calc, const std::string& stream,
                           const std::string& propertyName, double& value) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        if (const int32_t guard = calc.EngineGuard(); guard != 0) return Result(guard);
        if (!GetStreamInfo(calc, stream, kTotalMoleFlow)) {
            LogMessage(calc.Context().logOwner, 0,
                       "Could not extract information from stream %s for property calculations",
                       stream.c_str());
            return Result(kPropertyIncompleteData);
        }
        return Result(Average(calc, Source::Stream, stream, propertyName, value));
    });
}

int32_t StagedUnitCriticalProp(PropertyCalculator& calc, const StageSelection& selection,
                               ColumnNameLookup names, const std::string& propertyName, double& value) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        if (const int32_t guard = calc.EngineGuard(); guard != 0) return Result(guard);
        if (!ReadStageComposition(calc, selection, names)) {
            LogMessage(calc.Context().logOwner, 0, "Could not extract information from staged unit %s ",
                       selection.blockId.c_str());
            return Result(kPropertyIncompleteData);
        }
        return Result(Average(calc, Source::StagedUnit, selection.blockId, propertyName, value));
    });
}

int32_t CriticalPropWithMoleFlow(PropertyCalculator& calc, const std::vector<double>& moleFlows,
                                 const std::string& propertyName, double& value) {
    return WithoutExceptions(calc, [&]() -> int32_t {
        if (!TakeComponentCount(calc, moleFlows.size(), "flows")) return kPropertyFailed;
        // The flows a curve refuses are refused here too: an average over them means nothing.
        if (!CheckMoleFlows(calc, moleFlows, "average over",
                            "critical property " + propertyName + " cannot be averaged"))
            return kPropertyFailed;
        if (const int32_t guard = calc.EngineGuard(); guard != 0) return Result(guard);
        calc.m_totalMoleFlow = 0;
        for (size_t i = 0; i < moleFlows.size(); ++i) {
            calc.m_moleFlows[i] = moleFlows[i];
            calc.m_totalMoleFlow += moleFlows[i];
        }
        return Result(Average(calc, Source::MoleFlows, "", propertyName, value));
    });
}

}  // namespace queryostrel::calculations

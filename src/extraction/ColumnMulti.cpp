// MULTIFRAC and FLUXCOL blocks: several columns in one block, joined by connecting streams.
// Model-dependent names come from ColumnVariableName; the subobject names are the same for both.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "extraction/ColumnExtraction.h"
#include "extraction/ColumnSupport.h"
#include "extraction/ColumnVariables.h"
#include "simulator/Log.h"

namespace {

// Adds one to counts[n - 1] for the number n held by child i of Input\<listName>, for every
// curve child i of Subobjects\<curvesName>. Numbers outside 1..counts.size() are not counted.
void CountCurves(const NodeTree& tree, HNode* subobjects, HNode* input, const char* curvesName,
                 const char* listName, std::vector<int32_t>& counts) {
    NodeRef curves = FindBelow(tree, curvesName, subobjects);
    if (!curves) return;
    NodeRef list = FindBelow(tree, listName, input);
    if (!list) return;
    const int32_t curveCount = tree.NodeChildCount(curves.Get());
    for (int32_t i = 0; i < curveCount; ++i) {
        NodeRef entry = ColumnChildAt(tree, list.Get(), i);
        if (!entry) continue;
        const int32_t n = tree.NodeIntValue(entry.Get());
        if (n >= 1 && n <= static_cast<int32_t>(counts.size())) ++counts[static_cast<size_t>(n - 1)];
    }
}

int32_t ChildCountBelow(const NodeTree& tree, HNode* parent, const char* name) {
    NodeRef node = FindBelow(tree, name, parent);
    return node ? tree.NodeChildCount(node.Get()) : 0;
}

}  // namespace

bool ExtractMultiColumn(const BlockWalker& walker, const std::string& name, const std::string& type) {
    ExtractionContext& ctx = walker.ctx;
    const NodeTree& tree = ctx.tree;
    DataExtract& sink = ctx.sink;
    auto varName = [&](const char* key) { return ColumnVariableName(key, type); };

    const std::string fullName = KnownBlockFullName(tree, walker.facts, walker.blocks.Get(), name);
    NodeRef block = FindBlockNode(walker, name);
    if (!block) return false;

    NodeRef input = FindBelow(tree, "Input", block.Get());
    NodeRef output = input ? FindBelow(tree, "Output", block.Get()) : nullptr;
    NodeRef subobjects = output ? FindBelow(tree, "Subobjects", block.Get()) : nullptr;
    if (!subobjects) {
        tree.HighlightNode(nullptr);
        if (!input)
            LogMessage(ctx.logOwner, 0, "Could not find Input node under Data\\Blocks\\%s", name.c_str());
        else if (!output)
            LogMessage(ctx.logOwner, 0, "Could not find Output node under Data\\Blocks\\%s", name.c_str());
        else
            LogMessage(ctx.logOwner, 0, "Could not find Subobjects node under Data\\Blocks\\%s",
                       name.c_str());
        return false;
    }

    const int32_t columns = ChildCountBelow(tree, subobjects.Get(), "Columns");
    const int32_t streams = ChildCountBelow(tree, subobjects.Get(), "Connect Streams");
    std::vector<int32_t> condenserCurves(static_cast<size_t>(columns), 0);
    std::vector<int32_t> reboilerCurves(static_cast<size_t>(columns), 0);
    std::vector<int32_t> streamCurves(static_cast<size_t>(streams), 0);
    CountCurves(tree, subobjects.Get(), input.Get(), "Condenser Hcurves", "CH_COL", condenserCurves);
    CountCurves(tree, subobjects.Get(), input.Get(), "Reboiler Hcurves", "RH_COL", reboilerCurves);
    CountCurves(tree, subobjects.Get(), input.Get(), "Connect Stream Hcurves", "ICHTR_STRM", streamCurves);
    const int32_t order = ColumnStageOrderCode(tree.HNodeRecordValue(input.Get(), "ORDER"));

    sink.AddColumnBlock(fullName, type, columns, streams, order);
    sink.SetBlockLocalName(fullName, name);

    // Column c is child c - 1 of each per-column node; its stages are the children of that.
    NodeRef stageCountList = FindBelow(tree, varName("NSTAGE"), input.Get());
    NodeRef temperatureLists = FindBelow(tree, varName("STAGETEMP"), output.Get());
    NodeRef pressureLists = FindBelow(tree, varName("STAGEPRES"), output.Get());
    NodeRef dutyLists = FindBelow(tree, varName("STAGEDUTY"), output.Get());
    std::vector<ColumnStageProfile> profiles;
    std::vector<int32_t> stageCounts;
    profiles.reserve(static_cast<size_t>(columns));
    stageCounts.reserve(static_cast<size_t>(columns));
    for (int32_t j = 0; j < columns; ++j) {
        const int32_t c = j + 1;
        const int32_t stageCount = std::max<int32_t>(ColumnChildInt(tree, stageCountList.Get(), j), 0);
        sink.SetColumnInfo(fullName, c, stageCount, condenserCurves[static_cast<size_t>(j)],
                           reboilerCurves[static_cast<size_t>(j)]);
        NodeRef temperatures = ColumnChildAt(tree, temperatureLists.Get(), j);
        NodeRef pressures = ColumnChildAt(tree, pressureLists.Get(), j);
        NodeRef duties = ColumnChildAt(tree, dutyLists.Get(), j);
        const ColumnStageProfile& profile =
            profiles.emplace_back(tree, stageCount, temperatures.Get(), pressures.Get(), duties.Get());
        for (int32_t s = 1; s <= stageCount; ++s) {
            sink.AddStageData(fullName, c, s, profile.Pressure(s - 1), profile.Temperature(s - 1),
                              profile.Duty(s - 1), 0, 0.0, std::string(), std::string());
        }
        stageCounts.push_back(stageCount);
    }

    NodeRef sourceColumns = FindBelow(tree, varName("IC_SOURCE_COL"), input.Get());
    NodeRef sourceStages = FindBelow(tree, varName("IC_SOURCE_STG"), input.Get());
    NodeRef destinationColumns = FindBelow(tree, varName("IC_DEST_COL"), input.Get());
    NodeRef destinationStages = FindBelow(tree, varName("IC_DEST_STG"), input.Get());
    NodeRef phases = FindBelow(tree, "CS_PHASE", input.Get());
    NodeRef flows = FindBelow(tree, varName("IC_FLOW"), output.Get());
    NodeRef duties = FindBelow(tree, varName("IC_DUTY"), output.Get());
    NodeRef pressures = FindBelow(tree, varName("IC_PRES"), output.Get());
    NodeRef temperatures = FindBelow(tree, varName("IC_TEMP"), output.Get());
    NodeRef vaporFractions = FindBelow(tree, varName("IC_VFRAC"), output.Get());
    for (int32_t k = 1; k <= streams; ++k) {
        const int32_t i = k - 1;
        const int32_t sourceColumn = ColumnChildInt(tree, sourceColumns.Get(), i);
        const int32_t sourceStage = ColumnChildInt(tree, sourceStages.Get(), i);
        const int32_t destinationColumn = ColumnChildInt(tree, destinationColumns.Get(), i);
        const int32_t destinationStage = ColumnChildInt(tree, destinationStages.Get(), i);

        // The source stage's conditions are known only for a stage of a column of this block.
        double sourceTemperature = MISSING_VALUE;
        double sourcePressure = MISSING_VALUE;
        if (sourceColumn >= 1 && sourceColumn <= columns) {
            const ColumnStageProfile& profile = profiles[static_cast<size_t>(sourceColumn - 1)];
            if (sourceStage >= 1 && sourceStage <= profile.StageCount()) {
                sourceTemperature = profile.Temperature(sourceStage - 1);
                sourcePressure = profile.Pressure(sourceStage - 1);
            }
        }

        const double vaporFlag = EqualsIgnoreCase(ColumnChildText(tree, phases.Get(), i), "V") ? 1.0 : 0.0;
        const double flow = ColumnChildDouble(tree, flows.Get(), i);
        const double duty = ColumnChildDouble(tree, duties.Get(), i);
        const double pressure = ColumnChildDouble(tree, pressures.Get(), i);
        const double temperature = ColumnChildDouble(tree, temperatures.Get(), i);
        const double vaporFraction = ColumnChildDouble(tree, vaporFractions.Get(), i);
        sink.AddConnectStream(fullName, k, sourceColumn, sourceStage, destinationColumn, destinationStage, 1,
                              flow, sourceTemperature, sourcePressure, vaporFlag, duty, temperature, pressure,
                              vaporFraction, streamCurves[static_cast<size_t>(i)]);
    }

    ExtractGenericBlock(walker, name, type, stageCounts);
    tree.HighlightNode(nullptr);
    return true;
}

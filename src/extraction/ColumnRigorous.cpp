// RADFRAC, EXTRACT and PETROFRAC blocks: one column with its stage profile, decanters and
// pumparounds. Every model-dependent node name comes from ColumnVariableName.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "extraction/ColumnExtraction.h"
#include "extraction/ColumnSupport.h"
#include "extraction/ColumnVariables.h"
#include "simulator/Log.h"

namespace {

struct RigorousColumn {
    const BlockWalker& walker;
    const NodeTree& tree;
    DataExtract& sink;
    const std::string& type;
    std::string fullName;
    HNode* input = nullptr;
    HNode* output = nullptr;
    HNode* subobjects = nullptr;  // may be null

    std::string Name(const char* key) const { return ColumnVariableName(key, type); }
    NodeRef InputNode(const char* key) const { return FindBelow(tree, Name(key), input); }
    NodeRef OutputNode(const char* key) const { return FindBelow(tree, Name(key), output); }
    int32_t SubobjectCount(const char* name) const {
        NodeRef node = FindBelow(tree, name, subobjects);
        return node ? tree.NodeChildCount(node.Get()) : 0;
    }
    // Double at Output\<model name of key>\id, or MISSING_VALUE.
    double OutputValueOf(const char* key, const std::string& id) const {
        NodeRef node = FindBelow(tree, Name(key) + "\\" + id, output);
        return node ? tree.NodeDoubleValue(node.Get()) : MISSING_VALUE;
    }

    void SendDecanters() const;
    void SendPumparounds(const ColumnStageProfile& profile) const;
};

// Each decanter child is named by its stage; one record per return stage of either liquid, or
// one record returning to the stage below the decanter when the case names no return.
void RigorousColumn::SendDecanters() const {
    NodeRef decanters = FindBelow(tree, "Decanters", subobjects);
    if (!decanters) return;
    const int32_t count = tree.NodeChildCount(decanters.Get());
    for (int32_t k = 0; k < count; ++k) {
        const std::string id = tree.HNodeRecordName(decanters.Get(), k);
        const int32_t decanterStage = ColumnLeadingNumber(id);
        const double temperature = OutputValueOf("DEC_TEMP", id);
        const double duty = OutputValueOf("DEC_DUTY", id);
        const double flow = OutputValueOf("DEC_FLOW", id);

        bool anyReturn = false;
        for (const char* key : {"DEC_L1RET", "DEC_L2RET"}) {
            NodeRef returns = FindBelow(tree, Name(key) + "\\" + id, input);
            if (!returns) continue;
            const int32_t returnCount = tree.NodeChildCount(returns.Get());
            for (int32_t j = 0; j < returnCount; ++j) {
                const int32_t returnStage = ColumnLeadingNumber(tree.HNodeRecordName(returns.Get(), j));
                sink.AddDecanter(fullName, 1, returnStage, decanterStage, temperature, duty, flow);
                anyReturn = true;
            }
        }
        if (!anyReturn) {
            const int32_t below =
                decanterStage < std::numeric_limits<int32_t>::max() ? decanterStage + 1 : decanterStage;
            sink.AddDecanter(fullName, 1, below, decanterStage, temperature, duty, flow);
        }
    }
}

// One record per child of the draw-stage node. The temperature difference is the temperature
// held at the return stage's own position (stage return + 1; the spare entry for the last
// stage) less the return temperature. It is MISSING_VALUE when it cannot be formed: no return
// stage, one outside 0..N, or a missing temperature.
void RigorousColumn::SendPumparounds(const ColumnStageProfile& profile) const {
    NodeRef sources = OutputNode("PASOURCE");
    if (!sources) return;
    NodeRef returns = OutputNode("PADEST");
    NodeRef duties = OutputNode("PADUTY");
    NodeRef temperatures = OutputNode("PATEMP");
    NodeRef phases = InputNode("PADRAW_PHASE");
    NodeRef curves = FindBelow(tree, "Pumparounds", subobjects);

    const int32_t count = tree.NodeChildCount(sources.Get());
    for (int32_t i = 0; i < count; ++i) {
        NodeRef source = ColumnChildAt(tree, sources.Get(), i);
        if (!source) continue;
        const std::string id = tree.HNodeRecordName(source.Get(), -1);
        const int32_t drawStage = tree.NodeIntValue(source.Get());

        NodeRef returnNode = ColumnChildAt(tree, returns.Get(), i);
        const int32_t returnStage = returnNode ? tree.NodeIntValue(returnNode.Get()) : 0;
        const double duty = ColumnChildDouble(tree, duties.Get(), i);
        const double returnTemperature = ColumnChildDouble(tree, temperatures.Get(), i);

        double difference = MISSING_VALUE;
        if (returnNode && profile.HasPosition(returnStage)) {
            const double stageTemperature = profile.Temperature(returnStage);
            if (!IsMissingValue(stageTemperature) && !IsMissingValue(returnTemperature))
                difference = stageTemperature - returnTemperature;
        }

        const std::string phase = ColumnChildText(tree, phases.Get(), i);
        NodeRef pumparound = ColumnChildAt(tree, curves.Get(), i);
        NodeRef hcurves = FindBelow(tree, "Hcurves", pumparound.Get());
        const int32_t curveCount = hcurves ? tree.NodeChildCount(hcurves.Get()) : 0;

        sink.AddPumparound(fullName, 1, id, returnStage, drawStage, difference, duty, 0.0, phase, curveCount);
    }
}

}  // namespace

bool ExtractRigorousColumn(const BlockWalker& walker, const std::string& name, const std::string& type) {
    ExtractionContext& ctx = walker.ctx;
    const NodeTree& tree = ctx.tree;

    RigorousColumn column{walker, tree, ctx.sink, type, KnownBlockFullName(tree, walker.facts, walker.blocks.Get(), name)};
    NodeRef block = FindBlockNode(walker, name);
    if (!block) return false;

    NodeRef input = FindBelow(tree, "Input", block.Get());
    if (!input) {
        tree.HighlightNode(nullptr);
        LogMessage(ctx.logOwner, 0, "Could not find Input node under Data\\Blocks\\%s", name.c_str());
        return false;
    }
    NodeRef output = FindBelow(tree, "Output", block.Get());
    if (!output) {
        tree.HighlightNode(nullptr);
        LogMessage(ctx.logOwner, 0, "Could not find Output node under Data\\Blocks\\%s", name.c_str());
        return false;
    }
    NodeRef subobjects = FindBelow(tree, "Subobjects", block.Get());
    column.input = input.Get();
    column.output = output.Get();
    column.subobjects = subobjects.Get();

    int32_t stageCount = 0;
    if (NodeRef node = column.InputNode("NSTAGE"))
        stageCount = std::max<int32_t>(tree.NodeIntValue(node.Get()), 0);
    const int32_t order = ColumnStageOrderCode(tree.HNodeRecordValue(input.Get(), column.Name("ORDER")));
    const int32_t condenserCurves = column.SubobjectCount("Condenser Hcurves");
    const int32_t reboilerCurves = column.SubobjectCount("Reboiler Hcurves");

    DataExtract& sink = ctx.sink;
    const std::string& fullName = column.fullName;
    sink.AddColumnBlock(fullName, type, 1, 0, order);
    sink.SetBlockLocalName(fullName, name);
    sink.SetColumnInfo(fullName, 1, stageCount, condenserCurves, reboilerCurves);

    const NodeRef temperatures = column.OutputNode("STAGETEMP");
    const NodeRef pressures = column.OutputNode("STAGEPRES");
    const NodeRef duties = column.OutputNode("STAGEDUTY");
    const ColumnStageProfile profile(tree, stageCount, temperatures.Get(), pressures.Get(), duties.Get());
    for (int32_t s = 1; s <= stageCount; ++s) {
        sink.AddStageData(fullName, 1, s, profile.Pressure(s - 1), profile.Temperature(s - 1),
                          profile.Duty(s - 1), 0, 0.0, std::string(), std::string());
    }

    column.SendDecanters();
    column.SendPumparounds(profile);

    ExtractGenericBlock(walker, name, type, std::vector<int32_t>{stageCount});
    tree.HighlightNode(nullptr);
    return true;
}

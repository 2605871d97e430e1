// Column models without a stage profile: SCFRAC (one column per section) and the shortcut
// models DISTL and DSTWU (one column with a known top and bottom). Their node names are the
// models' own; their streams are placed here, not by the staged generic block.
//
// A stage count that the case does not give is sent as 0. Stage records and streams are never
// placed outside the column: they go to the nearest stage of 1..max(count, 1) and to the
// nearest column of 1..max(sections, 1).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "extraction/ColumnExtraction.h"
#include "extraction/ColumnSupport.h"
#include "simulator/Log.h"

namespace {

// The block as both models find it: local name as passed, upper-case name, full name, nodes.
struct ShortcutBlock {
    const BlockWalker& walker;
    const NodeTree& tree;
    DataExtract& sink;
    const std::string& name;
    std::string upperName{};
    std::string fullName{};
    NodeRef block{}, input{}, output{};
};

enum class Opened { Failed, Absent, Ready };

Opened OpenShortcutBlock(ShortcutBlock& b) {
    ExtractionContext& ctx = b.walker.ctx;
    b.upperName = ToUpper(b.name);
    b.fullName = KnownBlockFullName(b.tree, b.walker.facts, b.walker.blocks.Get(), b.upperName);
    if (!b.walker.streams) {
        LogMessage(ctx.logOwner, 0, "Could not find Subobjects node under Data\\Streams");
        return Opened::Failed;
    }
    b.block = KnownBlockNode(b.tree, b.walker.facts, b.walker.blocks.Get(), b.name);
    if (!b.block) return Opened::Absent;
    b.tree.HighlightNode(b.block.Get());
    b.input = FindBelow(b.tree, "Input", b.block.Get());
    if (!b.input) {
        b.tree.HighlightNode(nullptr);
        LogMessage(ctx.logOwner, 0, "Could not find Input node under Data\\Blocks\\%s", b.name.c_str());
        return Opened::Failed;
    }
    b.output = FindBelow(b.tree, "Output", b.block.Get());
    if (!b.output) {
        b.tree.HighlightNode(nullptr);
        LogMessage(ctx.logOwner, 0, "Could not find Output node under Data\\Blocks\\%s", b.name.c_str());
        return Opened::Failed;
    }
    return Opened::Ready;
}

// One child of the block's "Connections": the stream it names (when that stream exists), and
// whether the stream feeds the block.
struct Connection {
    std::string streamName;
    std::string streamFull;
    std::string port;
    NodeRef stream;
    StreamFacts* known = nullptr;  // what the walk keeps of the stream, when it keeps anything
    NodeRef streamOutput;  // may be null
    bool feed = false;
};

// Calls visit(connection) for every connection whose stream node exists, in order.
template <class Visit>
void ForEachConnection(const ShortcutBlock& b, Visit visit) {
    NodeRef connections = FindBelow(b.tree, "Connections", b.block.Get());
    if (!connections) return;
    const int32_t count = b.tree.NodeChildCount(connections.Get());
    for (int32_t i = 0; i < count; ++i) {
        NodeRef child = ColumnChildAt(b.tree, connections.Get(), i);
        if (!child) continue;
        Connection c;
        c.streamName = b.tree.HNodeRecordName(child.Get(), -1);
        c.stream = KnownStreamNode(b.tree, b.walker.facts, b.walker.streams.Get(), c.streamName, &c.known);
        if (!c.stream) continue;
        c.port = b.tree.HNodeRecordValue(child.Get(), -1);
        c.streamFull = KnownStreamFullName(b.tree, b.walker.facts, b.walker.streams.Get(), c.streamName);
        c.streamOutput = FindBelow(b.tree, "Output", c.stream.Get());
        // The destination, upper-cased, against the block's name as it was passed.
        c.feed =
            c.streamOutput && ToUpper(b.tree.HNodeRecordValue(c.streamOutput.Get(), "DESTINATION")) == b.name;
        visit(c);
    }
}

// The nearest stage of a column with stageCount stages (a column always has stage 1).
int32_t NearestStage(int32_t stage, int32_t stageCount) {
    return std::clamp<int32_t>(stage, 1, std::max<int32_t>(stageCount, 1));
}

double OutputDouble(const ShortcutBlock& b, const char* name) {
    NodeRef node = FindBelow(b.tree, name, b.output.Get());
    return node ? b.tree.NodeDoubleValue(node.Get()) : MISSING_VALUE;
}

void SendStage(const ShortcutBlock& b, int32_t column, int32_t stage, double pressure, double temperature,
               double duty) {
    b.sink.AddStageData(b.fullName, column, stage, pressure, temperature, duty, 0, 0.0, std::string(),
                        std::string());
}

}  // namespace

bool ExtractSimplifiedColumn(const BlockWalker& walker, const std::string& name) {
    ShortcutBlock b{walker, walker.ctx.tree, walker.ctx.sink, name};
    switch (OpenShortcutBlock(b)) {
    case Opened::Failed: return false;
    case Opened::Absent: return true;
    case Opened::Ready: break;
    }
    const NodeTree& tree = b.tree;
    HNode* output = b.output.Get();

    NodeRef sections = FindBelow(tree, "FINDEX_OUT", output);
    const int32_t sectionCount = sections ? tree.NodeChildCount(sections.Get()) : 0;
    b.sink.AddColumnBlock(b.fullName, "SCFRAC", sectionCount, 0, 1);
    b.sink.SetBlockLocalName(b.fullName, b.upperName);

    // stageCounts[i - 1]: the stage count of section i, 0 when the case does not give it.
    std::vector<int32_t> stageCounts;
    stageCounts.reserve(static_cast<size_t>(sectionCount));
    NodeRef temperatures = FindBelow(tree, "B_TEMP2", output);
    for (int32_t i = 1; i <= sectionCount; ++i) {
        const int32_t stageCount =
            ColumnTruncatedPlusOne(IndexedChildDouble(tree, output, "ACT_STAGES", i - 1), 0);
        stageCounts.push_back(stageCount);
        b.sink.SetColumnInfo(b.fullName, i, stageCount, 0, 0);

        const double pressure = IndexedChildDouble(tree, output, "B_PRES2", i - 1);
        const double duty = IndexedChildDouble(tree, output, "DUTY", i - 1);
        double temperature = MISSING_VALUE;
        if (temperatures) {
            if (i == 1) {
                SendStage(b, 1, 1, pressure, ColumnChildDouble(tree, temperatures.Get(), 0), duty);
                temperature = ColumnChildDouble(tree, temperatures.Get(), 1);
            } else {
                temperature = ColumnChildDouble(tree, temperatures.Get(), i);
            }
        }
        SendStage(b, i, NearestStage(stageCount, stageCount), pressure, temperature, duty);
    }

    auto lastStageOf = [&](int32_t column) {
        const int32_t count =
            column >= 1 && column <= sectionCount ? stageCounts[static_cast<size_t>(column - 1)] : 0;
        return NearestStage(count, count);
    };
    NodeRef sectionOfStream = FindBelow(tree, "SECTION", output);
    const int32_t lastColumn = std::max<int32_t>(sectionCount, 1);
    ForEachConnection(b, [&](const Connection& c) {
        int32_t column = 1;
        int32_t stage = 1;
        if (EqualsIgnoreCase(c.port, "F(IN)")) {
            column = lastColumn;
            stage = 1;
        } else if (EqualsIgnoreCase(c.port, "SF(IN)")) {
            column = 1;
            stage = lastStageOf(1);
            b.sink.StreamClass(c.streamFull, "PUREWATER");
        } else if (EqualsIgnoreCase(c.port, "D(OUT)")) {
            column = 1;
            stage = 1;
        } else {
            // The section the stream belongs to; a missing or unknown one gives the nearest section.
            NodeRef entry = sectionOfStream ? tree.NodeItem(sectionOfStream.Get(), c.streamName) : nullptr;
            column = std::clamp<int32_t>(entry ? tree.NodeIntValue(entry.Get()) : 0, 1, lastColumn);
            stage = lastStageOf(column);
        }
        b.sink.AddColumnStream(b.fullName, column, stage, c.feed ? "FEED" : "PRODUCT", c.streamFull);
    });

    tree.HighlightNode(nullptr);
    return true;
}

bool ExtractShortcutColumn(const BlockWalker& walker, const std::string& name, const std::string& type) {
    ShortcutBlock b{walker, walker.ctx.tree, walker.ctx.sink, name};
    switch (OpenShortcutBlock(b)) {
    case Opened::Failed: return false;
    case Opened::Absent: return true;
    case Opened::Ready: break;
    }
    const NodeTree& tree = b.tree;
    const bool distl = EqualsIgnoreCase(type, "DISTL");

    int32_t stageCount = 0;
    int32_t feedStage = 0;
    if (distl) {
        NodeRef stages = FindBelow(tree, "NSTAGE", b.input.Get());
        stageCount = stages ? std::max<int32_t>(tree.NodeIntValue(stages.Get()), 0) : 0;
        NodeRef feed = FindBelow(tree, "FEED_LOC", b.input.Get());
        feedStage = feed ? tree.NodeIntValue(feed.Get()) : 0;
    } else {
        stageCount = ColumnTruncatedPlusOne(OutputDouble(b, "ACT_STAGES"), 0);
        feedStage = ColumnTruncatedPlusOne(OutputDouble(b, "FEED_LOCATN"), 0);
    }
    const int32_t bottomStage = NearestStage(stageCount, stageCount);
    feedStage = NearestStage(feedStage, stageCount);

    b.sink.AddColumnBlock(b.fullName, type, 1, 0, 1);
    b.sink.SetBlockLocalName(b.fullName, b.upperName);
    b.sink.SetColumnInfo(b.fullName, 1, stageCount, 0, 0);

    const double topTemperature = OutputDouble(b, distl ? "TOP_TEMP" : "DISTIL_TEMP");
    const double condenserDuty = OutputDouble(b, "COND_DUTY");
    const double bottomTemperature = OutputDouble(b, "BOTTOM_TEMP");
    const double reboilerDuty = OutputDouble(b, "REB_DUTY");
    SendStage(b, 1, 1, MISSING_VALUE, topTemperature, condenserDuty);
    SendStage(b, 1, bottomStage, MISSING_VALUE, bottomTemperature, reboilerDuty);

    ForEachConnection(b, [&](const Connection& c) {
        // A type the walk keeps was read without warning; else the read warns as it would.
        const std::string kind = ToUpper(c.known && !c.known->type.empty() ? c.known->type
                                                                            : tree.HNodeRecordType(c.stream.Get(), -1));
        const bool material = kind == "MATERIAL";
        if (!material && kind != "HEAT") return;

        std::string destination, source;
        double duty = MISSING_VALUE;
        if (c.streamOutput) {
            destination = ToUpper(tree.HNodeRecordValue(c.streamOutput.Get(), "DESTINATION"));
            source = ToUpper(tree.HNodeRecordValue(c.streamOutput.Get(), "SOURCE"));
            if (!material) duty = tree.PathDoubleValue("QCALC", c.streamOutput.Get());
        }

        // Top and bottom connections carry the stage pressure of a material stream; any other
        // port enters or leaves at the feed stage.
        int32_t stage = feedStage;
        bool endStage = false;
        if (EqualsIgnoreCase(c.port, "F(IN)")) {
            stage = feedStage;
        } else if (EqualsIgnoreCase(c.port, "D(OUT)") || c.port.find("CHS") != std::string::npos) {
            stage = 1;
            endStage = true;
        } else if (EqualsIgnoreCase(c.port, "B(OUT)") || c.port.find("RHS") != std::string::npos) {
            stage = bottomStage;
            endStage = true;
        }

        if (material) {
            if (endStage)
                b.sink.StagePressure(b.fullName, 1, stage,
                                     c.known && !IsMissingValue(c.known->pressure)
                                         ? c.known->pressure
                                         : tree.PathDoubleValue("Output\\STR_MAIN\\PRES\\MIXED", c.stream.Get()));
            b.sink.AddColumnStream(b.fullName, 1, stage, c.feed ? "FEED" : "PRODUCT", c.streamFull);
        } else {
            b.sink.AddColumnEnergyStream(b.fullName, 1, stage, c.streamFull, source, destination,
                                         c.feed ? "INLET" : "OUTLET", "HEAT", duty);
        }
    });

    tree.HighlightNode(nullptr);
    return true;
}

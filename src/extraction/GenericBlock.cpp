// Ordinary blocks and the stream placement of staged blocks (columns).
#include "extraction/BlockRoutines.h"
#include "simulator/Log.h"

namespace {

enum class StreamKind { Material, Heat, Work, Other };

StreamKind KindOf(const std::string& recordType, const char** prefix) {
    const std::string type = ToUpper(recordType);
    if (type == "MATERIAL") {
        *prefix = "";
        return StreamKind::Material;
    }
    if (type == "HEAT") {
        *prefix = "H_";
        return StreamKind::Heat;
    }
    if (type == "WORK") {
        *prefix = "W_";
        return StreamKind::Work;
    }
    *prefix = "";
    return StreamKind::Other;
}

// Name of the first child of the port node at path ("Ports\SOURCE" or "Ports\DEST") below a
// stream, upper-cased.
std::string StreamEndName(const NodeTree& tree, HNode* stream, const char* path) {
    NodeRef port = FindBelow(tree, path, stream);
    return port ? ToUpper(tree.HNodeRecordName(port.Get(), 0)) : std::string();
}

// The value of Output\<variable> of a heat or work stream: MISSING_VALUE when the stream has no
// "Output"; when it has one but not the variable, the numeric read's warning for the variable.
double StreamDuty(const NodeTree& tree, HNode* stream, const char* variable) {
    HRESULT answered = S_OK;
    NodeRef value = tree.FindNode(std::string("Output\\") + variable, stream, &answered);
    if (answered == S_OK) return value ? tree.NodeDoubleValue(value.Get()) : MISSING_VALUE;
    // Not found: read as before through "Output", which warns only when the variable is missing.
    NodeRef output = FindBelow(tree, "Output", stream);
    return output ? tree.PathDoubleValue(variable, output.Get()) : MISSING_VALUE;
}

// The integer below Input\<section>\<stream>, or fallback when either node is missing.
int32_t StagedNumber(const NodeTree& tree, HNode* input, const std::string& section,
                     const std::string& streamName, int32_t fallback) {
    NodeRef list = FindBelow(tree, section, input);
    if (!list) return fallback;
    NodeRef entry = tree.NodeItem(list.Get(), streamName);
    return entry ? tree.NodeIntValue(entry.Get()) : fallback;
}

bool HasNoBlockDuty(const std::string& type) {
    return EqualsIgnoreCase(type, "MHEATX") || EqualsIgnoreCase(type, "HEATX") ||
           EqualsIgnoreCase(type, "MCOMPR") || EqualsIgnoreCase(type, "CCD");
}

// One material, heat or work stream of a block's Connections, read as both forms need it.
struct BlockStream {
    std::string name;
    std::string fullName;
    StreamKind kind = StreamKind::Other;
    const char* prefix = "";  // of its staged-input sections: "", "H_" or "W_"
    std::string source, destination;  // the first child of its SOURCE and DEST ports, upper-cased
    double duty = MISSING_VALUE;  // heat and work streams: QCALC or POWER_OUT
    bool feed = false;  // its destination is the block
};

// The block's node and its Input, found (and highlighted) for either form. False, after the
// warning, when the level has no streams folder, the block or its Input is missing; *fullName
// (when given) receives the block's full name, or name while it cannot be read.
struct BlockNodes {
    NodeRef block;
    NodeRef input;
    std::string localName;  // the name, upper-cased
    std::string fullName;
};

bool OpenBlock(const BlockWalker& walker, const std::string& name, BlockNodes& nodes,
               std::string* fullNameOut) {
    ExtractionContext& ctx = walker.ctx;
    const NodeTree& tree = ctx.tree;
    nodes.localName = ToUpper(name);
    nodes.fullName = name;
    if (fullNameOut) *fullNameOut = nodes.fullName;
    if (!walker.streams) {
        LogMessage(ctx.logOwner, 0, "Could not find Subobjects node under Data\\Streams");
        return false;
    }
    nodes.block = FindBlockNode(walker, name);
    if (!nodes.block) return false;
    BlockFacts* known = nullptr;
    KnownBlockNode(tree, walker.facts, walker.blocks.Get(), name, &known);
    nodes.fullName = KnownFullName(tree, known ? &known->fullName : nullptr, nodes.block.Get(), nodes.localName);
    if (fullNameOut) *fullNameOut = nodes.fullName;

    nodes.input = FindBelow(tree, "Input", nodes.block.Get());
    if (!nodes.input) {
        tree.HighlightNode(nullptr);
        LogMessage(ctx.logOwner, 0, "Could not find Input node under Data\\Blocks\\%s", name.c_str());
        return false;
    }
    return true;
}

// Calls visit(const BlockStream&) for every material, heat and work stream of the block's
// Connections, in their order; names not found below the level's streams are skipped.
template <class Visit>
void VisitBlockStreams(const BlockWalker& walker, const std::string& name, HNode* block, Visit visit) {
    const NodeTree& tree = walker.ctx.tree;
    NodeRef connections = FindBelow(tree, "Connections", block);
    if (!connections) return;
    const int32_t count = tree.NodeChildCount(connections.Get());
    for (int32_t i = 0; i < count; ++i) {
        BlockStream stream;
        stream.name = tree.HNodeRecordName(connections.Get(), i);
        StreamFacts* known = nullptr;
        NodeRef s = KnownStreamNode(tree, walker.facts, walker.streams.Get(), stream.name, &known);
        if (!s) continue;
        stream.fullName = KnownFullName(tree, known ? &known->fullName : nullptr, s.Get(), stream.name);
        std::string type;
        if (known && !known->type.empty()) {
            type = known->type;
        } else {
            const uint64_t failures = tree.FailureCount();
            type = tree.HNodeRecordType(s.Get(), -1);
            // Non-empty only when read without warning.
            if (known && tree.FailureCount() == failures) known->type = type;
        }
        stream.kind = KindOf(type, &stream.prefix);
        if (stream.kind == StreamKind::Other) continue;

        // A stream without "Ports" has neither end; each end and the duty are found in one lookup
        // below the stream.
        KnownStreamEnds(tree, known, s.Get(), stream.source, stream.destination);
        stream.source = ToUpper(stream.source);
        stream.destination = ToUpper(stream.destination);
        if (stream.kind != StreamKind::Material)
            stream.duty = StreamDuty(tree, s.Get(), stream.kind == StreamKind::Heat ? "QCALC" : "POWER_OUT");
        // The destination is upper-cased, the block name is compared as the walk passed it.
        stream.feed = stream.destination == name;
        visit(stream);
    }
}

const char* Role(const BlockStream& s) { return s.feed ? "FEED" : "PRODUCT"; }
const char* Direction(const BlockStream& s) { return s.feed ? "INLET" : "OUTLET"; }

// Ordinary block: the block, its streams, its feed and product counts and its duty.
bool ExtractPlainBlock(const BlockWalker& walker, const std::string& name, const std::string& type,
                       std::string* fullNameOut) {
    BlockNodes nodes;
    if (!OpenBlock(walker, name, nodes, fullNameOut)) return false;
    const NodeTree& tree = walker.ctx.tree;
    DataExtract& sink = walker.ctx.sink;
    const std::string& fullName = nodes.fullName;

    NodeRef hcurves = FindBelow(tree, "Subobjects\\Hcurves", nodes.input.Get());
    const int32_t hcurveCount = hcurves ? tree.NodeChildCount(hcurves.Get()) : 0;
    sink.AddBlock(fullName, type, 0, 0, MISSING_VALUE, std::string(), hcurveCount);
    sink.SetBlockLocalName(fullName, nodes.localName);

    int32_t feedCount = 0, productCount = 0;
    VisitBlockStreams(walker, name, nodes.block.Get(), [&](const BlockStream& s) {
        if (s.kind == StreamKind::Material) {
            ++(s.feed ? feedCount : productCount);
            sink.AddBlockStream(fullName, Role(s), s.fullName);
            return;
        }
        sink.AddEnergyStream(fullName, s.fullName, s.source, s.destination, Direction(s),
                             s.kind == StreamKind::Heat ? "HEAT" : "WORK", s.duty);
        sink.SetStreamLocalName(s.fullName, s.name);
    });

    sink.BlockFeedCount(fullName, feedCount);
    sink.BlockProductCount(fullName, productCount);
    if (!HasNoBlockDuty(type)) {
        const double blockDuty = tree.PathDoubleValue(name + "\\Output\\QCALC", walker.blocks.Get());
        if (!IsMissingValue(blockDuty)) sink.BlockDuty(fullName, blockDuty);
    }
    tree.HighlightNode(nullptr);
    return true;
}

// Staged block (a column, announced by the caller): material and heat streams on their column
// and stage, then the pseudo-products.
bool ExtractStagedBlock(const BlockWalker& walker, const std::string& name,
                        const std::vector<int32_t>& stageCounts, std::string* fullNameOut) {
    BlockNodes nodes;
    if (!OpenBlock(walker, name, nodes, fullNameOut)) return false;
    ExtractionContext& ctx = walker.ctx;
    const NodeTree& tree = ctx.tree;
    DataExtract& sink = ctx.sink;
    const std::string& fullName = nodes.fullName;
    const int32_t columns = static_cast<int32_t>(stageCounts.size());

    VisitBlockStreams(walker, name, nodes.block.Get(), [&](const BlockStream& s) {
        if (s.kind == StreamKind::Work) return;
        const std::string port = std::string(s.prefix) + (s.feed ? "FEED_" : "PROD_");
        int32_t stage = StagedNumber(tree, nodes.input.Get(), port + "STAGE", s.name, 1);
        int32_t column = StagedNumber(tree, nodes.input.Get(), port + "COL", s.name, 1);
        if (column < 1 || column > columns) {
            LogMessage(ctx.logOwner, 0,
                       "Column %d of stream %s is not a column of block %s; column 1 is used",
                       static_cast<int>(column), s.name.c_str(), name.c_str());
            column = 1;
        }
        if (columns > 0 && stage > stageCounts[static_cast<size_t>(column - 1)])
            stage = stageCounts[static_cast<size_t>(column - 1)];
        else if (stage < 1)
            stage = 1;

        if (s.kind == StreamKind::Material) {
            if (s.feed && IsPureWaterStream(walker, s.name)) sink.StreamClass(s.fullName, "PUREWATER");
            sink.AddColumnStream(fullName, column, stage, Role(s), s.fullName);
        } else {
            sink.AddColumnEnergyStream(fullName, column, stage, s.fullName, s.source, s.destination,
                                       Direction(s), "HEAT", s.duty);
            sink.SetStreamLocalName(s.fullName, s.name);
        }
    });

    if (NodeRef pseudo = FindBelow(tree, "Ports\\PS(OUT)", nodes.block.Get())) {
        const int32_t count = tree.NodeChildCount(pseudo.Get());
        for (int32_t i = 0; i < count; ++i) {
            const std::string streamName = tree.HNodeRecordName(pseudo.Get(), i);
            sink.StreamClass(KnownStreamFullName(tree, walker.facts, walker.streams.Get(), streamName), "PSUED");
        }
    }
    tree.HighlightNode(nullptr);
    return true;
}

}  // namespace

bool ExtractGenericBlock(const BlockWalker& walker, const std::string& name, const std::string& type,
                         std::string* fullName) {
    return ExtractPlainBlock(walker, name, type, fullName);
}

bool ExtractGenericBlock(const BlockWalker& walker, const std::string& name, const std::string& type,
                         const std::vector<int32_t>& stageCounts, std::string* fullName) {
    return ExtractStagedBlock(walker, name, stageCounts, fullName);
}

// Material streams: the component list, AddStream per stream, and the small list reads.
#include <algorithm>
#include <cmath>
#include <optional>

#include "extraction/BlockRoutines.h"
#include "extraction/NodeAttributes.h"
#include "simulator/Log.h"
#include "simulator/NodeReadMemo.h"

namespace {

// The composition variables, tried in this order; each has one child per component.
constexpr const char* kCompositionVariables[] = {"MOLEFLOW", "MOLEFRAC", "MASSFLOW",
                                                 "MASSFRAC", "VLSTD",    "VLSTDFR"};

// The first "<variable>\MIXED" node below the stream's main results that exists.
NodeRef FirstComposition(const NodeTree& tree, HNode* strMain) {
    for (const char* variable : kCompositionVariables) {
        if (NodeRef node = FindBelow(tree, std::string(variable) + "\\MIXED", strMain)) return node;
    }
    return nullptr;
}

}  // namespace

bool ReadComponentList(ExtractionContext& ctx) {
    const NodeTree& tree = ctx.tree;
    ComponentList& list = ctx.state.components;
    list.Clear();

    NodeRef streams = tree.FindNode("Data\\Streams");
    if (!streams) return false;
    CollectionRef children = tree.NodeChildren(streams.Get());
    const int32_t count = tree.NodeChildCount(streams.Get());
    NodeRef material;
    for (int32_t i = 0; children && i < count && !material; ++i) {
        NodeRef stream = tree.NodeItem(children.Get(), i);
        if (stream && EqualsIgnoreCase(tree.HNodeRecordType(stream.Get(), -1), "MATERIAL")) material = stream;
    }
    if (!material) return false;

    NodeRef strMain = FindBelow(tree, "Output\\STR_MAIN", material.Get());
    if (!strMain) return false;
    NodeRef composition = FirstComposition(tree, strMain.Get());
    if (!composition) return false;

    const int32_t n = tree.NodeChildCount(composition.Get());
    list.m_components.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) list.m_components.push_back(tree.HNodeRecordName(composition.Get(), i));
    return true;
}

void ExtractMaterialStream(const StreamWalker& walker, const std::string& name) {
    ExtractionContext& ctx = walker.ctx;
    const NodeTree& tree = ctx.tree;
    StreamFacts* known = nullptr;
    NodeRef s = KnownStreamNode(tree, walker.facts, walker.streams.Get(), name, &known);
    if (!s) return;

    // The full name, kept for the blocks the stream connects (they read it with their own warning).
    std::string fullName = name;
    const uint64_t failures = tree.FailureCount();
    bool isText = false;
    std::string attribute;
    if (known && known->fullName.known) {
        isText = known->fullName.isText;
        attribute = known->fullName.text;
    } else if (!tree.FullNameAttribute(s.Get(), &isText, &attribute)) {
        LogMessage(ctx.logOwner, 0, "Could not get the full block name.");
    } else if (known && tree.FailureCount() == failures) {
        known->fullName = FullNameFact{true, isText, attribute};
    }
    if (isText) fullName = attribute;

    tree.HighlightNode(s.Get());

    // The ends, each found in one lookup below the stream: a stream without "Ports" has neither
    // end, as one whose "Ports" holds neither SOURCE nor DEST, and an empty end resolves to nothing.
    std::string sourceEnd, destinationEnd;
    std::string destination, source;
    {
        // Kept in the level's facts for the blocks the stream connects, the ends need no memo besides.
        std::optional<NodeTree::MemoizedReads> direct;
        if (known) direct.emplace(tree, nullptr);
        KnownStreamEnds(tree, known, s.Get(), source, destination);
    }
    if (!destination.empty() || !source.empty()) {
        ConnectionTable& table = ctx.state.connections;

        const StreamEnd dest = ResolveStreamEnd(walker, name, destination);
        destinationEnd = dest.endFullName;
        if (dest.isConnection)
            table.RecordConnection(dest.endFullName, dest.resolvedName, name, fullName, std::string(),
                                   std::string());

        const StreamEnd src = ResolveStreamEnd(walker, name, source);
        sourceEnd = src.endFullName;
        if (src.isConnection)
            table.RecordConnection(src.endFullName, src.resolvedName, std::string(), std::string(), name,
                                   fullName);
    }

    // Mixed-substream results, each value found in one lookup below the stream. Without a
    // main-results node every value is missing, and each is logged as the numeric read logs a
    // path it cannot find. The conditions are read once and not asked for again by the blocks:
    // they go to the simulator directly, not into the walk's memo.
    const NodeTree::MemoizedReads once(tree, nullptr);
    const uint64_t readFailures = tree.FailureCount();
    auto read = [&](const char* path) { return tree.PathDoubleValue("Output\\STR_MAIN\\", path, s.Get()); };
    const double temperature = read("TEMP\\MIXED");
    const double pressure = read("PRES\\MIXED");
    const double vaporFraction = read("VFRAC\\MIXED");
    const double enthalpy = read("HMX\\MIXED");
    const double massFlow = read("MASSFLMX\\MIXED");
    const double molecularWeight = read("MWMX\\MIXED");
    // The two that columns read again (stage pressures, pure-water feeds), when read as values.
    if (known && tree.FailureCount() == readFailures) {
        known->pressure = pressure;
        known->molecularWeight = molecularWeight;
    }

    tree.HighlightNode(nullptr);

    ctx.sink.AddStream(fullName, sourceEnd, destinationEnd, temperature, pressure, vaporFraction, enthalpy, 1,
                       massFlow, 0.0, molecularWeight);
    ctx.sink.SetStreamLocalName(fullName, name);
}

bool IsPureWaterStream(const BlockWalker& walker, const std::string& name) {
    const NodeTree& tree = walker.ctx.tree;
    StreamFacts* known = nullptr;
    NodeRef s = KnownStreamNode(tree, walker.facts, walker.streams.Get(), name, &known);
    if (!s) return false;
    // A known type was read without warning; else the read warns as it would.
    const std::string type = known && !known->type.empty() ? known->type : tree.HNodeRecordType(s.Get(), -1);
    if (!EqualsIgnoreCase(type, "MATERIAL")) return false;
    NodeRef strMain = FindBelow(tree, "Output\\STR_MAIN", s.Get());
    if (!strMain) return false;
    NodeRef composition = FirstComposition(tree, strMain.Get());
    if (!composition) return false;

    int32_t present = 0;
    if (CollectionRef children = tree.NodeChildren(composition.Get())) {
        const int32_t count = tree.NodeChildCount(composition.Get());
        for (int32_t i = 0; i < count && present <= 1; ++i) {
            NodeRef component = tree.NodeItem(children.Get(), i);
            if (component && tree.NodeDoubleValue(component.Get()) > 0.0) ++present;
        }
    }
    if (present != 1) return false;

    double mw = 0.0;
    if (known && !IsMissingValue(known->molecularWeight)) {
        mw = known->molecularWeight;
    } else if (NodeRef mwNode = FindBelow(tree, "MWMX\\MIXED", strMain.Get())) {
        mw = tree.NodeDoubleValue(mwNode.Get());
    }
    return std::fabs(mw - 18.015) < 0.001;
}

double IndexedChildDouble(const NodeTree& tree, HNode* node, const std::string& name, int32_t index) {
    if (!node || index < 0) return MISSING_VALUE;
    NodeRef list = tree.NodeItem(node, name);
    if (!list) return MISSING_VALUE;
    NodeRef item = tree.NodeItem(list.Get(), index);
    return item ? tree.NodeDoubleValue(item.Get()) : MISSING_VALUE;
}

bool ReadChildDoubles(const NodeTree& tree, HNode* node, int32_t count, std::vector<double>& values) {
    if (!node || count <= 0) return true;
    CollectionRef children = tree.NodeChildren(node);
    if (!children) return true;
    const size_t n = std::min(static_cast<size_t>(count), values.size());
    for (size_t i = 0; i < n; ++i) {
        if (NodeRef item = tree.NodeItem(children.Get(), static_cast<int32_t>(i)))
            values[i] = tree.NodeDoubleValue(item.Get());
    }
    return true;
}

// The walk over flowsheet levels: streams, blocks, hierarchy blocks and their ports.
#include <algorithm>
#include <cctype>

#include "extraction/BlockRoutines.h"
#include "platform/Platform.h"
#include "simulator/Log.h"
#include "simulator/NodeReadMemo.h"

// ---------------------------------------------------------------------------------------------
// Helpers

NodeRef FindBelow(const NodeTree& tree, const std::string& path, HNode* parent) {
    if (!parent) return nullptr;
    return tree.FindNode(path, parent);
}

namespace {

// A name the facts of a level can be kept under: found below the level's folder as a child of that
// name (a name with a '\\' would be a path, an empty one no name).
bool IsFactName(const std::string& name) { return !name.empty() && name.find('\\') == std::string::npos; }

// Name of the first child of the port node at path below the stream, read as
// HNodeRecordName(port, 0) reads it, with its warning when the port has no children (and then
// clean becomes false).
std::string PortEndName(const NodeTree& tree, HNode* stream, const char* path, bool& clean) {
    NodeRef port = FindBelow(tree, path, stream);
    if (!port) return {};
    CollectionRef children = tree.NodeChildren(port.Get());
    if (!children) {
        clean = false;
        LogMessage(tree.LogOwner(), 0, "Error in CQueryOstrel::HNodeRecordName");
        return {};
    }
    NodeRef first = tree.NodeItem(children.Get(), 0);
    return first ? tree.HNodeRecordName(first.Get(), -1) : std::string();
}

}  // namespace

namespace {

// The child of a level's folder (its streams or its blocks) named name, kept in the level's facts of
// that kind (known; null: none kept) once found; kept, when given, is its record there.
template <class Facts>
NodeRef KnownChild(const NodeTree& tree, std::unordered_map<std::string, Facts>* known, HNode* folder,
                   const std::string& name, Facts** kept) {
    if (kept) *kept = nullptr;
    if (!folder) return nullptr;
    Facts* f = known && IsFactName(name) ? &(*known)[name] : nullptr;
    if (kept) *kept = f;
    if (f && f->node) return f->node;
    NodeRef node = tree.FindNode(name, folder);
    if (f && node) f->node = node;
    return node;
}

// The full name of that child, read once; name itself when it cannot be read.
template <class Facts>
std::string KnownChildFullName(const NodeTree& tree, std::unordered_map<std::string, Facts>* known, HNode* folder,
                               const std::string& name) {
    if (!folder || name.empty()) return name;
    Facts* f = nullptr;
    NodeRef node = KnownChild(tree, known, folder, name, &f);
    if (!node) return name;
    return KnownFullName(tree, f ? &f->fullName : nullptr, node.Get(), name);
}

}  // namespace

NodeRef KnownStreamNode(const NodeTree& tree, LevelFacts* facts, HNode* streams, const std::string& name,
                        StreamFacts** kept) {
    return KnownChild(tree, facts ? &facts->streams : nullptr, streams, name, kept);
}

std::string KnownStreamFullName(const NodeTree& tree, LevelFacts* facts, HNode* streams, const std::string& name) {
    return KnownChildFullName(tree, facts ? &facts->streams : nullptr, streams, name);
}

std::string KnownFullName(const NodeTree& tree, FullNameFact* fact, HNode* node, const std::string& fallback) {
    if (!node) return fallback;
    if (fact && fact->known) return fact->isText ? fact->text : fallback;
    const uint64_t failures = tree.FailureCount();
    bool isText = false;
    std::string text;
    if (!tree.FullNameAttribute(node, &isText, &text)) {
        LogMessage(tree.LogOwner(), 0, "Could not get the full name for %s.", fallback.c_str());
        return fallback;
    }
    if (fact && tree.FailureCount() == failures) *fact = FullNameFact{true, isText, text};
    return isText ? text : fallback;
}

void KnownStreamEnds(const NodeTree& tree, StreamFacts* kept, HNode* stream, std::string& source,
                     std::string& destination) {
    if (kept && kept->endsKnown) {
        source = kept->source;
        destination = kept->destination;
        return;
    }
    const uint64_t failures = tree.FailureCount();
    bool clean = true;
    destination = PortEndName(tree, stream, "Ports\\DEST", clean);
    source = PortEndName(tree, stream, "Ports\\SOURCE", clean);
    if (kept && clean && tree.FailureCount() == failures) {
        kept->endsKnown = true;
        kept->source = source;
        kept->destination = destination;
    }
}

NodeRef KnownBlockNode(const NodeTree& tree, LevelFacts* facts, HNode* blocks, const std::string& name,
                       BlockFacts** kept) {
    return KnownChild(tree, facts ? &facts->blocks : nullptr, blocks, name, kept);
}

std::string KnownBlockFullName(const NodeTree& tree, LevelFacts* facts, HNode* blocks, const std::string& name) {
    return KnownChildFullName(tree, facts ? &facts->blocks : nullptr, blocks, name);
}

std::string KnownBlockType(const NodeTree& tree, LevelFacts* facts, HNode* blocks, const std::string& name) {
    if (!blocks) return {};
    BlockFacts* f = facts && IsFactName(name) ? &facts->blocks[name] : nullptr;
    if (f && !f->type.empty()) return f->type;
    const uint64_t failures = tree.FailureCount();
    std::string type = tree.HNodeRecordType(blocks, name);
    if (f && tree.FailureCount() == failures) f->type = type;
    return type;
}

NodeRef FindBlockNode(const BlockWalker& walker, const std::string& name) {
    NodeRef block = KnownBlockNode(walker.ctx.tree, walker.facts, walker.blocks.Get(), name);
    if (!block) {
        LogMessage(walker.ctx.logOwner, 0, "Could not find Data\\Blocks\\%s", name.c_str());
        return nullptr;
    }
    walker.ctx.tree.HighlightNode(block.Get());
    return block;
}

std::string HierarchyBasePath(const std::string& hierarchyFullName) {
    std::string path = "Data\\Blocks";
    size_t begin = 0;
    for (;;) {
        const size_t dot = hierarchyFullName.find('.', begin);
        path += '\\';
        path.append(hierarchyFullName, begin, dot == std::string::npos ? std::string::npos : dot - begin);
        if (dot == std::string::npos) break;
        path += "\\Data\\Blocks";
        begin = dot + 1;
    }
    return path;
}

// ---------------------------------------------------------------------------------------------
// Walkers

StreamWalker StreamWalker::TopLevel(ExtractionContext& ctx) {
    StreamWalker w{ctx};
    w.facts = &ctx.levels[std::string()];
    w.data = ctx.tree.FindNode("Data");
    w.streams = ctx.tree.FindNode("Data\\Streams");
    w.blocks = ctx.tree.FindNode("Data\\Blocks");
    w.streamCount = w.streams ? ctx.tree.NodeChildCount(w.streams.Get()) : 0;
    return w;
}

StreamWalker StreamWalker::ForHierarchy(ExtractionContext& ctx, const std::string& hierarchyFullName) {
    const std::string base = HierarchyBasePath(hierarchyFullName);
    StreamWalker w{ctx};
    w.facts = &ctx.levels[hierarchyFullName];
    w.data = ctx.tree.FindNode(base + "\\Data");
    w.streams = ctx.tree.FindNode(base + "\\Data\\Streams");
    w.blocks = ctx.tree.FindNode(base + "\\Data\\Blocks");
    w.streamCount = w.streams ? ctx.tree.NodeChildCount(w.streams.Get()) : 0;
    return w;
}

int32_t BlockWalker::CountBlocks() const {
    if (!blocks) return 0;
    if (facts && facts->blocksListed) return facts->blockCount;
    return ctx.tree.NodeChildCount(blocks.Get());
}

BlockWalker BlockWalker::TopLevel(ExtractionContext& ctx) {
    BlockWalker w{ctx};
    w.facts = &ctx.levels[std::string()];
    w.blocks = ctx.tree.FindNode("Data\\Blocks");
    w.streams = ctx.tree.FindNode("Data\\Streams");
    w.blockCount = w.CountBlocks();
    return w;
}

BlockWalker BlockWalker::ForHierarchy(ExtractionContext& ctx, const std::string& hierarchyFullName) {
    BlockWalker w{ctx};
    w.facts = &ctx.levels[hierarchyFullName];
    NodeRef h = ctx.tree.FindNode(HierarchyBasePath(hierarchyFullName));
    if (!h) return w;
    w.blocks = ctx.tree.FindNode("Data\\Blocks", h.Get());
    w.streams = ctx.tree.FindNode("Data\\Streams", h.Get());
    w.blockCount = w.CountBlocks();
    return w;
}

// ---------------------------------------------------------------------------------------------
// The run

bool CheckRunStatus(const void* logOwner, int32_t status) {
    switch (status) {
    case 8: return true;
    case 9: LogMessage(logOwner, 0, "Results available with errors!!!"); return true;
    case 10: LogMessage(logOwner, 0, "Results available with warnings!!!"); return true;
    default: LogMessage(logOwner, 1, "Results not available!!!"); return false;
    }
}

namespace {
// The answers the walk's memo keeps (some 300 bytes each, so about 600 MB at most). It holds the
// reads of the levels (their folders, the streams' and blocks' names, types and full names, the
// flow-connection and hierarchy ports), a few per stream and block, not the blocks' own reads: flowsheets
// of a few 100,000 items fit; a larger one starts afresh when the memo is full, and the facts of
// the levels (ExtractionContext.h) still answer what the blocks read of their streams.
constexpr size_t kExtractionMemoAnswers = 1 << 21;
// The answers one block's extraction keeps: enough for the stage tables of a large column.
constexpr size_t kBlockAnswers = 1 << 16;
}  // namespace

bool ExtractCaseFlowSheet(const CaseConnection& connection, DataExtract& sink, const void* logOwner,
                          FlowsheetState& state) {
    if (!CheckRunStatus(logOwner, connection.RunStatus())) return false;
    ExtractionContext context{connection.Tree(), sink, logOwner, state};
    return ExtractFlowSheet(context);
}

bool ExtractFlowSheet(ExtractionContext& ctx) {
    // Every node the walk reads is found, enumerated and read once while the memo holds it: a
    // level's folders and collections fetched again for the next child, a stream's or block's node
    // found again by its name. Each block reads through a memo of its own (WalkBlocks).
    NodeReadMemo memo(kExtractionMemoAnswers);
    NodeTree::MemoizedReads reads(ctx.tree, &memo);
    if (!ReadComponentList(ctx)) {
        LogMessage(ctx.logOwner, 1, "Could not retrieve the component information!!!");
        return false;
    }
    // The connections are gathered afresh by every run: a second run sends the ports of the case
    // as it stands then, each once, and nothing that a re-run of the case has removed.
    ctx.state.connections.Clear();
    WalkStreams(StreamWalker::TopLevel(ctx));
    WalkBlocks(BlockWalker::TopLevel(ctx));
    EmitConnectionBlocks(ctx);
    return true;
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

namespace {

// Lists the names, types and nodes of the level's blocks into its facts, once per walk: the reads
// the block walk makes, made before the streams need them.
void ListBlocks(const NodeTree& tree, LevelFacts* facts, HNode* blocks) {
    if (!facts || !blocks || facts->blocksListed) return;
    facts->blocksListed = true;
    const int32_t count = tree.NodeChildCount(blocks);
    facts->blockCount = count;
    facts->blockNames.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t failures = tree.FailureCount();
        std::string name = tree.HNodeRecordName(blocks, i);
        if (!IsFactName(name) || tree.FailureCount() != failures) {
            facts->blockNames.emplace_back();
            continue;
        }
        tree.KnownChildName(blocks, i, name);
        BlockFacts& block = facts->blocks[name];
        block.node = tree.NodeItem(blocks, i);  // read just before: no call
        std::string type = tree.HNodeRecordType(blocks, i);
        if (tree.FailureCount() == failures) block.type = std::move(type);
        facts->blockNames.push_back(std::move(name));
    }
}

}  // namespace

bool WalkStreams(const StreamWalker& walker) {
    const NodeTree& tree = walker.ctx.tree;
    ListBlocks(tree, walker.facts, walker.blocks.Get());
    for (int32_t i = 0; i < walker.streamCount; ++i) {
        PumpMessages();
        const std::string name = tree.HNodeRecordName(walker.streams.Get(), i);
        tree.KnownChildName(walker.streams.Get(), i, name);
        const uint64_t failures = tree.FailureCount();
        const std::string type = tree.HNodeRecordType(walker.streams.Get(), i);
        // A type read is a fact of the stream named name (names are unique in a level); only a
        // type read without warning can be non-empty.
        if (walker.facts && IsFactName(name) && tree.FailureCount() == failures) {
            StreamFacts& known = walker.facts->streams[name];
            known.type = type;
            // The child at i is the stream named name (already read: no call).
            if (!known.node) known.node = tree.NodeItem(walker.streams.Get(), i);
        }
        if (EqualsIgnoreCase(type, "MATERIAL")) ExtractMaterialStream(walker, name);
    }
    return true;
}

bool WalkBlocks(const BlockWalker& walker) {
    const NodeTree& tree = walker.ctx.tree;
    NodeReadMemo blockReads(kBlockAnswers);
    for (int32_t i = 0; i < walker.blockCount; ++i) {
        PumpMessages();
        const LevelFacts* listed = walker.facts && walker.facts->blocksListed ? walker.facts : nullptr;
        std::string name;
        if (listed && static_cast<size_t>(i) < listed->blockNames.size() && !listed->blockNames[i].empty()) {
            name = listed->blockNames[static_cast<size_t>(i)];
        } else {
            name = tree.HNodeRecordName(walker.blocks.Get(), i);
            tree.KnownChildName(walker.blocks.Get(), i, name);
        }
        // The child at i is the block named name: its type may be known from a stream ending there.
        // Its node from now on is this child (already read: no call), which the memo knows by path.
        BlockFacts* known = walker.facts && IsFactName(name) ? &walker.facts->blocks[name] : nullptr;
        if (known && !known->node) known->node = tree.NodeItem(walker.blocks.Get(), i);
        std::string type;
        if (known && !known->type.empty()) {
            type = known->type;
        } else {
            const uint64_t failures = tree.FailureCount();
            type = tree.HNodeRecordType(walker.blocks.Get(), i);
            if (known && tree.FailureCount() == failures) known->type = type;
        }
        type = ToUpper(type);
        if (type == "HIERARCHY") {
            // Its inner levels are walked as this one, with the walk's memo.
            DispatchBlock(walker, type, name);
            continue;
        }
        // What a block reads of its own nodes is asked for again only while it is extracted;
        // what its streams and its level share is kept in the facts. So the block's reads go
        // through a memo of its own, emptied after it, and the walk's memo stays small.
        {
            const NodeTree::MemoizedReads own(tree, &blockReads);
            DispatchBlock(walker, type, name);
        }
        blockReads.Clear();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Hierarchy blocks

namespace {

// The child of node named name, or null (a null node has no children).
NodeRef Child(const NodeTree& tree, HNode* node, const std::string& name) {
    if (!node || name.empty()) return nullptr;
    return tree.NodeItem(node, name);
}

// Records the inner side of each port of hierarchy block h.
void RecordHierarchyPorts(const NodeTree& tree, ConnectionTable& table, HNode* h) {
    NodeRef connections = FindBelow(tree, "Connections", h);
    if (!connections) return;
    NodeRef ports = FindBelow(tree, "Ports", h);
    NodeRef flowConnect = FindBelow(tree, "Data\\FlowConnect", h);
    NodeRef innerStreams = FindBelow(tree, "Data\\Streams", h);

    const int32_t count = tree.NodeChildCount(connections.Get());
    for (int32_t i = 0; i < count; ++i) {
        const std::string port = tree.HNodeRecordValue(connections.Get(), i);

        std::string portFull = port;
        if (NodeRef portNode = Child(tree, ports.Get(), port))
            portFull = tree.NodeFullName(portNode.Get(), port);

        if (!flowConnect) continue;
        const std::string upper = ToUpper(port);
        int32_t direction = -1;
        if (upper.find("(IN)") != std::string::npos)
            direction = 0;
        else if (upper.find("(OUT)") != std::string::npos)
            direction = 1;
        if (direction < 0) continue;

        std::string inner;
        if (NodeRef element = tree.NodeItem(flowConnect.Get(), direction)) {
            NodeRef elementPorts = FindBelow(tree, "Ports", element.Get());
            if (NodeRef portNode = Child(tree, elementPorts.Get(), port))
                inner = tree.HNodeRecordValue(portNode.Get(), 0);
        }
        if (inner.empty()) continue;
        NodeRef innerNode = Child(tree, innerStreams.Get(), inner);
        if (!innerNode) continue;
        const std::string innerFull = tree.NodeFullName(innerNode.Get(), inner);
        if (direction == 1)
            table.RecordConnection(portFull, port, inner, innerFull, std::string(), std::string());
        else
            table.RecordConnection(portFull, port, std::string(), std::string(), inner, innerFull);
    }
}

}  // namespace

bool ExtractHierarchyBlock(const BlockWalker& walker, const std::string& name) {
    ExtractionContext& ctx = walker.ctx;
    const NodeTree& tree = ctx.tree;
    NodeRef h = FindBelow(tree, name, walker.blocks.Get());
    if (!h) return false;

    RecordHierarchyPorts(tree, ctx.state.connections, h.Get());
    const std::string hFull = tree.NodeFullName(h.Get(), name);
    h.Reset();

    WalkStreams(StreamWalker::ForHierarchy(ctx, hFull));
    WalkBlocks(BlockWalker::ForHierarchy(ctx, hFull));
    return true;
}

StreamEnd ResolveStreamEnd(const StreamWalker& walker, const std::string& streamName,
                           const std::string& endName) {
    const NodeTree& tree = walker.ctx.tree;
    StreamEnd end;
    end.endFullName = endName;
    if (endName.empty()) return StreamEnd{};

    if (endName[0] == '.') {
        end.isConnection = true;
        NodeRef flowConnect = FindBelow(tree, "FlowConnect", walker.data.Get());
        NodeRef element = Child(tree, flowConnect.Get(), endName);
        if (!element) return end;
        if (NodeRef connections = FindBelow(tree, "Connections", element.Get())) {
            end.resolvedName = tree.HNodeRecordValue(connections.Get(), streamName);
            end.endFullName = end.resolvedName;
        }
        NodeRef ports = FindBelow(tree, "Ports", element.Get());
        if (NodeRef port = Child(tree, ports.Get(), end.resolvedName))
            end.endFullName = tree.NodeFullName(port.Get(), end.resolvedName);
        return end;
    }

    HNode* blocks = walker.blocks.Get();
    if (blocks && ToUpper(KnownBlockType(tree, walker.facts, blocks, endName)) == "HIERARCHY") {
        end.isConnection = true;
        NodeRef connections = FindBelow(tree, endName + "\\Connections", blocks);
        end.resolvedName = connections ? tree.HNodeRecordValue(connections.Get(), streamName) : std::string();
        end.endFullName = end.resolvedName;
        NodeRef ports = FindBelow(tree, endName + "\\Ports", blocks);
        if (NodeRef port = Child(tree, ports.Get(), end.resolvedName))
            end.endFullName = tree.NodeFullName(port.Get(), end.resolvedName);
        return end;
    }

    end.resolvedName = endName;
    end.endFullName = KnownBlockFullName(tree, walker.facts, blocks, endName);
    end.isConnection = false;
    return end;
}

// What every flowsheet-extraction routine works with: the state that lives as long as the query
// object, the context of one extraction run, the walkers of one flowsheet level, and the walk.
//
// A FlowsheetState (component list and connection table) lives as long as the query object; an
// ExtractionContext is built for each extraction run over it. WalkStreams and WalkBlocks visit one
// flowsheet level; DispatchBlock (BlockRoutines.h) picks the routine of each block by its type.
// The block routines are declared in BlockRoutines.h, the node reads they share in NodeReads.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "extraction/DataExtract.h"
#include "simulator/CaseConnection.h"
#include "simulator/NodeReadMemo.h"
#include "simulator/NodeTree.h"
#include "simulator/OstrelAutomation.h"  // complete node types for the walkers' references

// ---------------------------------------------------------------------------------------------
// State that lives as long as the query object.

// The component identifiers of the case, in the simulator's order. Replaced by every
// ReadComponentList; the property calculations read it.
struct ComponentList {
    std::vector<std::string> m_components;
    int32_t Count() const { return static_cast<int32_t>(m_components.size()); }
    void Clear() { m_components.clear(); }
};

// One hierarchy or flow-connection port: the stream that feeds it and the one that leaves it.
struct ConnectionRecord {
    std::string key;  // full name of the port
    std::string localPort;  // local port name
    std::string feedLocal;
    std::string feedFull;
    std::string productLocal;
    std::string productFull;
};

// The connections that cross hierarchy boundaries, keyed by port full name. Records are merged:
// a port seen once from outside and once from inside ends up with both of its streams.
class ConnectionTable {
public:
    // Creates the record for key when there is none, then copies every non-empty argument into
    // its field. An empty key does nothing.
    void RecordConnection(const std::string& key, const std::string& localPort, const std::string& feedLocal,
                          const std::string& feedFull, const std::string& productLocal,
                          const std::string& productFull);

    const ConnectionRecord* Find(const std::string& key) const;
    const std::map<std::string, ConnectionRecord>& Records() const { return m_objects; }
    int32_t RecordCount() const { return m_objectCount; }
    void Clear();

private:
    std::map<std::string, ConnectionRecord> m_objects;
    int32_t m_objectCount = 0;
};

// Owned by the query object. ExtractFlowSheet rebuilds the connection table at the start of each
// run, so a second run on the same object sends the connections of the case as it is then, once.
struct FlowsheetState {
    ComponentList components;
    ConnectionTable connections;
};

// ---------------------------------------------------------------------------------------------
// One extraction run.

// What the walk has read of the streams and blocks of one flowsheet level that more than one
// routine needs: a stream's node, full name, record type and ends are read by the stream walk and
// again by every block the stream connects; a block's node, record type and full name by the
// streams that end at it and again by the block walk. Only answers read cleanly are kept (no
// warning, no simulator failure meanwhile): a read that warned is made again where it is needed
// and warns again. Kept for the whole walk and never let go early, however large the flowsheet.
struct FullNameFact {
    bool known = false;  // the attribute was read and answered
    bool isText = false;  // it answered a text, which text holds; else the caller's fallback name
    std::string text;
};
struct StreamFacts {
    NodeRef node;
    FullNameFact fullName;
    std::string type;  // record type; empty while not known
    bool endsKnown = false;
    std::string source, destination;  // names of the first children of Ports\SOURCE and Ports\DEST
    // Output\STR_MAIN\PRES\MIXED and ...\MWMX\MIXED as the stream walk read them; MISSING_VALUE
    // while not read as a value (a read that found no value is made again where it is needed).
    double pressure = MISSING_VALUE;
    double molecularWeight = MISSING_VALUE;
};
struct BlockFacts {
    NodeRef node;
    FullNameFact fullName;
    std::string type;  // record type as read (not upper-cased); empty while not known
};
struct LevelFacts {
    std::unordered_map<std::string, StreamFacts> streams;
    std::unordered_map<std::string, BlockFacts> blocks;
    // The blocks' names by position in Data\Blocks, listed before the level's streams are walked
    // so that a stream's end finds its block's node, type and full name without looking it up by
    // name; an empty name was not read cleanly and is read again by the block walk.
    // The count read then is the block walk's count too, failed reads included: the level's blocks
    // are counted once.
    bool blocksListed = false;
    int32_t blockCount = 0;
    std::vector<std::string> blockNames;
};

struct ExtractionContext {
    const NodeTree& tree;
    DataExtract& sink;
    const void* logOwner;  // the query object, for LogMessage
    FlowsheetState& state;
    // By level: the hierarchy block's full name, "" for the top level.
    std::unordered_map<std::string, LevelFacts> levels{};
};

// The nodes of one flowsheet level for the stream walk (released when the walker goes).
struct StreamWalker {
    ExtractionContext& ctx;
    NodeRef data{};  // "Data" of the level
    NodeRef streams{};  // "Data\Streams"
    NodeRef blocks{};  // "Data\Blocks"
    int32_t streamCount = 0;
    LevelFacts* facts = nullptr;  // the level's, shared with its BlockWalker; null: none kept

    static StreamWalker TopLevel(ExtractionContext& ctx);
    static StreamWalker ForHierarchy(ExtractionContext& ctx, const std::string& hierarchyFullName);
};

// The nodes of one flowsheet level for the block walk. Every block routine runs on it: blocks
// are found below `blocks`, streams below `streams`.
struct BlockWalker {
    ExtractionContext& ctx;
    NodeRef blocks{};  // "Data\Blocks"
    NodeRef streams{};  // "Data\Streams"
    int32_t blockCount = 0;
    LevelFacts* facts = nullptr;  // the level's, shared with its StreamWalker; null: none kept

    static BlockWalker TopLevel(ExtractionContext& ctx);
    // The number of blocks: the count the stream walk listed them by, else read.
    int32_t CountBlocks() const;
    // No nodes and a count of 0 when the hierarchy block cannot be found.
    static BlockWalker ForHierarchy(ExtractionContext& ctx, const std::string& hierarchyFullName);
};

// ---------------------------------------------------------------------------------------------
// Entry points for GetFlowSheetData.

// Run status 8 passes, 9 and 10 pass with a warning, anything else logs the error
// "Results not available!!!" and fails.
bool CheckRunStatus(const void* logOwner, int32_t status);

// Component list (error "Could not retrieve the component information!!!" and false when it
// cannot be read), then the stream walk, the block walk and the CONNECT pseudo-blocks.
bool ExtractFlowSheet(ExtractionContext& ctx);

// GetFlowSheetData: the run status of the connected case decides (CheckRunStatus), then the
// whole flowsheet goes to sink (ExtractFlowSheet).
bool ExtractCaseFlowSheet(const CaseConnection& connection, DataExtract& sink, const void* logOwner,
                          FlowsheetState& state);

// ---------------------------------------------------------------------------------------------
// The walk (FlowsheetWalk.cpp).

bool WalkStreams(const StreamWalker& walker);
bool WalkBlocks(const BlockWalker& walker);

struct StreamEnd {
    std::string resolvedName;  // the port (connections) or block name the end stands for
    std::string endFullName;  // what goes into AddStream as the end
    bool isConnection = false;  // a hierarchy or flow-connection port
};
StreamEnd ResolveStreamEnd(const StreamWalker& walker, const std::string& streamName,
                           const std::string& endName);

// Reads through the level's facts (FlowsheetWalk.cpp). Each gives what the plain read gives, with
// its warnings; facts null: the plain read.
// The stream's node below the level's streams node (null when missing).
NodeRef KnownStreamNode(const NodeTree& tree, LevelFacts* facts, HNode* streams, const std::string& name,
                        StreamFacts** kept = nullptr);
// ChildFullName(streams, name) for a stream of the level.
std::string KnownStreamFullName(const NodeTree& tree, LevelFacts* facts, HNode* streams, const std::string& name);
// NodeFullName(node, fallback) with the fact kept for the node.
std::string KnownFullName(const NodeTree& tree, FullNameFact* fact, HNode* node, const std::string& fallback);
// The names of the first children of Ports\SOURCE and Ports\DEST below the stream, as read
// (empty when missing), each end warning as HNodeRecordName does.
void KnownStreamEnds(const NodeTree& tree, StreamFacts* kept, HNode* stream, std::string& source,
                     std::string& destination);
// The block's node below the level's blocks node, null when missing (no warning).
NodeRef KnownBlockNode(const NodeTree& tree, LevelFacts* facts, HNode* blocks, const std::string& name,
                       BlockFacts** kept = nullptr);
// ChildFullName(blocks, name) for a block of the level.
std::string KnownBlockFullName(const NodeTree& tree, LevelFacts* facts, HNode* blocks, const std::string& name);
// HNodeRecordType(blocks, name) for a block of the level.
std::string KnownBlockType(const NodeTree& tree, LevelFacts* facts, HNode* blocks, const std::string& name);

// Sends the CONNECT pseudo-block of every record that has a key, a feed and a product.
void EmitConnectionBlocks(ExtractionContext& ctx);

// Dispatches the calling thread's waiting window messages; returns when the queue is empty.
void PumpMessages();

// "Data\Blocks\H1\Data\Blocks\H2" for the hierarchy full name H1.H2.
std::string HierarchyBasePath(const std::string& hierarchyFullName);

// ---------------------------------------------------------------------------------------------
// Streams (StreamExtraction.cpp).

bool ReadComponentList(ExtractionContext& ctx);
void ExtractMaterialStream(const StreamWalker& walker, const std::string& name);

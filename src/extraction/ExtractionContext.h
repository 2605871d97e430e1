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

struct ExtractionContext {
    const NodeTree& tree;
    DataExtract& sink;
    const void* logOwner;  // the query object, for LogMessage
    FlowsheetState& state;
};

// The nodes of one flowsheet level for the stream walk (released when the walker goes).
struct StreamWalker {
    ExtractionContext& ctx;
    NodeRef data{};  // "Data" of the level
    NodeRef streams{};  // "Data\Streams"
    NodeRef blocks{};  // "Data\Blocks"
    int32_t streamCount = 0;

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

    static BlockWalker TopLevel(ExtractionContext& ctx);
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

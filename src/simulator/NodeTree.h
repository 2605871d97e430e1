// Reading the simulator's data tree: every failure becomes a neutral result (null, "", 0 or
// MISSING_VALUE), never an error for the caller. References handed out are owned by the caller.
//
// Two kinds of failure are told apart here, once for every caller. The simulator's not-found
// answers (no such node, child or attribute) and a node without children are normal: the neutral
// result, silently or with the warning the operation names. Any other failure means the simulator
// could not answer (disconnected, crashed): the operation still gives its neutral result, and the
// failure is recorded. Within a SimulatorFailureScope (one interface call) the first failure of
// each operation with each HRESULT is logged as a warning naming the operation, the node path and
// the HRESULT, later ones are only counted, and the interface call fails at its end.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ComRef.h"
#include "platform/Platform.h"

struct HNode;
struct HNodeCollection;

// The value of a real number that could not be read.
inline constexpr double MISSING_VALUE = 1e35;
inline bool IsMissingValue(double x) { return x >= MISSING_VALUE; }
inline bool IsMissingOrZero(double x) { return x == 0.0 || x >= MISSING_VALUE; }

using NodeRef = ComRef<HNode>;
using CollectionRef = ComRef<HNodeCollection>;

// Node kinds for FullNodePath.
inline constexpr int kStreamNode = 1;

// Turns a dotted hierarchical name (H1.H2.S5) into a tree path
// (Data\Blocks\H1\Data\Blocks\H2\Data\Streams\S5 for a stream).
std::string FullNodePath(const std::string& name, int kind);

class SimulatorFailureScope;
class NodeReadMemo;

class NodeTree {
public:
    // logOwner: the query object on whose behalf warnings are written.
    explicit NodeTree(const void* logOwner = nullptr) : m_logOwner(logOwner) {}

    // The root node, where lookups without a start node begin (shared, not owned).
    void SetRoot(HNode* root) {
        m_root = root;
        m_paths.clear();
    }
    HNode* Root() const { return m_root; }
    // The query object on whose behalf warnings are written.
    const void* LogOwner() const { return m_logOwner; }

    NodeRef FindNode(const std::string& path, HNode* start = nullptr) const;
    CollectionRef NodeChildren(HNode* node) const;
    int32_t NodeChildCount(HNode* node) const;

    NodeRef NodeItem(HNodeCollection* children, const std::string& name) const;
    NodeRef NodeItem(HNodeCollection* children, int32_t index) const;
    NodeRef NodeItem(HNode* node, const std::string& name) const;
    NodeRef NodeItem(HNode* node, const std::string& name, const std::string& second) const;
    NodeRef NodeItem(HNode* node, int32_t index) const;

    double NodeDoubleValue(HNode* node) const;  // in unit index 1
    int32_t NodeIntValue(HNode* node) const;
    double PathDoubleValue(const std::string& path, HNode* start = nullptr) const;
    // PathDoubleValue of the node at prefix + path below start, found in one lookup; a failed
    // lookup is logged with path alone, as PathDoubleValue(path, node at prefix) would log it
    // (the caller knows the node at prefix exists, or wants the warning when it does not).
    double PathDoubleValue(const std::string& prefix, const std::string& path, HNode* start) const;
    // FindNode that also tells why nothing was found: *answered is S_OK when the lookup answered
    // (with the node, or with none after a recorded failure), else the lookup's failure.
    NodeRef FindNode(const std::string& path, HNode* start, HRESULT* answered) const;

    std::string HNodeRecordType(HNode* node, int32_t index) const;  // -1: the node itself
    std::string HNodeRecordType(HNode* node, const std::string& name) const;  // "": the node itself
    std::string HNodeRecordName(HNode* node, int32_t index) const;  // -1: the node itself
    std::string HNodeRecordValue(HNode* node, const std::string& name) const;
    std::string HNodeRecordValue(HNode* node, int32_t index) const;  // -1: the node itself

    std::string NodeFullName(HNode* node, const std::string& name) const;
    // The full-name attribute (65) as NodeFullName reads it, without its fallback and warning:
    // false when the call did not succeed (or node is null); *isText tells whether it gave a text,
    // which *text then holds. One read, shared with NodeFullName through a memo in use.
    bool FullNameAttribute(HNode* node, bool* isText, std::string* text) const;
    std::string ChildFullName(HNode* parent, const std::string& path) const;

    // Tells a memo in use (MemoizedReads) that the child at position index of node is the one named
    // name: a later search for it by name is answered with the same node, and reads of it are
    // shared. Only for children whose names are unique (the streams and blocks of a flowsheet
    // level). Makes no call into the simulator.
    void KnownChildName(HNode* node, int32_t index, const std::string& name) const;

    // Marks the node in the simulator's window; a null node clears all marks (on the root).
    void HighlightNode(HNode* node) const;

    // A numbered attribute of node into *value (VT_EMPTY before); false when the node is null, has
    // no such attribute, or the call failed (recorded).
    bool NodeAttribute(HNode* node, LONG attribute, VARIANT* value) const;
    // The count of children along a dimension of a collection; 0 when it cannot be read.
    int32_t CollectionRowCount(HNodeCollection* children, LONG dimension) const;

    // The answer of a simulator call made outside these operations: true for a success; a failure
    // other than not-found is recorded as for the operations. object is the node or collection
    // called (null: the application), detail what it was asked for.
    bool CallSucceeded(HRESULT hr, const char* operation, const void* object,
                       const std::string& detail = std::string()) const;
    // False, with the failure recorded, for a call that answered S_OK without the node it must give
    // (a find that "found" nothing, an application without a root); true otherwise. A name read
    // that succeeds with an empty name is recorded the same way.
    bool NodeDelivered(HRESULT hr, const void* node, const char* operation, const void* object,
                       const std::string& detail = std::string()) const;

    // Simulator failures recorded on this tree since it was made (never reset): a caller that
    // keeps what it read can tell whether a failure happened meanwhile.
    uint64_t FailureCount() const { return m_failureCount; }

    // While it lives, the tree answers the reads it has made before from memo (NodeReadMemo.h)
    // and keeps there what it reads. Warnings an answer came with are written again each time
    // it is used, as the read itself would have written them. An answer that came with a
    // simulator failure is never kept: the read is made again, and fails (and is recorded)
    // again or answers. Scopes nest; the innermost memo is used.
    class MemoizedReads {
    public:
        // memo null: the reads of the scope go to the simulator (a read that must see the case
        // as it is now, such as its run stamp).
        MemoizedReads(const NodeTree& tree, NodeReadMemo* memo);
        ~MemoizedReads();
        MemoizedReads(const MemoizedReads&) = delete;
        MemoizedReads& operator=(const MemoizedReads&) = delete;

    private:
        const NodeTree& m_tree;
        NodeReadMemo* m_outer;
    };

private:
    friend class SimulatorFailureScope;
    enum class Reply { Ok, Absent, Failed };
    struct FailureRecord {
        std::vector<std::pair<std::string, HRESULT>> logged;  // operation and HRESULT, once each
        int32_t failures = 0;
    };

    // Classifies hr; a failure is recorded and, within a scope, logged once per operation and HRESULT.
    // lookup: a refused locator (E_INVALIDARG) counts as not found.
    Reply Classify(HRESULT hr, const char* operation, const void* object, const std::string& detail,
                   bool lookup = false) const;
    void Record(HRESULT hr, const char* operation, const void* object, const std::string& detail) const;
    // The path a node or collection was handed out under ("" for the root, "?" when unknown).
    const std::string& PathOf(const void* object) const;
    // object was handed out as the child at below (a path, or a note in brackets) of parent.
    void Remember(const void* object, const void* parent, const std::string& below) const;
    NodeRef Find(HNode* base, const std::string& path, HRESULT& hr) const;
    NodeRef Item(HNodeCollection* children, const VARIANT& loc1, const VARIANT& loc2,
                 const std::string& locator) const;
    NodeRef ItemByName(HNodeCollection* children, const std::string& name) const;
    NodeRef ItemByNames(HNodeCollection* children, const std::string& first, const std::string& second) const;
    NodeRef ItemByIndex(HNodeCollection* children, int32_t index) const;
    std::string RecordType(HNode* node, bool& ok) const;
    std::string NameOf(HNode* node) const;
    std::string TextValue(HNode* node) const;

    const void* m_logOwner;
    HNode* m_root = nullptr;
    mutable FailureRecord* m_scope = nullptr;
    mutable uint64_t m_failureCount = 0;
    // Paths of the nodes and collections handed out, for the failure warnings. An address used
    // again by a later object is overwritten when that object is handed out.
    mutable std::unordered_map<const void*, std::string> m_paths;
    mutable NodeReadMemo* m_memo = nullptr;
};

// One interface call's view of simulator failures: while it lives, failures on the tree are logged
// once per operation and HRESULT; when it ends with failures it logs the error
// "<method>: <n> call(s) into the simulator failed". Scopes nest (a call re-entered while the thread
// pumps messages has its own).
class SimulatorFailureScope {
public:
    SimulatorFailureScope(const NodeTree& tree, const char* method);
    ~SimulatorFailureScope();
    SimulatorFailureScope(const SimulatorFailureScope&) = delete;
    SimulatorFailureScope& operator=(const SimulatorFailureScope&) = delete;

    int32_t Failures() const { return m_record.failures; }
    bool Failed() const { return m_record.failures > 0; }
    // hr, or E_FAIL when hr is a success and a simulator call failed in the scope.
    HRESULT Result(HRESULT hr) const { return SUCCEEDED(hr) && Failed() ? E_FAIL : hr; }

private:
    const NodeTree& m_tree;
    const char* m_method;
    NodeTree::FailureRecord m_record;
    NodeTree::FailureRecord* m_outer;
};

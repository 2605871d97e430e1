#include "simulator/NodeTree.h"

#include <utility>

#include "simulator/NodeReadMemo.h"

#include "simulator/Log.h"
#include "simulator/AutomationText.h"
#include "simulator/OstrelAutomation.h"

namespace {

VARIANT Empty() {
    VARIANT v;
    VariantInit(&v);
    return v;
}

VARIANT Int4(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Takes an out reference; one returned together with a failure is released, not kept.
template <class T>
ComRef<T> AdoptIf(T* p, bool ok) {
    ComRef<T> ref = ComRef<T>::Adopt(p);
    if (!ok) ref.Reset();
    return ref;
}

// Text of a VT_BSTR, else the empty string.
std::string TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? BstrToString(v.bstrVal) : std::string(); }

std::string Join(const std::string& base, const std::string& path) {
    if (base.empty()) return path;
    if (path.empty()) return base;
    return base + '\\' + path;
}

using Memo = NodeReadMemo;

Memo::Key KeyOf(const void* object, Memo::Op op, int32_t index = 0, std::string_view first = {},
                std::string_view second = {}) {
    return Memo::Key{object, op, index, first, second};
}

// The answer kept for the key, or the read's own answer, kept unless a simulator failure was
// recorded while it was made (failures: the tree's failure count). holder: the object the key
// names by address (null for a key by path); path: the path of the node or collection answered.
template <class Read>
Memo::Answer Memoized(Memo& memo, const Memo::Key& key, IUnknown* holder, const uint64_t& failures, Read read,
                      const std::string_view* path = nullptr) {
    if (const Memo::Answer* kept = memo.Find(key)) return *kept;
    const uint64_t before = failures;
    Memo::Answer answer = read();
    if (failures == before) memo.Keep(key, key.object ? holder : nullptr, answer, path);
    return answer;
}

// A path of names that can be joined to another: no empty name, no name with a '\'.
bool IsPlainPath(const std::string& path) {
    return !path.empty() && path.front() != '\\' && path.back() != '\\' &&
           path.find("\\\\") == std::string::npos;
}
bool IsPlainName(const std::string& name) { return !name.empty() && name.find('\\') == std::string::npos; }

// Beyond this many remembered paths the oldest are forgotten (their warnings then say "?").
constexpr size_t kMaxRememberedPaths = 200000;
// Until this many paths are remembered the map grows as it needs; then it takes room for all.
constexpr size_t kPathsBeforeRoom = 4096;

}  // namespace

std::string FullNodePath(const std::string& name, int kind) {
    const char* lastFolder = kind == kStreamNode ? "Data\\Streams\\" : "Data\\Blocks\\";
    size_t dot = name.find('.');
    if (dot == std::string::npos) return lastFolder + name;

    // Each cut is at a '.'; the next search begins two characters after it, so a segment after
    // a cut is never empty unless the name ends there ("A..B" cuts once: "A" and ".B").
    std::string path;
    size_t start = 0;
    bool first = true;
    while (dot != std::string::npos) {
        path += first ? "Data\\Blocks\\" : "\\Data\\Blocks\\";
        path.append(name, start, dot - start);
        first = false;
        start = dot + 1;
        const size_t from = dot + 2;
        dot = from < name.size() ? name.find('.', from) : std::string::npos;
    }
    path += '\\';
    path += lastFolder;
    path.append(name, start, std::string::npos);
    return path;
}

// ---- classification -------------------------------------------------------------------------

NodeTree::Reply NodeTree::Classify(HRESULT hr, const char* operation, const void* object,
                                   const std::string& detail, bool lookup) const {
    if (SUCCEEDED(hr)) return Reply::Ok;
    if (hr == kOstrelNotFound || hr == kOstrelNoAttribute || (lookup && hr == E_INVALIDARG))
        return Reply::Absent;
    Record(hr, operation, object, detail);
    return Reply::Failed;
}

void NodeTree::Record(HRESULT hr, const char* operation, const void* object,
                      const std::string& detail) const {
    ++m_failureCount;
    // detail is a path below the object, or a note in brackets on what was asked of it.
    std::string where = object ? PathOf(object) : std::string("the application");
    if (where.empty()) where = "the root";
    if (!detail.empty())
        where = detail.front() == '(' ? where + ' ' + detail : Join(where == "the root" ? "" : where, detail);
    if (m_scope) {
        ++m_scope->failures;
        for (const auto& [op, code] : m_scope->logged)
            if (code == hr && op == operation) return;
        m_scope->logged.emplace_back(operation, hr);
    }
    if (SUCCEEDED(hr))
        LogMessage(m_logOwner, 0, "Simulator call %s answered success without a result for %s", operation,
                   where.c_str());
    else
        LogMessage(m_logOwner, 0, "Simulator call %s failed for %s (HRESULT 0x%08X)", operation,
                   where.c_str(), static_cast<unsigned>(hr));
}

bool NodeTree::NodeDelivered(HRESULT hr, const void* node, const char* operation, const void* object,
                             const std::string& detail) const {
    if (hr != S_OK || node) return true;
    Record(hr, operation, object, detail);
    return false;
}

bool NodeTree::CallSucceeded(HRESULT hr, const char* operation, const void* object,
                             const std::string& detail) const {
    return Classify(hr, operation, object, detail) == Reply::Ok;
}

const std::string& NodeTree::PathOf(const void* object) const {
    static const std::string kRoot, kUnknown("?");
    if (object && object == m_root) return kRoot;
    const auto it = m_paths.find(object);
    return it != m_paths.end() ? it->second : kUnknown;
}

void NodeTree::Remember(const void* object, const void* parent, const std::string& below) const {
    if (!object || object == parent) return;
    if (m_paths.size() >= kMaxRememberedPaths) m_paths.clear();
    // A walk hands out far more nodes than a few lookups: once it is past a few thousand, room for
    // them all, rather than the map growing (and relinking every path) step by step.
    if (m_paths.size() == kPathsBeforeRoom) m_paths.reserve(kMaxRememberedPaths);
    // Built in place: an address used again keeps its string's storage, so a walk does not
    // allocate a path for every node it is handed. References into the map survive its rehashing.
    const std::string& base = PathOf(parent);
    std::string& path = m_paths[object];
    path.assign(base);
    if (!base.empty() && !below.empty()) path += '\\';
    path += below;
}

SimulatorFailureScope::SimulatorFailureScope(const NodeTree& tree, const char* method)
    : m_tree(tree), m_method(method), m_outer(tree.m_scope) {
    tree.m_scope = &m_record;
}

SimulatorFailureScope::~SimulatorFailureScope() {
    m_tree.m_scope = m_outer;
    if (m_record.failures > 0)
        LogMessage(m_tree.m_logOwner, 1, "%s: %d call%s into the simulator failed", m_method,
                   m_record.failures, m_record.failures == 1 ? "" : "s");
}

namespace {

// The path of a node or collection the key of a read can use: the root's (""), or one the memo
// holds (its number in *id, its text in path).
bool KnownPath(const Memo& memo, const void* root, const void* object, std::string_view& path,
               uint32_t* id = nullptr) {
    if (id) *id = Memo::kNoPath;
    if (object && object == root) {
        path = {};
        return true;
    }
    const uint32_t known = memo.PathIdOf(object);
    if (known == Memo::kNoPath) return false;
    if (id) *id = known;
    path = memo.PathText(known);
    return true;
}

// The key of a read of a node or collection: by its path when it is known, else by its address.
// argument must outlive the key.
Memo::Key ReadKey(const Memo& memo, const void* root, const void* object, Memo::Op op, int32_t index = 0,
                  std::string_view argument = {}) {
    std::string_view path;
    uint32_t id = Memo::kNoPath;
    if (!KnownPath(memo, root, object, path, &id)) return KeyOf(object, op, index, argument);
    Memo::Key key = KeyOf(nullptr, op, index, path, argument);
    key.path = id;
    return key;
}

std::string JoinView(std::string_view base, const std::string& path) {
    if (base.empty()) return path;
    std::string joined;
    joined.reserve(base.size() + 1 + path.size());
    joined.append(base);
    if (!path.empty()) {
        joined += '\\';
        joined += path;
    }
    return joined;
}

IUnknown* HolderOf(const Memo::Key& key, IUnknown* object) { return key.object ? object : nullptr; }

// The node a read of an item of children answers, memoised under key. A key by path gives the
// item the path of its collection, "\\\\" and step (how the item is located in the collection).
template <class Read>
NodeRef MemoizedItem(Memo& memo, const Memo::Key& key, HNodeCollection* children, const uint64_t& failures,
                     std::string_view step, Read read) {
    std::string path;
    if (!key.object) {
        path.reserve(key.first.size() + 2 + step.size());
        path.append(key.first);
        path += "\\\\";
        path.append(step);
    }
    const std::string_view pathView(path);
    return Memoized(
               memo, key, HolderOf(key, children), failures,
               [&] {
                   Memo::Answer a;
                   a.node = read();
                   return a;
               },
               key.object ? nullptr : &pathView)
        .node;
}

}  // namespace

NodeTree::MemoizedReads::MemoizedReads(const NodeTree& tree, NodeReadMemo* memo)
    : m_tree(tree), m_outer(std::exchange(tree.m_memo, memo)) {}

NodeTree::MemoizedReads::~MemoizedReads() { m_tree.m_memo = m_outer; }

// ---- calls ------------------------------------------------------------------------------------

NodeRef NodeTree::Find(HNode* base, const std::string& path, HRESULT& hr) const {
    if (m_memo) {
        std::string_view known;
        std::string full;
        const bool named = IsPlainPath(path) && KnownPath(*m_memo, m_root, base, known);
        if (named) full = JoinView(known, path);
        const std::string_view fullView(full);
        const Memo::Key key =
            named ? KeyOf(nullptr, Memo::Op::NodeAt, 0, full) : KeyOf(base, Memo::Op::Find, 0, path);
        Memo::Answer answer = Memoized(
            *m_memo, key, HolderOf(key, base), m_failureCount,
            [&] {
                Memo::Answer a;
                NodeReadMemo* memo = std::exchange(m_memo, nullptr);
                a.node = Find(base, path, a.hr);
                m_memo = memo;
                return a;
            },
            named ? &fullView : nullptr);
        hr = answer.hr;
        return std::move(answer.node);
    }
    ScopedBstr bpath(path);
    HNode* found = nullptr;
    hr = base->FindNode(bpath.Get(), &found);
    NodeRef node = AdoptIf(found, hr == S_OK);
    if (hr != S_OK)
        Classify(hr, "HNode::FindNode", base, path, true);
    else if (NodeDelivered(hr, found, "HNode::FindNode", base, path))
        Remember(node.Get(), base, path);
    return node;
}

NodeRef NodeTree::Item(HNodeCollection* children, const VARIANT& loc1, const VARIANT& loc2,
                       const std::string& locator) const {
    HNode* item = nullptr;
    const HRESULT hr = children->get_Item(loc1, loc2, Empty(), Empty(), Empty(), &item);
    NodeRef node = AdoptIf(item, SUCCEEDED(hr));
    if (FAILED(hr))
        Classify(hr, "HNodeCollection::get_Item", children, locator, true);
    else if (node)
        Remember(node.Get(), children, locator);
    return node;
}

NodeRef NodeTree::ItemByName(HNodeCollection* children, const std::string& name) const {
    const auto read = [&] {
        ScopedVariant loc;
        loc.v.vt = VT_BSTR;
        loc.v.bstrVal = MakeBstr(name);
        return Item(children, loc.v, Empty(), name);
    };
    if (!m_memo) return read();
    std::string_view known;
    std::string full;
    const bool named = IsPlainName(name) && KnownPath(*m_memo, m_root, children, known);
    if (named) full = JoinView(known, name);
    const std::string_view fullView(full);
    const Memo::Key key =
        named ? KeyOf(nullptr, Memo::Op::NodeAt, 0, full) : KeyOf(children, Memo::Op::ItemByName, 0, name);
    return Memoized(
               *m_memo, key, HolderOf(key, children), m_failureCount,
               [&] {
                   Memo::Answer a;
                   a.node = read();
                   a.hr = a.node ? S_OK : kOstrelNotFound;  // as a search by path would answer
                   return a;
               },
               named ? &fullView : nullptr)
        .node;
}

NodeRef NodeTree::ItemByNames(HNodeCollection* children, const std::string& first,
                              const std::string& second) const {
    const auto read = [&] {
        ScopedVariant loc1;
        loc1.v.vt = VT_BSTR;
        loc1.v.bstrVal = MakeBstr(first);
        ScopedVariant loc2;
        loc2.v.vt = VT_BSTR;
        loc2.v.bstrVal = MakeBstr(second);
        return Item(children, loc1.v, loc2.v, "(" + first + ", " + second + ")");
    };
    if (!m_memo) return read();
    // Names of a cell hold no '\\', so "\\\\" keeps the cell's path apart from every path of names.
    const std::string cell = first + '\x1f' + second;
    const Memo::Key key = ReadKey(*m_memo, m_root, children, Memo::Op::ItemByNames, 0, cell);
    return MemoizedItem(*m_memo, key, children, m_failureCount, "(" + cell + ")", read);
}

NodeRef NodeTree::ItemByIndex(HNodeCollection* children, int32_t index) const {
    const auto read = [&] { return Item(children, Int4(index), Empty(), "[" + std::to_string(index) + "]"); };
    if (!m_memo) return read();
    const Memo::Key key = ReadKey(*m_memo, m_root, children, Memo::Op::ItemByIndex, index);
    return MemoizedItem(*m_memo, key, children, m_failureCount, "#" + std::to_string(index), read);
}

// Record type (attribute 6); ok tells whether the call itself succeeded.
std::string NodeTree::RecordType(HNode* node, bool& ok) const {
    const auto read = [&] {
        ScopedVariant value;
        const HRESULT hr = node->get_AttributeValue(kAttrRecordType, Empty(), &value.v);
        ok = Classify(hr, "HNode::get_AttributeValue", node, "(record type)") == Reply::Ok;
        return ok ? TextOf(value.v) : std::string();
    };
    if (!m_memo) return read();
    const Memo::Key key = ReadKey(*m_memo, m_root, node, Memo::Op::RecordType);
    Memo::Answer answer = Memoized(*m_memo, key, HolderOf(key, node), m_failureCount, [&] {
        Memo::Answer a;
        a.text = read();
        a.ok = ok;
        return a;
    });
    ok = answer.ok;
    return std::move(answer.text);
}

std::string NodeTree::NameOf(HNode* node) const {
    const auto read = [&] {
        BSTR name = nullptr;
        const HRESULT hr = node->get_Name(Empty(), &name);
        std::string text =
            Classify(hr, "HNode::get_Name", node, {}) == Reply::Ok ? BstrToString(name) : std::string();
        if (name) SysFreeString(name);
        // Every node has a name (a path cannot hold an empty one): a success without one is no answer.
        if (SUCCEEDED(hr) && text.empty()) Record(hr, "HNode::get_Name", node, {});
        return text;
    };
    if (!m_memo) return read();
    return Memoized(*m_memo, ReadKey(*m_memo, m_root, node, Memo::Op::Name), node, m_failureCount,
                    [&] {
                        Memo::Answer a;
                        a.text = read();
                        return a;
                    })
        .text;
}

// Text value: only a VT_BSTR value counts.
std::string NodeTree::TextValue(HNode* node) const {
    const auto read = [&] {
        ScopedVariant value;
        const HRESULT hr = node->get_Value(Empty(), &value.v);
        return Classify(hr, "HNode::get_Value", node, {}) == Reply::Ok ? TextOf(value.v) : std::string();
    };
    if (!m_memo) return read();
    return Memoized(*m_memo, ReadKey(*m_memo, m_root, node, Memo::Op::Text), node, m_failureCount,
                    [&] {
                        Memo::Answer a;
                        a.text = read();
                        return a;
                    })
        .text;
}

// ---- operations -------------------------------------------------------------------------------

NodeRef NodeTree::FindNode(const std::string& path, HNode* start) const {
    HNode* base = start ? start : m_root;
    if (!base) return nullptr;
    HRESULT hr = S_OK;
    return Find(base, path, hr);
}

CollectionRef NodeTree::NodeChildren(HNode* node) const {
    if (!node) return nullptr;
    if (m_memo) {
        const Memo::Key key = ReadKey(*m_memo, m_root, node, Memo::Op::Children);
        return Memoized(
                   *m_memo, key, HolderOf(key, node), m_failureCount,
                   [&] {
                       Memo::Answer a;
                       NodeReadMemo* memo = std::exchange(m_memo, nullptr);
                       a.children = NodeChildren(node);
                       m_memo = memo;
                       return a;
                   },
                   key.object ? nullptr : &key.first)
            .children;
    }
    HNodeCollection* children = nullptr;
    const HRESULT hr = node->get_Elements(&children);
    CollectionRef collection = AdoptIf(children, SUCCEEDED(hr));
    if (FAILED(hr))
        Classify(hr, "HNode::get_Elements", node, {});
    else if (collection)
        Remember(collection.Get(), node, {});
    return collection;
}

int32_t NodeTree::NodeChildCount(HNode* node) const {
    CollectionRef children = NodeChildren(node);
    if (!children) return 0;
    const auto read = [&] {
        LONG count = 0;
        const HRESULT hr = children->get_Count(&count);
        if (Classify(hr, "HNodeCollection::get_Count", children.Get(), {}) != Reply::Ok || count < 0)
            return 0;
        return static_cast<int32_t>(count);
    };
    if (!m_memo) return read();
    return Memoized(*m_memo, ReadKey(*m_memo, m_root, children.Get(), Memo::Op::Count), children.Get(),
                    m_failureCount,
                    [&] {
                        Memo::Answer a;
                        a.integer = read();
                        return a;
                    })
        .integer;
}

NodeRef NodeTree::NodeItem(HNodeCollection* children, const std::string& name) const {
    if (!children) {
        LogMessage(m_logOwner, 0, "Error in CQueryOstrel::NodeItem");
        return nullptr;
    }
    return ItemByName(children, name);
}

NodeRef NodeTree::NodeItem(HNodeCollection* children, int32_t index) const {
    if (!children) {
        LogMessage(m_logOwner, 0, "Error in CQueryOstrel::NodeItem");
        return nullptr;
    }
    return ItemByIndex(children, index);
}

NodeRef NodeTree::NodeItem(HNode* node, const std::string& name) const {
    if (!node) {
        LogMessage(m_logOwner, 0, "Error in CQueryOstrel::NodeItem");
        return nullptr;
    }
    CollectionRef children = NodeChildren(node);
    if (!children) return nullptr;
    return ItemByName(children.Get(), name);
}

NodeRef NodeTree::NodeItem(HNode* node, const std::string& name, const std::string& second) const {
    if (!node) {
        LogMessage(m_logOwner, 0, "Error in CQueryOstrel::NodeItem");
        return nullptr;
    }
    CollectionRef children = NodeChildren(node);
    if (!children) return nullptr;
    return ItemByNames(children.Get(), name, second);
}

NodeRef NodeTree::NodeItem(HNode* node, int32_t index) const {
    if (!node) {
        LogMessage(m_logOwner, 0, "Error in CQueryOstrel::NodeItem");
        return nullptr;
    }
    CollectionRef children = NodeChildren(node);
    if (!children) return nullptr;
    return ItemByIndex(children.Get(), index);
}

double NodeTree::NodeDoubleValue(HNode* node) const {
    if (!node) return MISSING_VALUE;
    if (m_memo) {
        return Memoized(*m_memo, ReadKey(*m_memo, m_root, node, Memo::Op::Double), node, m_failureCount,
                        [&] {
                            Memo::Answer a;
                            NodeReadMemo* memo = std::exchange(m_memo, nullptr);
                            a.real = NodeDoubleValue(node);
                            m_memo = memo;
                            return a;
                        })
            .real;
    }

    // Real numbers are always read in unit index 1; the node's own unit index is put back after.
    // When the unit index cannot be read or set, the value is not read: it would be in unknown units.
    LONG unitIndex = 0;
    {
        ScopedVariant attr;
        const HRESULT hr = node->get_AttributeValue(kAttrUnitIndex, Empty(), &attr.v);
        const Reply reply = Classify(hr, "HNode::get_AttributeValue", node, "(unit index)");
        if (reply == Reply::Failed) return MISSING_VALUE;
        if (reply == Reply::Ok && attr.v.vt == VT_I4) unitIndex = attr.v.lVal;
    }
    // A node already in unit index 1 is read as it is: the two writes would change nothing.
    const bool switchUnits = unitIndex != 0 && unitIndex != 1;
    if (switchUnits) {
        const HRESULT hr = node->put_AttributeValue(kAttrUnitIndex, Empty(), Int4(1));
        if (Classify(hr, "HNode::put_AttributeValue", node, "(unit index)") != Reply::Ok)
            return MISSING_VALUE;
    }

    double result = MISSING_VALUE;
    {
        ScopedVariant value;
        const HRESULT hr = node->get_Value(Empty(), &value.v);
        if (Classify(hr, "HNode::get_Value", node, {}) == Reply::Ok && value.v.vt == VT_R8)
            result = value.v.dblVal;
    }

    if (switchUnits) {
        VARIANT selector;
        VariantInit(&selector);
        selector.vt = VT_BOOL;
        selector.boolVal = 1;
        const HRESULT hr = node->put_AttributeValue(kAttrUnitIndex, selector, Int4(unitIndex));
        Classify(hr, "HNode::put_AttributeValue", node, "(unit index)");
    }
    return result;
}

int32_t NodeTree::NodeIntValue(HNode* node) const {
    if (!node) return 0;
    const auto read = [&] {
        ScopedVariant value;
        const HRESULT hr = node->get_Value(Empty(), &value.v);
        if (Classify(hr, "HNode::get_Value", node, {}) == Reply::Failed) return 0;
        return value.v.vt == VT_I4 ? static_cast<int32_t>(value.v.lVal) : 0;
    };
    if (!m_memo) return read();
    return Memoized(*m_memo, ReadKey(*m_memo, m_root, node, Memo::Op::Int), node, m_failureCount,
                    [&] {
                        Memo::Answer a;
                        a.integer = read();
                        return a;
                    })
        .integer;
}

double NodeTree::PathDoubleValue(const std::string& path, HNode* start) const {
    HNode* base = start ? start : m_root;
    if (!base) return MISSING_VALUE;
    HRESULT hr = S_OK;
    NodeRef node = Find(base, path, hr);
    if (hr != S_OK) {
        LogMessage(m_logOwner, 0, "Could not find node %s", path.c_str());
        return MISSING_VALUE;
    }
    if (!node) return MISSING_VALUE;
    return NodeDoubleValue(node.Get());
}

double NodeTree::PathDoubleValue(const std::string& prefix, const std::string& path, HNode* start) const {
    HNode* base = start ? start : m_root;
    if (!base) return MISSING_VALUE;
    HRESULT hr = S_OK;
    NodeRef node = Find(base, prefix + path, hr);
    if (hr != S_OK) {
        LogMessage(m_logOwner, 0, "Could not find node %s", path.c_str());
        return MISSING_VALUE;
    }
    if (!node) return MISSING_VALUE;
    return NodeDoubleValue(node.Get());
}

NodeRef NodeTree::FindNode(const std::string& path, HNode* start, HRESULT* answered) const {
    HNode* base = start ? start : m_root;
    HRESULT hr = E_POINTER;
    NodeRef node = base ? Find(base, path, hr) : NodeRef();
    if (answered) *answered = hr;
    return node;
}

std::string NodeTree::HNodeRecordType(HNode* node, int32_t index) const {
    if (!node) return {};
    bool ok = true;
    if (index == -1) {
        std::string type = RecordType(node, ok);
        if (!ok) LogMessage(m_logOwner, 0, "Error in CQueryOstrel::HNodeRecordType");
        return type;
    }
    CollectionRef children = NodeChildren(node);
    if (!children) return {};
    NodeRef child = ItemByIndex(children.Get(), index);
    return child ? RecordType(child.Get(), ok) : std::string();
}

std::string NodeTree::HNodeRecordType(HNode* node, const std::string& name) const {
    if (!node) return {};
    bool ok = true;
    if (name.empty()) {
        std::string type = RecordType(node, ok);
        if (!ok) LogMessage(m_logOwner, 0, "Error in CQueryOstrel::HNodeRecordType");
        return type;
    }
    CollectionRef children = NodeChildren(node);
    if (!children) return {};
    NodeRef child = ItemByName(children.Get(), name);
    return child ? RecordType(child.Get(), ok) : std::string();
}

std::string NodeTree::HNodeRecordName(HNode* node, int32_t index) const {
    if (!node) return {};
    if (index == -1) return NameOf(node);
    CollectionRef children = NodeChildren(node);
    if (!children) {
        LogMessage(m_logOwner, 0, "Error in CQueryOstrel::HNodeRecordName");
        return {};
    }
    NodeRef child = ItemByIndex(children.Get(), index);
    return child ? NameOf(child.Get()) : std::string();
}

std::string NodeTree::HNodeRecordValue(HNode* node, const std::string& name) const {
    if (!node) return {};
    CollectionRef children = NodeChildren(node);
    if (!children) {
        LogMessage(m_logOwner, 0, "Error in CQueryOstrel::HNodeRecordValue");
        return {};
    }
    NodeRef child = ItemByName(children.Get(), name);
    return child ? TextValue(child.Get()) : std::string();
}

std::string NodeTree::HNodeRecordValue(HNode* node, int32_t index) const {
    if (!node) return {};
    if (index == -1) return TextValue(node);
    CollectionRef children = NodeChildren(node);
    if (!children) {
        LogMessage(m_logOwner, 0, "Error in CQueryOstrel::HNodeRecordValue");
        return {};
    }
    NodeRef child = ItemByIndex(children.Get(), index);
    return child ? TextValue(child.Get()) : std::string();
}

bool NodeTree::FullNameAttribute(HNode* node, bool* isText, std::string* text) const {
    if (isText) *isText = false;
    if (!node) return false;
    // ok: the attribute was read; integer: it is a text, which text holds.
    const auto read = [&] {
        Memo::Answer a;
        ScopedVariant value;
        const HRESULT hr = node->get_AttributeValue(kAttrFullName, Empty(), &value.v);
        a.ok = SUCCEEDED(hr);
        if (!a.ok) Classify(hr, "HNode::get_AttributeValue", node, "(full name)");
        a.integer = a.ok && value.v.vt == VT_BSTR;
        if (a.integer) a.text = BstrToString(value.v.bstrVal);
        return a;
    };
    Memo::Answer answer = m_memo ? Memoized(*m_memo, ReadKey(*m_memo, m_root, node, Memo::Op::FullName), node,
                                            m_failureCount, read)
                                 : read();
    if (isText) *isText = answer.integer != 0;
    if (text) *text = std::move(answer.text);
    return answer.ok;
}

std::string NodeTree::NodeFullName(HNode* node, const std::string& name) const {
    if (!node) return name;
    bool isText = false;
    std::string text;
    if (!FullNameAttribute(node, &isText, &text)) {
        LogMessage(m_logOwner, 0, "Could not get the full name for %s.", name.c_str());
        return name;
    }
    return isText ? text : name;
}

std::string NodeTree::ChildFullName(HNode* parent, const std::string& path) const {
    if (!parent || path.empty()) return path;
    NodeRef node = FindNode(path, parent);
    if (!node) return path;
    return NodeFullName(node.Get(), path);
}

void NodeTree::KnownChildName(HNode* node, int32_t index, const std::string& name) const {
    if (!m_memo || !node || !IsPlainName(name)) return;
    // Both were read just before: answered from the memo (or not there, and then left alone).
    const Memo::Key list = ReadKey(*m_memo, m_root, node, Memo::Op::Children);
    if (list.object) return;
    const Memo::Answer* children = m_memo->Find(list);
    if (!children || !children->children) return;
    Memo::Key item = list;
    item.op = Memo::Op::ItemByIndex;
    item.index = index;
    const Memo::Answer* child = m_memo->Find(item);
    if (!child || !child->node) return;
    m_memo->Rename(child->node.Get(), JoinView(list.first, name));
}

void NodeTree::HighlightNode(HNode* node) const {
    if (node)
        Classify(node->Highlight(), "HNode::Highlight", node, {});
    else if (m_root)
        Classify(m_root->ClearHighlights(), "HNode::ClearHighlights", m_root, {});
}

bool NodeTree::NodeAttribute(HNode* node, LONG attribute, VARIANT* value) const {
    if (!node || !value) return false;
    if (m_memo) {
        // Numbers and texts are kept; an object (attribute 5) is asked for every time.
        const Memo::Key key = ReadKey(*m_memo, m_root, node, Memo::Op::Attribute, attribute);
        if (const Memo::Answer* kept = m_memo->Find(key)) {
            if (!kept->ok) return false;
            VariantInit(value);
            value->vt = static_cast<VARTYPE>(kept->hr);
            if (value->vt == VT_I4) value->lVal = kept->integer;
            if (value->vt == VT_R8) value->dblVal = kept->real;
            if (value->vt == VT_BSTR) value->bstrVal = MakeBstr(kept->text);
            return true;
        }
        NodeReadMemo* memo = std::exchange(m_memo, nullptr);
        const uint64_t before = m_failureCount;
        const bool ok = NodeAttribute(node, attribute, value);
        m_memo = memo;
        const VARTYPE vt = ok ? value->vt : static_cast<VARTYPE>(VT_EMPTY);
        if (m_failureCount == before && (vt == VT_EMPTY || vt == VT_I4 || vt == VT_R8 || vt == VT_BSTR)) {
            Memo::Answer a;
            a.ok = ok;
            a.hr = vt;
            if (vt == VT_I4) a.integer = value->lVal;
            if (vt == VT_R8) a.real = value->dblVal;
            if (vt == VT_BSTR) a.text = BstrToString(value->bstrVal);
            m_memo->Keep(key, HolderOf(key, node), std::move(a));
        }
        return ok;
    }
    const HRESULT hr = node->get_AttributeValue(attribute, Empty(), value);
    if (Classify(hr, "HNode::get_AttributeValue", node, "(attribute " + std::to_string(attribute) + ")") ==
        Reply::Ok) {
        if (value->vt == VT_DISPATCH && value->pdispVal)
            Remember(value->pdispVal, node, "(attribute " + std::to_string(attribute) + ")");
        return true;
    }
    VariantClear(value);
    return false;
}

int32_t NodeTree::CollectionRowCount(HNodeCollection* children, LONG dimension) const {
    if (!children) return 0;
    if (m_memo) {
        return Memoized(*m_memo, ReadKey(*m_memo, m_root, children, Memo::Op::RowCount, dimension), children,
                        m_failureCount,
                        [&] {
                            Memo::Answer a;
                            NodeReadMemo* memo = std::exchange(m_memo, nullptr);
                            a.integer = CollectionRowCount(children, dimension);
                            m_memo = memo;
                            return a;
                        })
            .integer;
    }
    LONG count = 0;
    const HRESULT hr = children->get_RowCount(dimension, &count);
    if (Classify(hr, "HNodeCollection::get_RowCount", children, {}) != Reply::Ok || count < 0) return 0;
    return count;
}

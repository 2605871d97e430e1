#include "peers/simulator/CaseModel.h"

#include <algorithm>

namespace ostrelsim {

namespace {
constexpr size_t kIndexThreshold = 12;
}

Node* Table::Cell(const std::string& row, const std::string& point) const {
    auto r = std::find(rows.begin(), rows.end(), row);
    auto p = std::find(points.begin(), points.end(), point);
    if (r == rows.end() || p == points.end()) return nullptr;
    size_t at =
        static_cast<size_t>(r - rows.begin()) * points.size() + static_cast<size_t>(p - points.begin());
    return grid[at];
}

Node* NodeStore::NewNode() {
    if (m_used == m_size) {
        m_size = m_size ? std::min(2 * m_size, kLargestBlock) : kFirstBlock;
        m_blocks.push_back(std::make_unique<Node[]>(m_size));
        m_used = 0;
    }
    return &m_blocks.back()[m_used++];
}

NodeName NodeStore::Name(std::string_view name) {
    auto it = m_names.find(name);
    if (it == m_names.end()) it = m_names.emplace(name).first;
    return NodeName(&*it);
}

Node::Rare& Node::MakeRare() {
    if (!m_rare) m_rare = std::make_unique<Rare>();
    return *m_rare;
}

Node::Extra& Node::MakeExtra() {
    Rare& rare = MakeRare();
    if (!rare.extra) rare.extra = std::make_unique<Extra>();
    return *rare.extra;
}

const Table* Node::GetTable() const { return GetExtra() ? GetExtra()->table.get() : nullptr; }

void Node::SetTable(std::unique_ptr<Table> t) { MakeExtra().table = std::move(t); }

Node* Node::Reference() const { return GetExtra() ? GetExtra()->reference : nullptr; }

void Node::SetReference(Node* target) { MakeExtra().reference = target; }

const std::string& Node::Text() const {
    static const std::string kNone;
    return m_rare ? m_rare->text : kNone;
}

void Node::SetText(std::string value) { MakeRare().text = std::move(value); }

const std::string* Node::RecordType() const {
    const Extra* extra = GetExtra();
    return extra && extra->recordType ? &*extra->recordType : nullptr;
}

void Node::SetRecordType(std::string recordType) { MakeExtra().recordType = std::move(recordType); }

bool Node::RecordTypeWithoutText() const { return GetExtra() && GetExtra()->recordTypeWithoutText; }

void Node::SetRecordTypeWithoutText() { MakeExtra().recordTypeWithoutText = true; }

FullNameRule Node::GetFullNameRule() const {
    return GetExtra() ? GetExtra()->fullNameRule : FullNameRule::Derived;
}

void Node::SetFullNameRule(FullNameRule rule) { MakeExtra().fullNameRule = rule; }

const std::string& Node::StoredFullName() const {
    static const std::string kNone;
    return GetExtra() ? GetExtra()->storedFullName : kNone;
}

void Node::SetStoredFullName(std::string fullName) { MakeExtra().storedFullName = std::move(fullName); }

Node* Node::Child(std::string_view childName) const {
    if (const Extra* extra = GetExtra(); extra && extra->index) {
        auto it = extra->index->find(childName);
        return it == extra->index->end() ? nullptr : *it;
    }
    for (const auto& child : children)
        if (child->name == childName) return child;
    return nullptr;
}

Node* Node::Find(const std::string& path) const {
    if (path.empty()) return nullptr;
    const Node* at = this;
    const std::string_view names(path);
    size_t start = 0;
    while (true) {
        size_t end = names.find('\\', start);
        std::string_view part =
            names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty()) return nullptr;
        at = at->Child(part);
        if (!at) return nullptr;
        if (end == std::string::npos) return const_cast<Node*>(at);
        start = end + 1;
    }
}

std::string Node::Path() const {
    std::vector<const Node*> chain;
    for (const Node* n = this; n && n->parent; n = n->parent) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += '\\';
        path += (*it)->name;
    }
    return path;
}

bool Node::IsFlowsheetObject() const {
    if (!parent || !parent->parent) return false;
    return (parent->name == "Streams" || parent->name == "Blocks") && parent->parent->name == "Data" &&
           parent->parent->parent != nullptr;
}

std::optional<std::string> Node::FullName() const {
    const FullNameRule rule = GetFullNameRule();
    if (rule == FullNameRule::Stored) return StoredFullName();
    if (rule == FullNameRule::Fails) return std::nullopt;
    bool port = parent && parent->name == "Ports";
    if (!IsFlowsheetObject() && !port) return std::nullopt;
    std::vector<const Node*> chain{this};
    for (const Node* n = parent; n; n = n->parent)
        if (n->IsFlowsheetObject()) chain.push_back(n);
    std::string full;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!full.empty()) full += '.';
        full += (*it)->name;
    }
    return full;
}

void Node::IndexChildren() {
    if (m_rare && m_rare->extra) m_rare->extra->index.reset();
    if (children.size() < kIndexThreshold) return;
    auto index = std::make_unique<Index>();
    index->reserve(children.size());
    for (const auto& child : children)
        index->insert(child);  // the first of a name wins
    MakeExtra().index = std::move(index);
}

}  // namespace ostrelsim

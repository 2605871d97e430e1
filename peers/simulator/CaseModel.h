// The saved case as the stand-in simulator holds it: a tree of named nodes with typed values
// (reals kept in unit set 1), numbered attributes and ordered children, plus the property
// section from which the problem-definition file is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "peers/simulator/Units.h"

namespace ostrelsim {

enum class ValueKind : uint8_t { None, Real, Int, Text, Bool, Int64 };

// Where a node's full name (attribute 65) comes from.
enum class FullNameRule : uint8_t { Derived, Stored, Fails };

struct Node;

// Values addressed by two names: a row name (a property such as "TEMP") and a point name
// ("1", "2", ...). Missing cells are allowed.
struct Table {
    std::vector<std::string> rows;
    std::vector<std::string> points;
    std::vector<Node*> grid;  // rows x points, row by row; null = no cell; its NodeStore owns them
    std::vector<Node*> present;  // the cells there are, in grid order

    Node* Cell(const std::string& row, const std::string& point) const;
};

// A node's name: one of the names its case holds once each (see NodeStore), read as a string.
class NodeName {
public:
    NodeName() = default;
    explicit NodeName(const std::string* held) : m_text(held) {}
    operator const std::string&() const { return *m_text; }
    const std::string& str() const { return *m_text; }
    friend bool operator==(const NodeName& a, std::string_view b) { return *a.m_text == b; }

private:
    inline static const std::string kNone;
    const std::string* m_text = &kNone;
};

// A node's fields are ordered so that the record stays small: a large case holds millions of
// nodes. What fewer nodes have (a text value; then, for fewer still, a table, a reference, a
// record type, a stored full name, the name index of a long child list) is kept in a side record.
struct Node {
    NodeName name;
    Node* parent = nullptr;

    // The value of the node's kind: only that member is meaningful.
    union {
        double real = 0.0;  // ValueKind::Real, in unit set 1
        int64_t wide;  // ValueKind::Int64
        int32_t integer;  // ValueKind::Int
        bool boolean;  // ValueKind::Bool
    };
    std::vector<Node*> children;  // a node has children or a table, not both; its NodeStore owns them

private:
    struct Rare;
    std::unique_ptr<Rare> m_rare;
    int32_t m_code = 0;  // attribute 2, when m_hasCode

public:
    // Attribute 3, only for real values (a unit set 1 to 4, or 0 to 10 for a dimensionless
    // value); changed by the client.
    int8_t unitIndex = 0;
    ValueKind kind = ValueKind::None;
    Qty qty = Qty::None;
    // Children given as a list: their names may repeat, and the node answers get_Elements with
    // a collection even when it has none.
    bool listedChildren : 1 = false;

private:
    bool m_hasCode : 1 = false;

public:
    // Attribute 2, or none.
    std::optional<int32_t> Code() const { return m_hasCode ? std::optional<int32_t>(m_code) : std::nullopt; }
    void SetCode(int32_t code) {
        m_code = code;
        m_hasCode = true;
    }
    // Attribute 6 answers success with no value.
    bool RecordTypeWithoutText() const;
    void SetRecordTypeWithoutText();
    FullNameRule GetFullNameRule() const;
    void SetFullNameRule(FullNameRule rule);

    // The cells addressed by two names, or null.
    const Table* GetTable() const;
    void SetTable(std::unique_ptr<Table> table);
    // Attribute 5, or null.
    Node* Reference() const;
    void SetReference(Node* target);
    // The value of ValueKind::Text.
    const std::string& Text() const;
    void SetText(std::string text);
    // Attribute 6, or null when the node has none.
    const std::string* RecordType() const;
    void SetRecordType(std::string recordType);
    // The full name of FullNameRule::Stored.
    const std::string& StoredFullName() const;
    void SetStoredFullName(std::string fullName);

    Node* Child(std::string_view childName) const;
    // The node at a path of names joined by '\' below this node, or null (also for an empty
    // path or an empty name inside it).
    Node* Find(const std::string& path) const;
    // Names from the root's child down to this node, joined by '\' (empty for the root).
    std::string Path() const;
    // The full hierarchical name (attribute 65), when this node has one: streams and blocks
    // (the children of a "Data\Streams" or "Data\Blocks" folder) and ports (children of a
    // "Ports" node). It joins with dots the names of the streams and blocks that enclose the
    // node and the node's own name: H1.H2.S5 for Data\Blocks\H1\Data\Blocks\H2\Data\Streams\S5.
    // A stored full name replaces the derived one (on any node); FullNameRule::Fails gives none.
    std::optional<std::string> FullName() const;
    bool IsFlowsheetObject() const;

    // Builds the name index of large child lists; call once the children are in place.
    void IndexChildren();

private:
    // The children of a long list by name, found by the name itself.
    struct ChildHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
        size_t operator()(const Node* child) const { return (*this)(child->name.str()); }
    };
    struct ChildNameEqual {
        using is_transparent = void;
        static std::string_view Of(std::string_view name) { return name; }
        static std::string_view Of(const Node* child) { return child->name.str(); }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return Of(a) == Of(b);
        }
    };
    using Index = std::unordered_set<Node*, ChildHash, ChildNameEqual>;
    // What a few nodes have: every text value, and behind it what fewer still have.
    struct Extra {
        std::unique_ptr<Table> table;
        Node* reference = nullptr;
        std::optional<std::string> recordType;
        std::string storedFullName;
        std::unique_ptr<Index> index;  // only for long child lists (most nodes have few children)
        bool recordTypeWithoutText = false;
        FullNameRule fullNameRule = FullNameRule::Derived;
    };
    struct Rare {
        std::string text;
        std::unique_ptr<Extra> extra;
    };
    const Extra* GetExtra() const { return m_rare ? m_rare->extra.get() : nullptr; }
    Extra& MakeExtra();
    Rare& MakeRare();
};

// Where the nodes of a case live: made in large blocks (a large case has millions of nodes, each
// made once and kept for the life of the case), with each distinct name held once (a large case
// repeats few names).
class NodeStore {
public:
    NodeStore() = default;
    NodeStore(const NodeStore&) = delete;
    NodeStore& operator=(const NodeStore&) = delete;

    Node* NewNode();
    NodeName Name(std::string_view name);

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    static constexpr size_t kFirstBlock = 64, kLargestBlock = 4096;  // nodes; small cases stay small
    std::vector<std::unique_ptr<Node[]>> m_blocks;
    size_t m_used = 0, m_size = 0;  // of the last block
    std::unordered_set<std::string, NameHash, std::equal_to<>> m_names;
};

struct ComponentEntry {
    std::string id;  // the case's id: upper case, at most 8 characters, no blanks
    std::string databank;  // the databank component it comes from
    std::vector<std::string> databankLines;  // copied from the databank section
    std::vector<std::pair<std::string, std::string>> overrides;  // per-case parameter values
};

struct OptionSetEntry {
    std::string name;
    std::string model;  // IDEAL, PENG-ROB, RK-SOAVE or NRTL
    std::string vapour;  // for NRTL: IDEAL (ideal gas, also when empty), PENG-ROB or RK-SOAVE
    struct Kij {
        std::string a, b;
        double value;
    };
    std::vector<Kij> kij;
};

struct GlobalOptions {
    std::string optionSet;
    std::string henry;
    std::string chemistry;
    std::string freeWater;
    int32_t trueComponents = 0;
    int32_t solubility = 3;
};

struct PropertySection {
    std::vector<ComponentEntry> components;
    std::vector<OptionSetEntry> optionSets;
    std::vector<std::pair<std::string, std::vector<std::string>>> henry;
    std::vector<std::string> chemistry;
    std::vector<std::string> freeWater;
    GlobalOptions global;
};

struct CaseDocument {
    std::string source;  // the file it was loaded from (or "<builder>")
    std::string title;
    std::shared_ptr<NodeStore> store;  // holds root and every node below it
    Node* root = nullptr;
    PropertySection properties;

    // The window showing the case: its visibility and its marks, in the order they were made
    // (each node once).
    int32_t visible = 0;
    std::vector<const Node*> highlights;
};

}  // namespace ostrelsim

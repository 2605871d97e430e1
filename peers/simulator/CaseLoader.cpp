#include "peers/simulator/CaseLoader.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <cctype>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "peers/simulator/Databank.h"
#include "peers/simulator/Files.h"
#include "peers/thermo/Problem.h"

namespace ostrelsim {
namespace {

struct Fault {
    std::string place;
    std::string what;
};

// A name in a message, in quotes; a quote inside it is escaped (line breaks and other control
// characters are escaped for the whole message, see OneLine).
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A message as one line: control characters (from names or file names) written as \n, \t, \xNN.
std::string OneLine(const std::string& s) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f)
            out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool HasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::string NumberText(const JValue& v) {
    if (v.kind == JValue::Kind::Int) return std::to_string(v.integer);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v.real);
    return std::string(buf, res.ptr);
}

std::string KnownQuantities() {
    std::string all;
    for (int i = 1; i < kQuantityCount; ++i) {
        if (!all.empty()) all += ", ";
        all += QuantityName(static_cast<Qty>(i));
    }
    return all;
}

template <class Names>
std::string FirstDuplicate(const Names& names) {
    std::unordered_set<std::string> seen;
    for (const std::string& n : names)
        if (!seen.insert(n).second) return n;
    return {};
}

class Loader {
public:
    // Takes the document apart as it goes: each node's value is let go once its node is built, so
    // the document and the tree are not both whole at any time.
    std::shared_ptr<CaseDocument> Run(JValue& json, const std::string& shownName,
                                      const std::string& defaultTitle) {
        auto doc = std::make_shared<CaseDocument>();
        doc->source = shownName;
        doc->title = defaultTitle;
        JValue* tree = TopLevel(json, *doc);
        doc->store = m_store;
        doc->root = NewRoot();
        Interpret(*doc->root, *tree);
        Finish(json, *doc);
        return doc;
    }

    class Stream;

private:
    // The checks of the top level, in their order, and the settings the tree is read with; gives
    // the tree.
    JValue* TopLevel(JValue& json, CaseDocument& doc) {
        if (json.kind != JValue::Kind::Object)
            Fail("top level", "a case is a JSON object, not " + std::string(KindWord(json.kind)));
        const JValue* format = json.Find("format");
        if (!format || format->kind != JValue::Kind::Text || format->text != kCaseFormat)
            Fail("top level",
                 std::string("not an Ostrel Plus case: \"format\" must be \"") + kCaseFormat + "\"");
        CheckMembers(json, "top level", {"format", "title", "unitset", "quantities", "tree", "properties"});
        if (const JValue* title = json.Find("title")) {
            doc.title = Text(*title, "top level", "\"title\"");
            if (HasControl(doc.title)) Fail("top level", "the title must be one line of text");
        }
        ReadSettings(json);
        JValue* tree = const_cast<JValue*>(json.Find("tree"));
        if (!tree) Fail("top level", "the case has no \"tree\"");
        if (tree->kind != JValue::Kind::Object)
            Fail("tree", "the tree is an object of named nodes, not " + std::string(KindWord(tree->kind)));
        return tree;
    }

    // The unit set and the quantities, which reading a real value of the tree needs.
    void ReadSettings(const JValue& top) {
        m_unitSet = 1;
        m_quantities.clear();
        if (const JValue* unitSet = top.Find("unitset")) {
            m_unitSet = Int32(*unitSet, "top level", "\"unitset\"");
            if (m_unitSet < kFirstUnitSet || m_unitSet > kLastUnitSet)
                Fail("top level",
                     "unknown unit set " + std::to_string(m_unitSet) + " (the unit sets are 1 to 4)");
        }
        if (const JValue* quantities = top.Find("quantities")) ReadQuantities(*quantities);
    }

    // What follows the tree: the references it holds, then the property section.
    void Finish(const JValue& json, CaseDocument& doc) {
        for (const auto& [node, path] : m_refs) {
            node->SetReference(doc.root->Find(path));
            if (!node->Reference())
                FailAt(*node, "\"@ref\" names " + Quote(path) + ", which is not a node of the tree");
        }
        if (const JValue* properties = json.Find("properties")) ReadProperties(*properties, doc.properties);
    }

private:
    [[noreturn]] static void Fail(std::string place, std::string what) {
        throw Fault{std::move(place), std::move(what)};
    }
    [[noreturn]] static void FailAt(const Node& n, std::string what) {
        std::string path = n.Path();
        Fail(path.empty() ? "tree" : "node " + path, std::move(what));
    }

    static void CheckMembers(const JValue& obj, const std::string& place,
                             std::initializer_list<const char*> allowed) {
        std::unordered_set<std::string> seen;
        for (const auto& [key, value] : obj.members) {
            bool known = false;
            for (const char* a : allowed) known = known || key == a;
            if (!known) Fail(place, "unknown member " + Quote(key));
            if (!seen.insert(key).second) Fail(place, "member " + Quote(key) + " given twice");
        }
    }

    static std::string Text(const JValue& v, const std::string& place, const std::string& what) {
        if (v.kind != JValue::Kind::Text) Fail(place, what + " must be a text, not " + KindWord(v.kind));
        return v.text;
    }

    static int32_t Int32(const JValue& v, const std::string& place, const std::string& what) {
        if (v.kind != JValue::Kind::Int) Fail(place, what + " must be an integer, not " + KindWord(v.kind));
        if (v.intOverflow || v.integer < std::numeric_limits<int32_t>::min() ||
            v.integer > std::numeric_limits<int32_t>::max())
            Fail(place, what + " " + (v.intOverflow ? std::string("is") : std::to_string(v.integer) + " is") +
                            " beyond the 32-bit range");
        return static_cast<int32_t>(v.integer);
    }

    static const JValue& Object(const JValue& v, const std::string& place, const std::string& what) {
        if (v.kind != JValue::Kind::Object) Fail(place, what + " must be an object, not " + KindWord(v.kind));
        return v;
    }

    static const JValue& Array(const JValue& v, const std::string& place, const std::string& what) {
        if (v.kind != JValue::Kind::Array) Fail(place, what + " must be an array, not " + KindWord(v.kind));
        return v;
    }

    void ReadQuantities(const JValue& q) {
        Object(q, "quantities", "\"quantities\"");
        for (const auto& [name, value] : q.members) {
            std::string qname = Text(value, "quantities", "the quantity of " + Quote(name));
            auto qty = QuantityFromName(qname);
            if (!qty)
                Fail("quantities",
                     "unknown quantity " + Quote(qname) + " (known: " + KnownQuantities() + ")");
            if (!m_quantities.emplace(name, *qty).second)
                Fail("quantities", "variable " + Quote(name) + " given twice");
        }
    }

    // ---- the tree ----

    static void CheckChildName(const Node& parent, const std::string& name) {
        if (name.empty()) FailAt(parent, "a child needs a name");
        if (name.find('\\') != std::string::npos)
            FailAt(parent, "the child name " + Quote(name) + " contains '\\'");
    }

    Node* NewRoot() {
        Node* root = m_store->NewNode();
        root->name = m_store->Name("Root");
        return root;
    }

    Node& AddChild(Node& parent, std::string name) {
        CheckChildName(parent, name);
        Node* child = m_store->NewNode();
        child->name = m_store->Name(name);
        child->parent = &parent;
        parent.children.push_back(child);
        return *child;
    }

    // The first child whose name an earlier child has, or null. The store holds each name once,
    // so equal names are one string.
    static const Node* FirstTwin(const std::vector<Node*>& children) {
        constexpr size_t kFew = 16;
        if (children.size() <= kFew) {
            for (size_t i = 1; i < children.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    if (&children[j]->name.str() == &children[i]->name.str()) return children[i];
            return nullptr;
        }
        std::unordered_set<const std::string*> seen;
        seen.reserve(children.size());
        for (const Node* c : children)
            if (!seen.insert(&c->name.str()).second) return c;
        return nullptr;
    }

    void FinishChildren(Node& n) {
        if (const Node* twin = FirstTwin(n.children)) FailAt(n, "duplicate child name " + Quote(twin->name));
        n.children.shrink_to_fit();  // the list is complete: let go of the room it grew into
        n.IndexChildren();
    }

    // "@children": [[name, value], ...], children in order whose names may repeat (a lookup by
    // name finds the first); the node has a collection even when the list is empty.
    void ListedChildren(Node& n, JValue& list) {
        Array(list, PlaceOf(n), "\"@children\"");
        n.listedChildren = true;
        for (JValue& entry : list.items) {
            if (entry.kind != JValue::Kind::Array || entry.items.size() != 2 ||
                entry.items[0].kind != JValue::Kind::Text)
                FailAt(n, "a \"@children\" entry is [\"name\", value]");
            Interpret(AddChild(n, entry.items[0].text), entry.items[1]);
            entry = JValue();
        }
        Release(list);
        n.children.shrink_to_fit();  // the list is complete: let go of the room it grew into
        n.IndexChildren();
    }

    Qty Infer(const Node& n) const {
        if (m_quantities.empty()) return Qty::None;
        for (const Node* a = &n; a && a->parent; a = a->parent) {
            if (a != &n && a->IsFlowsheetObject()) break;
            auto it = m_quantities.find(a->name);
            if (it != m_quantities.end()) return it->second;
        }
        return Qty::None;
    }

    void SetReal(Node& n, double value, std::optional<Qty> explicitQty, const JValue* unit, bool givenInSI) {
        Qty qty = explicitQty ? *explicitQty : Infer(n);
        int32_t unitIndex = qty == Qty::None ? 0 : m_unitSet;
        if (unit) {
            unitIndex = Int32(*unit, PlaceOf(n), "\"@unit\"");
            if (!IsValidUnitIndex(qty, unitIndex))
                FailAt(n, "unknown unit index " + std::to_string(unitIndex) +
                              (qty == Qty::None ? " (a dimensionless value takes 0 to 10)"
                                                : " for a " + std::string(QuantityName(qty)) +
                                                      " (the unit sets are 1 to 4)"));
        }
        n.kind = ValueKind::Real;
        n.qty = qty;
        n.unitIndex = static_cast<int8_t>(unitIndex);  // checked above: 0 to 10
        n.real = givenInSI ? value : ToSI(qty, unitIndex, value);
    }

    static std::string PlaceOf(const Node& n) {
        std::string path = n.Path();
        return path.empty() ? "tree" : "node " + path;
    }

    // Lets go of what a value holds once its node is built.
    static void Release(JValue& v) {
        std::vector<JValue>().swap(v.items);
        std::vector<std::pair<std::string, JValue>>().swap(v.members);
        std::string().swap(v.text);
    }

    void Interpret(Node& n, JValue& v) {
        switch (v.kind) {
        case JValue::Kind::Null: return;
        case JValue::Kind::Bool:
            n.kind = ValueKind::Bool;
            n.boolean = v.boolean;
            return;
        case JValue::Kind::Int:
            // Integers of the 32-bit range are VT_I4 values, wider ones VT_I8 values.
            if (v.intOverflow) FailAt(n, "the integer value is beyond the 64-bit range");
            if (v.integer >= std::numeric_limits<int32_t>::min() &&
                v.integer <= std::numeric_limits<int32_t>::max()) {
                n.kind = ValueKind::Int;
                n.integer = static_cast<int32_t>(v.integer);
            } else {
                n.kind = ValueKind::Int64;
                n.wide = v.integer;
            }
            return;
        case JValue::Kind::Real: SetReal(n, v.real, std::nullopt, nullptr, false); return;
        case JValue::Kind::Text:
            n.kind = ValueKind::Text;
            n.SetText(v.text);
            return;
        case JValue::Kind::Array:
            for (size_t i = 0; i < v.items.size(); ++i) {
                if (v.items[i].kind == JValue::Kind::Null) continue;
                Interpret(AddChild(n, std::to_string(i + 1)), v.items[i]);
                Release(v.items[i]);
            }
            Release(v);
            FinishChildren(n);
            return;
        case JValue::Kind::Object: FullNode(n, v); return;
        }
    }

    // The properties a node object may carry, by the slot that holds each one's value.
    enum Prop { kType, kValue, kSi, kQty, kUnit, kCode, kRef, kTable, kPoints, kFullName, kList, kPropCount };
    using Props = std::array<JValue*, kPropCount>;

    // What the member key of a node object is: a property (its slot, checked to be still empty)
    // or a child (null, with its name in childName).
    static JValue** Member(const Node& n, const std::string& key, Props& props, std::string& childName) {
        static constexpr std::pair<const char*, Prop> kProps[] = {
            {"@type", kType},     {"@v", kValue},           {"@si", kSi},        {"@q", kQty},
            {"@unit", kUnit},     {"@code", kCode},         {"@ref", kRef},      {"@table", kTable},
            {"@points", kPoints}, {"@fullname", kFullName}, {"@children", kList}};
        if (key.size() >= 2 && key[0] == '@' && key[1] == '@') {
            childName = key.substr(1);
            return nullptr;
        }
        if (!key.empty() && key[0] == '@') {
            JValue** slot = nullptr;
            for (const auto& [name, prop] : kProps)
                if (key == name) slot = &props[prop];
            if (!slot)
                FailAt(n, "unknown node property " + Quote(key) +
                              " (a child whose name begins with '@' is written with '@@')");
            if (*slot) FailAt(n, Quote(key) + " given twice");
            return slot;
        }
        childName = key;
        return nullptr;
    }

    void FullNode(Node& n, JValue& obj) {
        Props props{};
        bool namedChildren = false;
        std::string childName;
        for (auto& [key, member] : obj.members) {
            if (JValue** slot = Member(n, key, props, childName)) {
                *slot = &member;
                continue;
            }
            Interpret(AddChild(n, std::move(childName)), member);
            Release(member);
            namedChildren = true;
        }
        FinishNode(n, props, namedChildren);
    }

    // What a node object's members say once they have all been seen: its children are complete,
    // its properties are read.
    void FinishNode(Node& n, const Props& props, bool namedChildren) {
        JValue *type = props[kType], *value = props[kValue], *si = props[kSi], *qty = props[kQty],
               *unit = props[kUnit], *code = props[kCode], *ref = props[kRef], *table = props[kTable],
               *points = props[kPoints], *fullName = props[kFullName], *list = props[kList];
        std::string place = PlaceOf(n);
        if (list) {
            if (namedChildren) FailAt(n, "give the children either as members or in \"@children\", not both");
            ListedChildren(n, *list);
        } else {
            FinishChildren(n);
        }

        if (type) {
            if (type->kind == JValue::Kind::Null)
                n.SetRecordTypeWithoutText();
            else
                n.SetRecordType(Text(*type, place, "\"@type\""));
        }
        if (fullName) {
            if (fullName->kind == JValue::Kind::Null) {
                n.SetFullNameRule(FullNameRule::Fails);
            } else {
                n.SetFullNameRule(FullNameRule::Stored);
                n.SetStoredFullName(Text(*fullName, place, "\"@fullname\""));
            }
        }
        if (code) n.SetCode(Int32(*code, place, "\"@code\""));
        if (ref) m_refs.emplace_back(&n, Text(*ref, place, "\"@ref\""));

        std::optional<Qty> explicitQty;
        if (qty) {
            std::string name = Text(*qty, place, "\"@q\"");
            explicitQty = QuantityFromName(name);
            if (!explicitQty)
                FailAt(n, "unknown quantity " + Quote(name) + " (known: " + KnownQuantities() + ")");
        }
        if (value && si) FailAt(n, "give the value either in \"@v\" or in \"@si\", not both");
        if (si) {
            if (!si->IsNumber())
                FailAt(n, std::string("\"@si\" must be a number, not ") + KindWord(si->kind));
            SetReal(n, si->Number(), explicitQty, unit, true);
        } else if (value) {
            switch (value->kind) {
            case JValue::Kind::Int:
                if (explicitQty && *explicitQty != Qty::None) {
                    SetReal(n, value->Number(), explicitQty, unit, false);
                } else {
                    if (unit)
                        FailAt(n, "\"@unit\" belongs to a real value; write the value with a decimal point");
                    Interpret(n, *value);
                }
                break;
            case JValue::Kind::Real: SetReal(n, value->real, explicitQty, unit, false); break;
            case JValue::Kind::Text:
            case JValue::Kind::Bool:
                if (qty || unit) FailAt(n, "\"@q\" and \"@unit\" belong to a real value");
                Interpret(n, *value);
                break;
            default:
                FailAt(n, std::string("\"@v\" must be a number, a boolean or a text, not ") +
                              KindWord(value->kind));
            }
        } else if (qty || unit) {
            FailAt(n, "\"@q\" and \"@unit\" need a real value in \"@v\" or \"@si\"");
        }

        if (points && !table) FailAt(n, "\"@points\" belongs to a \"@table\"");
        if (table) {
            if (!n.children.empty() || list) FailAt(n, "a node with a \"@table\" has no other children");
            BuildTable(n, *table, points);
        }
    }

    void BuildTable(Node& n, const JValue& tableJson, const JValue* pointsJson) {
        std::string place = PlaceOf(n);
        Object(tableJson, place, "\"@table\"");
        auto t = std::make_unique<Table>();

        struct Column {
            const JValue* values = nullptr;
            bool inSI = false;
            std::optional<Qty> qty;
            const JValue* unit = nullptr;
            const JValue* code = nullptr;
        };
        std::vector<Column> columns;
        size_t longest = 0;
        for (const auto& [row, entry] : tableJson.members) {
            std::string colPlace = place + ", table row " + Quote(row);
            if (row.empty()) Fail(place, "a table row needs a name");
            t->rows.push_back(row);
            Column c;
            if (entry.kind == JValue::Kind::Array) {
                c.values = &entry;
            } else if (entry.kind == JValue::Kind::Object) {
                CheckMembers(entry, colPlace, {"@v", "@si", "@q", "@unit", "@code"});
                const JValue* v = entry.Find("@v");
                const JValue* s = entry.Find("@si");
                if ((v == nullptr) == (s == nullptr))
                    Fail(colPlace, "give the values in either \"@v\" or \"@si\"");
                c.values = &Array(v ? *v : *s, colPlace, v ? "\"@v\"" : "\"@si\"");
                c.inSI = s != nullptr;
                if (const JValue* q = entry.Find("@q")) {
                    std::string name = Text(*q, colPlace, "\"@q\"");
                    c.qty = QuantityFromName(name);
                    if (!c.qty)
                        Fail(colPlace,
                             "unknown quantity " + Quote(name) + " (known: " + KnownQuantities() + ")");
                }
                c.unit = entry.Find("@unit");
                c.code = entry.Find("@code");
            } else {
                Fail(colPlace, std::string("a table row is an array of values or an object, not ") +
                                   KindWord(entry.kind));
            }
            longest = std::max(longest, c.values->items.size());
            columns.push_back(c);
        }
        std::string dupRow = FirstDuplicate(t->rows);
        if (!dupRow.empty()) Fail(place, "table row " + Quote(dupRow) + " given twice");

        if (pointsJson) {
            Array(*pointsJson, place, "\"@points\"");
            for (const JValue& p : pointsJson->items) {
                std::string name = Text(p, place, "a point name");
                if (name.empty()) Fail(place, "a point needs a name");
                t->points.push_back(name);
            }
            std::string dup = FirstDuplicate(t->points);
            if (!dup.empty()) Fail(place, "point " + Quote(dup) + " given twice");
        } else {
            for (size_t i = 1; i <= longest; ++i) t->points.push_back(std::to_string(i));
        }

        t->grid.resize(t->rows.size() * t->points.size());
        for (size_t r = 0; r < columns.size(); ++r) {
            const Column& c = columns[r];
            std::string colPlace = place + ", table row " + Quote(t->rows[r]);
            if (c.values->items.size() > t->points.size())
                Fail(colPlace, std::to_string(c.values->items.size()) + " values for " +
                                   std::to_string(t->points.size()) + " points");
            const JValue* codes = nullptr;
            std::optional<int32_t> allCode;
            if (c.code) {
                if (c.code->kind == JValue::Kind::Array) {
                    codes = c.code;
                    if (codes->items.size() > t->points.size())
                        Fail(colPlace, std::to_string(codes->items.size()) + " codes for " +
                                           std::to_string(t->points.size()) + " points");
                } else {
                    allCode = Int32(*c.code, colPlace, "\"@code\"");
                }
            }
            for (size_t p = 0; p < c.values->items.size(); ++p) {
                const JValue& v = c.values->items[p];
                if (v.kind == JValue::Kind::Null) continue;
                if (!v.IsNumber())
                    Fail(colPlace,
                         std::string("a table value must be a number or null, not ") + KindWord(v.kind));
                Node* cell = m_store->NewNode();
                cell->name = m_store->Name(t->rows[r]);
                cell->parent = &n;
                SetReal(*cell, v.Number(), c.qty, c.unit, c.inSI);
                if (allCode) cell->SetCode(*allCode);
                if (codes && p < codes->items.size() && codes->items[p].kind != JValue::Kind::Null)
                    cell->SetCode(Int32(codes->items[p], colPlace, "a code"));
                t->grid[r * t->points.size() + p] = cell;
            }
        }
        for (Node* cell : t->grid)
            if (cell) t->present.push_back(cell);
        n.SetTable(std::move(t));
    }

    // ---- the property section ----

    static void CheckId(const std::string& id, const std::string& place, const std::string& what,
                        size_t maxLength) {
        if (id.empty()) Fail(place, what + " needs a name");
        if (id.size() > maxLength)
            Fail(place,
                 what + " " + Quote(id) + " is longer than " + std::to_string(maxLength) + " characters");
        for (unsigned char c : id) {
            if (c <= ' ' || c >= 0x7f || c == '[' || c == ']' || c == '=' || c == '#')
                Fail(place, what + " " + Quote(id) + " may hold neither blanks nor the characters [ ] = #");
            if (std::islower(c)) Fail(place, what + " " + Quote(id) + " must be upper case");
        }
    }

    static constexpr size_t kComponentIdLength = 8;
    static constexpr size_t kNameLength = 64;

    void ReadProperties(const JValue& p, PropertySection& out) {
        const std::string place = "properties";
        Object(p, place, "\"properties\"");
        CheckMembers(p, place, {"components", "optionsets", "henry", "chemistry", "freewater", "global"});

        std::unordered_set<std::string> componentIds;
        if (const JValue* comps = p.Find("components")) {
            Object(*comps, place, "\"components\"");
            for (const auto& [id, entry] : comps->members) {
                std::string cplace = "properties, component " + id;
                CheckId(id, "properties, components", "the component id", kComponentIdLength);
                if (!componentIds.insert(id).second)
                    Fail("properties, components", "component " + id + " given twice");
                ComponentEntry c;
                c.id = id;
                if (entry.kind == JValue::Kind::Text) {
                    c.databank = entry.text;
                } else if (entry.kind == JValue::Kind::Object) {
                    CheckMembers(entry, cplace, {"databank", "set"});
                    const JValue* bank = entry.Find("databank");
                    if (!bank) Fail(cplace, "the component needs a \"databank\" name");
                    c.databank = Text(*bank, cplace, "\"databank\"");
                    if (const JValue* set = entry.Find("set"))
                        ReadOverrides(Object(*set, cplace, "\"set\""), cplace, c);
                } else {
                    Fail(cplace, std::string("a component is a databank name or an object, not ") +
                                     KindWord(entry.kind));
                }
                c.databank = Upper(c.databank);
                if (c.databank.empty()) Fail(cplace, "the databank name is empty");
                out.components.push_back(std::move(c));
            }
        }
        if (!out.components.empty()) AttachDatabank(out);

        if (const JValue* sets = p.Find("optionsets")) {
            Object(*sets, place, "\"optionsets\"");
            for (const auto& [name, entry] : sets->members) {
                std::string oplace = "properties, option set " + name;
                CheckId(name, "properties, optionsets", "the option set name", kNameLength);
                OptionSetEntry o;
                o.name = name;
                const JValue* kij = nullptr;
                if (entry.kind == JValue::Kind::Text) {
                    o.model = entry.text;
                } else if (entry.kind == JValue::Kind::Object) {
                    CheckMembers(entry, oplace, {"model", "vapour", "kij"});
                    const JValue* model = entry.Find("model");
                    if (!model) Fail(oplace, "the option set needs a \"model\"");
                    o.model = Text(*model, oplace, "\"model\"");
                    if (const JValue* vapour = entry.Find("vapour"))
                        o.vapour = Upper(Text(*vapour, oplace, "\"vapour\""));
                    kij = entry.Find("kij");
                } else {
                    Fail(oplace, std::string("an option set is a model name or an object, not ") +
                                     KindWord(entry.kind));
                }
                o.model = Upper(o.model);
                if (o.model != "IDEAL" && o.model != "PENG-ROB" && o.model != "RK-SOAVE" && o.model != "NRTL")
                    Fail(oplace, "unknown model " + Quote(o.model) +
                                     " (the models are IDEAL, PENG-ROB, RK-SOAVE and NRTL)");
                if (!o.vapour.empty() &&
                    (o.model != "NRTL" ||
                     (o.vapour != "IDEAL" && o.vapour != "PENG-ROB" && o.vapour != "RK-SOAVE")))
                    Fail(oplace, "the vapour model " + Quote(o.vapour) +
                                     " belongs to NRTL and is IDEAL, PENG-ROB or RK-SOAVE");
                if (kij) ReadKij(*kij, oplace, componentIds, o);
                for (const auto& existing : out.optionSets)
                    if (existing.name == name)
                        Fail("properties, optionsets", "option set " + name + " given twice");
                out.optionSets.push_back(std::move(o));
            }
        }

        std::unordered_set<std::string> henryIds, chemistryIds, freeWaterIds;
        if (const JValue* henry = p.Find("henry")) {
            Object(*henry, place, "\"henry\"");
            for (const auto& [id, list] : henry->members) {
                std::string hplace = "properties, Henry components " + id;
                CheckId(id, "properties, henry", "the Henry-components id", kNameLength);
                if (!henryIds.insert(id).second)
                    Fail("properties, henry", "Henry-components id " + id + " given twice");
                std::vector<std::string> members;
                for (const JValue& m : Array(list, hplace, "the Henry-component list").items) {
                    std::string cid = Text(m, hplace, "a Henry component");
                    if (!componentIds.count(cid)) Fail(hplace, "unknown component " + Quote(cid));
                    members.push_back(cid);
                }
                std::string dup = FirstDuplicate(members);
                if (!dup.empty()) Fail(hplace, "component " + dup + " listed twice");
                out.henry.emplace_back(id, std::move(members));
            }
        }
        ReadIdList(p, "chemistry", "the chemistry id", out.chemistry, chemistryIds);
        ReadIdList(p, "freewater", "the free-water option set", out.freeWater, freeWaterIds);

        GlobalOptions& g = out.global;
        g.optionSet = out.optionSets.empty() ? std::string() : out.optionSets.front().name;
        if (const JValue* global = p.Find("global")) {
            const std::string gplace = "properties, global";
            Object(*global, place, "\"global\"");
            CheckMembers(*global, gplace,
                         {"optionset", "henry", "chemistry", "freewater", "truecomp", "solubility"});
            if (const JValue* v = global->Find("optionset")) g.optionSet = Text(*v, gplace, "\"optionset\"");
            if (const JValue* v = global->Find("henry")) g.henry = Text(*v, gplace, "\"henry\"");
            if (const JValue* v = global->Find("chemistry")) g.chemistry = Text(*v, gplace, "\"chemistry\"");
            if (const JValue* v = global->Find("freewater")) g.freeWater = Text(*v, gplace, "\"freewater\"");
            if (const JValue* v = global->Find("truecomp")) {
                g.trueComponents = Int32(*v, gplace, "\"truecomp\"");
                if (g.trueComponents != 0 && g.trueComponents != 1) Fail(gplace, "\"truecomp\" is 0 or 1");
            }
            if (const JValue* v = global->Find("solubility"))
                g.solubility = Int32(*v, gplace, "\"solubility\"");
            bool known = g.optionSet.empty();
            for (const auto& o : out.optionSets) known = known || o.name == g.optionSet;
            if (!known)
                Fail(gplace, "\"optionset\" names " + Quote(g.optionSet) +
                                 ", which is not an option set of the case");
            if (!g.henry.empty() && !henryIds.count(g.henry))
                Fail(gplace, "\"henry\" names " + Quote(g.henry) +
                                 ", which is not a Henry-components id of the case");
            if (!g.chemistry.empty() && !chemistryIds.count(g.chemistry))
                Fail(gplace, "\"chemistry\" names " + Quote(g.chemistry) +
                                 ", which is not a chemistry id of the case");
            if (!g.freeWater.empty() && !freeWaterIds.count(g.freeWater))
                Fail(gplace, "\"freewater\" names " + Quote(g.freeWater) +
                                 ", which is not a free-water option set of the case");
        }
    }

    static void ReadOverrides(const JValue& set, const std::string& place, ComponentEntry& c) {
        for (const auto& [key, value] : set.members) {
            if (key.empty() || key.find_first_of(" \t=") != std::string::npos || key[0] == '#' ||
                key[0] == '[' || HasControl(key))
                Fail(place, "the parameter name " + Quote(key) +
                                " may hold neither blanks nor '=' and must not begin with # or [");
            if (Upper(key) == "DATABANK") Fail(place, "\"databank\" is not a parameter that can be set");
            std::string text;
            if (value.IsNumber())
                text = NumberText(value);
            else if (value.kind == JValue::Kind::Text && !HasControl(value.text))
                text = value.text;
            else
                Fail(place, "parameter " + key + " must be a number or one line of text");
            for (const auto& existing : c.overrides)
                if (Upper(existing.first) == Upper(key)) Fail(place, "parameter " + key + " set twice");
            c.overrides.emplace_back(key, text);
        }
    }

    static void ReadKij(const JValue& kij, const std::string& place,
                        const std::unordered_set<std::string>& ids, OptionSetEntry& o) {
        Array(kij, place, "\"kij\"");
        for (const JValue& entry : kij.items) {
            if (entry.kind != JValue::Kind::Array || entry.items.size() != 3 ||
                entry.items[0].kind != JValue::Kind::Text || entry.items[1].kind != JValue::Kind::Text ||
                !entry.items[2].IsNumber())
                Fail(place, "a \"kij\" entry is [\"ID1\", \"ID2\", number]");
            const std::string& a = entry.items[0].text;
            const std::string& b = entry.items[1].text;
            const double value = entry.items[2].Number();
            for (const std::string& id : {a, b})
                if (!ids.count(id)) Fail(place, "kij names the unknown component " + Quote(id));
            if (a == b) Fail(place, "kij " + a + " " + b + " pairs a component with itself");
            for (const auto& k : o.kij)
                if ((k.a == a && k.b == b) || (k.a == b && k.b == a))
                    Fail(place, "kij " + a + " " + b + " given twice");
            // The engine takes binary parameters strictly between -1 and 1.
            if (!(value > -1.0 && value < 1.0))
                Fail(place,
                     "kij " + a + " " + b + " = " + NumberText(entry.items[2]) + " lies outside (-1, 1)");
            o.kij.push_back({a, b, value});
        }
    }

    static void ReadIdList(const JValue& p, const char* member, const std::string& what,
                           std::vector<std::string>& out, std::unordered_set<std::string>& ids) {
        const JValue* list = p.Find(member);
        if (!list) return;
        std::string place = std::string("properties, ") + member;
        for (const JValue& v : Array(*list, place, Quote(member)).items) {
            std::string id = Text(v, place, what);
            CheckId(id, place, what, kNameLength);
            if (!ids.insert(id).second) Fail(place, what + " " + id + " given twice");
            out.push_back(id);
        }
    }

    static void AttachDatabank(PropertySection& out) {
        const std::string place = "properties, components";
        std::string path = LocateDatabank();
        if (path.empty())
            Fail(place,
                 "no component databank: set QO_DATABANK or put databank.oppdb next to " + ThisModulePath());
        Databank bank;
        std::string error;
        if (!ReadDatabank(path, bank, error)) Fail(place, error);
        for (ComponentEntry& c : out.components) {
            auto it = bank.components.find(c.databank);
            if (it == bank.components.end())
                Fail("properties, component " + c.id,
                     "unknown databank component " + Quote(c.databank) + " (not in " + path + ")");
            c.databankLines = it->second;
            // The component as the engine will read it from the problem-definition file: the
            // databank's lines, then the case's overrides.
            std::vector<std::string> lines = c.databankLines;
            for (const auto& [key, value] : c.overrides) lines.push_back(key + " = " + value);
            auto checked = thermo::ComponentFromLines(c.id, lines);
            if (!checked) {
                std::string what = checked.error().message;
                const std::string self = "component " + c.id + ": ";
                if (what.rfind(self, 0) == 0) what.erase(0, self.size());
                Fail("properties, component " + c.id, what);
            }
        }
    }

    std::shared_ptr<NodeStore> m_store = std::make_shared<NodeStore>();
    int32_t m_unitSet = 1;
    std::unordered_map<std::string, Qty> m_quantities;
    std::vector<std::pair<Node*, std::string>> m_refs;
};

// Reads a case from the parser's events: the tree is built as its text goes by, so that the
// document is never held whole; what surrounds the tree (all small) is kept as a document and
// read once the text has ended. The answer is the one Loader::Run gives for the whole document,
// fault for fault:
// - a fault of the tree is kept and the rest of the tree skipped; the text is still parsed to its
//   end, so a malformed text is reported as such, and the checks of the top level come first;
// - the tree is read with the unit set and quantities given before it; when one of them only
//   comes after it, NeedsDocument tells the caller to read the case as a whole document.
class Loader::Stream final : public JsonEvents {
public:
    Stream(std::string shownName, std::string defaultTitle)
        : m_shownName(std::move(shownName)), m_defaultTitle(std::move(defaultTitle)) {
        m_frames.resize(static_cast<size_t>(kMaxJsonDepth) + 1);
    }

    // Once the text has been parsed without fault: the case, or a Fault.
    std::shared_ptr<CaseDocument> Result() {
        auto doc = std::make_shared<CaseDocument>();
        doc->source = m_shownName;
        doc->title = m_defaultTitle;
        if (!m_streamed) return m_loader.Run(m_top, m_shownName, m_defaultTitle);
        m_loader.TopLevel(m_top, *doc);
        if ((!m_unitSetBefore && m_top.Find("unitset")) || (!m_quantitiesBefore && m_top.Find("quantities"))) {
            m_needsDocument = true;
            return nullptr;
        }
        if (m_settingsFailed) {  // TopLevel cannot have passed: it reads the same settings
            m_needsDocument = true;
            return nullptr;
        }
        if (m_outOfMemory) throw std::bad_alloc();
        if (m_fault) throw *m_fault;
        doc->store = m_loader.m_store;
        doc->root = m_root;
        m_loader.Finish(m_top, *doc);
        return doc;
    }
    bool NeedsDocument() const { return m_needsDocument; }

    void Scalar(JValue&& v) override {
        if (m_skip) return;
        if (m_collecting) return Collect([&] { m_collector.Scalar(std::move(v)); });
        if (m_open) return Tree([&] { TreeScalar(std::move(v)); });
        if (m_depth == 0) {
            m_top = std::move(v);
            return;
        }
        if (m_topKey == "tree") m_treeSeen = true;
        m_top.Add(std::move(m_topKey), std::move(v));
    }

    void Key(std::string&& name) override {
        if (m_skip) return;
        if (m_collecting) return m_collector.Key(std::move(name));
        if (m_open) {
            return Tree([&] {
                Frame& f = Top();
                f.pendingProp = -1;
                if (JValue** slot = Member(*f.node, name, f.props, f.childName))
                    f.pendingProp = static_cast<int>(slot - f.props.data());
            });
        }
        m_topKey = std::move(name);
    }

    void StartObject() override { Start(false); }
    void StartArray() override { Start(true); }
    void EndObject() override { End(false); }
    void EndArray() override { End(true); }

private:
    struct Frame {
        Node* node = nullptr;
        bool array = false;
        bool namedChildren = false;
        size_t items = 0;  // of an array: the items seen
        int pendingProp = -1;  // of an object: the property whose value comes next, or -1: a child
        std::string childName;
        Props props{};
        std::array<JValue, kPropCount> values;  // where props point
    };

    Frame& Top() { return m_frames[m_open - 1]; }

    void Push(Node& node, bool array) {
        Frame& f = m_frames[m_open++];
        f.node = &node;
        f.array = array;
        f.namedChildren = false;
        f.items = 0;
        f.pendingProp = -1;
    }

    void Pop() {
        Frame& f = m_frames[--m_open];
        for (size_t i = 0; i < f.props.size(); ++i)
            if (f.props[i]) {
                f.values[i] = JValue();
                f.props[i] = nullptr;
            }
    }

    void Start(bool array) {
        ++m_depth;
        if (m_skip) {
            ++m_skip;
            return;
        }
        if (m_collecting) return Collect([&] { array ? m_collector.StartArray() : m_collector.StartObject(); });
        if (m_open) return Tree([&] { TreeStart(array); });
        if (m_depth == 1) {  // the top level
            if (array) {
                CollectInto(m_top, array);
            } else {
                m_top = JValue::Object();
            }
            return;
        }
        if (m_topKey == "tree") {
            if (m_treeSeen) {  // a second tree, which the checks of the top level refuse
                m_top.Add(std::move(m_topKey), JValue());
                m_skip = 1;
                return;
            }
            m_treeSeen = true;
            if (!array) return StartTree();
        }
        CollectInto(m_top.Add(std::move(m_topKey), JValue()), array);
    }

    void End(bool array) {
        --m_depth;
        if (m_skip) {
            --m_skip;
            return;
        }
        if (m_collecting) return Collect([&] { array ? m_collector.EndArray() : m_collector.EndObject(); });
        if (m_open) Tree([&] { TreeEnd(); });
    }

    // The tree: read as it comes when the settings given before it are sound. When they are not,
    // the top level's checks fail on them, and the tree is only parsed.
    void StartTree() {
        m_top.Add("tree", JValue::Object());
        m_streamed = true;
        m_unitSetBefore = m_top.Find("unitset") != nullptr;
        m_quantitiesBefore = m_top.Find("quantities") != nullptr;
        try {
            m_loader.ReadSettings(m_top);
        } catch (const Fault&) {
            m_settingsFailed = true;
            m_skip = 1;
            return;
        }
        m_root = m_loader.NewRoot();
        m_treeDepth = m_depth;
        Push(*m_root, false);
    }

    void TreeScalar(JValue&& v) {
        Frame& f = Top();
        if (f.array) {
            const size_t at = f.items++;
            if (v.kind == JValue::Kind::Null) return;
            m_loader.Interpret(m_loader.AddChild(*f.node, std::to_string(at + 1)), v);
        } else if (f.pendingProp >= 0) {
            const auto p = static_cast<size_t>(f.pendingProp);
            f.values[p] = std::move(v);
            f.props[p] = &f.values[p];
        } else {
            m_loader.Interpret(m_loader.AddChild(*f.node, std::move(f.childName)), v);
            f.namedChildren = true;
        }
    }

    void TreeStart(bool array) {
        Frame& f = Top();
        if (f.array) {
            const size_t at = f.items++;
            Push(m_loader.AddChild(*f.node, std::to_string(at + 1)), array);
        } else if (f.pendingProp >= 0) {
            const auto p = static_cast<size_t>(f.pendingProp);
            f.props[p] = &f.values[p];
            CollectInto(f.values[p], array);
        } else {
            Node& child = m_loader.AddChild(*f.node, std::move(f.childName));
            f.namedChildren = true;
            Push(child, array);
        }
    }

    void TreeEnd() {
        Frame& f = Top();
        if (f.array)
            m_loader.FinishChildren(*f.node);
        else
            m_loader.FinishNode(*f.node, f.props, f.namedChildren);
        Pop();
    }

    // A value kept as a document: the events up to its end go to the collector.
    void CollectInto(JValue& target, bool array) {
        m_collector.Start(target);
        array ? m_collector.StartArray() : m_collector.StartObject();
        m_collecting = true;
    }

    template <class Step>
    void Collect(Step&& step) {
        step();
        if (m_collector.Complete()) m_collecting = false;
    }

    // A step of the tree; its fault is kept, and the rest of the tree skipped.
    template <class Step>
    void Tree(Step&& step) {
        try {
            step();
            return;
        } catch (const Fault& fault) {
            m_fault = fault;
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
        }
        m_collecting = false;
        while (m_open) Pop();
        m_loader.m_refs.clear();
        m_root = nullptr;
        m_loader.m_store = std::make_shared<NodeStore>();  // lets go of the nodes made
        m_skip = m_depth >= m_treeDepth ? m_depth - m_treeDepth + 1 : 0;
    }

    Loader m_loader;
    std::string m_shownName, m_defaultTitle;
    JValue m_top;  // the top level, with an empty object in place of a tree read as it came
    std::string m_topKey;
    JsonBuilder m_collector;
    bool m_collecting = false;
    int m_depth = 0;  // containers open in the text
    int m_skip = 0;  // containers open in a value skipped
    bool m_treeSeen = false, m_streamed = false, m_settingsFailed = false;
    bool m_unitSetBefore = false, m_quantitiesBefore = false;
    Node* m_root = nullptr;
    std::vector<Frame> m_frames;
    size_t m_open = 0;  // frames in use: the tree's containers open
    int m_treeDepth = 0;
    std::optional<Fault> m_fault;
    bool m_outOfMemory = false;
    bool m_needsDocument = false;
};

std::string DefaultTitle(const std::string& path) {
    std::string title = FileTitle(path);
    size_t dot = title.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? title : title.substr(0, dot);
}


// Runs a step of reading that ends in the case or a fault, and reports the fault as one line.
template <class Step>
LoadResult Reported(const std::string& shownName, Step&& step) {
    LoadResult result;
    try {
        result.doc = step();
    } catch (const Fault& f) {
        result.doc.reset();
        result.error = OneLine(shownName + ": " + f.place + ": " + f.what);
    } catch (const std::bad_alloc&) {
        result.doc.reset();
        result.error = OneLine(shownName + ": the case is too large for the memory available");
    }
    return result;
}

// The file read as a whole document, then taken apart into the tree.
LoadResult LoadCaseDocument(const std::string& path) {
    std::string fault;
    std::string native = NativePath(path);
    auto file = std::make_unique<PiecewiseFile>();
    if (!file->Open(native, fault)) {
        std::error_code ec;
        return {nullptr, OneLine(path + ": cannot read the case: " + fault), !std::filesystem::exists(native, ec)};
    }
    JValue json;
    std::string jsonFault;
    const bool parsed = ParseJson(file->Stream(), json, jsonFault);
    if (!file->Finish(fault)) return {nullptr, OneLine(path + ": cannot read the case: " + fault)};
    file.reset();
    if (!parsed) return {nullptr, OneLine(path + ": malformed JSON: " + jsonFault)};
    return LoadCaseJson(std::move(json), path, DefaultTitle(path));
}

}  // namespace

LoadResult LoadCaseJson(const JValue& json, const std::string& shownName, const std::string& defaultTitle) {
    JValue copy = json;
    return LoadCaseJson(std::move(copy), shownName, defaultTitle);
}

LoadResult LoadCaseJson(JValue&& json, const std::string& shownName, const std::string& defaultTitle) {
    return Reported(shownName, [&] {
        Loader loader;
        return loader.Run(json, shownName, defaultTitle);
    });
}

LoadResult LoadCaseText(const std::string& text, const std::string& shownName,
                        const std::string& defaultTitle) {
    std::string fault;
    {
        Loader::Stream stream(shownName, defaultTitle);
        if (!ParseJsonEvents(text, stream, fault))
            return {nullptr, OneLine(shownName + ": malformed JSON: " + fault)};
        LoadResult result = Reported(shownName, [&] { return stream.Result(); });
        if (!stream.NeedsDocument()) return result;
    }
    JValue json;
    if (!ParseJson(text, json, fault)) return {nullptr, OneLine(shownName + ": malformed JSON: " + fault)};
    return LoadCaseJson(std::move(json), shownName, defaultTitle);
}

LoadResult LoadCaseFile(const std::string& path) {
    std::string fault;
    if (path.empty()) return {nullptr, "(no file name): cannot read the case: no file was named"};
    std::string native = NativePath(path);
    std::error_code ec;
    // The tree is built as the text is read, so that neither the text nor the whole document is
    // ever held beside it. A file that cannot be read is reported as such even when its text was
    // malformed too.
    auto file = std::make_unique<PiecewiseFile>();
    if (!file->Open(native, fault))
        return {nullptr, OneLine(path + ": cannot read the case: " + fault),
                !std::filesystem::exists(native, ec)};
    auto stream = std::make_unique<Loader::Stream>(path, DefaultTitle(path));
    std::string jsonFault;
    const bool parsed = ParseJsonEvents(file->Stream(), *stream, jsonFault);
    if (!file->Finish(fault)) return {nullptr, OneLine(path + ": cannot read the case: " + fault)};
    file.reset();
    if (!parsed) return {nullptr, OneLine(path + ": malformed JSON: " + jsonFault)};
    LoadResult result = Reported(path, [&] { return stream->Result(); });
    if (!stream->NeedsDocument()) return result;
    stream.reset();
    return LoadCaseDocument(path);
}

}  // namespace ostrelsim

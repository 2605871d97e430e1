// A small ordered JSON document: objects keep their members in file order and keep repeated
// names (so the case loader can report them), numbers remember whether they were written as
// integers. Parsed with nlohmann-json's event interface; nesting is bounded.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace ostrelsim {

struct JValue {
    enum class Kind : uint8_t { Null, Bool, Int, Real, Text, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    bool intOverflow = false;  // an integer literal beyond the 64-bit range
    // The number of the value's kind: only that member is meaningful.
    union {
        int64_t integer = 0;  // Int
        double real;  // Real
    };
    std::string text;
    std::vector<JValue> items;  // Array
    std::vector<std::pair<std::string, JValue>> members;  // Object, in file order

    // Special members are defined where JValue is complete: a member list of pairs holding
    // JValue cannot be checked for them inside the class.
    JValue();
    ~JValue();
    JValue(const JValue&);
    JValue(JValue&&) noexcept;
    JValue& operator=(const JValue&);
    JValue& operator=(JValue&&) noexcept;

    static JValue Int(int64_t v);
    static JValue Real(double v);
    static JValue Text(std::string v);
    static JValue Object();
    static JValue Array();

    bool IsNumber() const { return kind == Kind::Int || kind == Kind::Real; }
    double Number() const { return kind == Kind::Int ? static_cast<double>(integer) : real; }
    // The first member of that name, or null.
    const JValue* Find(const std::string& name) const;
    JValue& Add(std::string name, JValue value);
};

// The kind as a word for error messages ("an integer", "a text", ...).
const char* KindWord(JValue::Kind kind);

inline constexpr int kMaxJsonDepth = 200;

// Receives a document's parts in text order, as the parser meets them: scalars whole (null,
// booleans, numbers and texts, as JValues), containers as their opening and closing, and each
// object member as its name followed by its value. A receiver can thus make what it needs of a
// document without the document being held whole.
class JsonEvents {
public:
    virtual void Scalar(JValue&& value) = 0;
    virtual void Key(std::string&& name) = 0;
    virtual void StartObject() = 0;
    virtual void EndObject() = 0;
    virtual void StartArray() = 0;
    virtual void EndArray() = 0;

protected:
    ~JsonEvents() = default;
};

// Builds a JValue from events: Start names the value to fill; Complete tells when the value has
// been given whole. Nesting is not bounded here (the parser bounds it).
class JsonBuilder final : public JsonEvents {
public:
    void Start(JValue& target);
    bool Complete() const { return m_placed && m_stack.empty(); }

    void Scalar(JValue&& value) override;
    void Key(std::string&& name) override;
    void StartObject() override;
    void EndObject() override;
    void StartArray() override;
    void EndArray() override;

private:
    JValue* Place(JValue v);

    JValue* m_target = nullptr;
    bool m_placed = false;
    std::vector<JValue*> m_stack;
    std::vector<std::string> m_keys;
};

// Parses text, handing its parts to events. On failure returns false and sets error as ParseJson
// does; the events seen until the fault are not taken back.
bool ParseJsonEvents(const std::string& text, JsonEvents& events, std::string& error);
bool ParseJsonEvents(std::istream& text, JsonEvents& events, std::string& error);

// Parses text. On failure returns false and sets error to "line L, column C: fault" (or the
// fault alone when it has no position).
bool ParseJson(const std::string& text, JValue& out, std::string& error);
// The same for text read from a stream, which need not be held whole.
bool ParseJson(std::istream& text, JValue& out, std::string& error);

// Writes a document as JSON text: objects one member a line, indented; short arrays and scalars
// inline. Reals are written so that they read back as reals and to the same double.
std::string WriteJson(const JValue& value);

}  // namespace ostrelsim

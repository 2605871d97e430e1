#include "peers/simulator/JsonDoc.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace ostrelsim {

JValue::JValue() = default;
JValue::~JValue() = default;
JValue::JValue(const JValue&) = default;
JValue::JValue(JValue&&) noexcept = default;
JValue& JValue::operator=(const JValue&) = default;
JValue& JValue::operator=(JValue&&) noexcept = default;

JValue JValue::Int(int64_t v) {
    JValue j;
    j.kind = Kind::Int;
    j.integer = v;
    return j;
}
JValue JValue::Real(double v) {
    JValue j;
    j.kind = Kind::Real;
    j.real = v;
    return j;
}
JValue JValue::Text(std::string v) {
    JValue j;
    j.kind = Kind::Text;
    j.text = std::move(v);
    return j;
}
JValue JValue::Object() {
    JValue j;
    j.kind = Kind::Object;
    return j;
}
JValue JValue::Array() {
    JValue j;
    j.kind = Kind::Array;
    return j;
}

const JValue* JValue::Find(const std::string& name) const {
    for (const auto& [key, value] : members)
        if (key == name) return &value;
    return nullptr;
}

JValue& JValue::Add(std::string name, JValue value) {
    members.emplace_back(std::move(name), std::move(value));
    return members.back().second;
}

const char* KindWord(JValue::Kind kind) {
    switch (kind) {
    case JValue::Kind::Null: return "null";
    case JValue::Kind::Bool: return "a boolean";
    case JValue::Kind::Int: return "an integer";
    case JValue::Kind::Real: return "a real number";
    case JValue::Kind::Text: return "a text";
    case JValue::Kind::Array: return "an array";
    case JValue::Kind::Object: return "an object";
    }
    return "a value";
}

namespace {

using Json = nlohmann::json;

// Turns nlohmann's parser events into JsonEvents and makes the checks every document gets: no
// container nested deeper than kMaxJsonDepth, no number beyond the range of doubles, no binary
// data. Containers are tracked with a counter only, so deep documents cannot exhaust the call
// stack.
class EventAdapter final : public nlohmann::json_sax<Json> {
public:
    explicit EventAdapter(JsonEvents& events) : m_events(events) {}

    bool null() override {
        m_events.Scalar(JValue());
        return true;
    }
    bool boolean(bool v) override {
        JValue j;
        j.kind = JValue::Kind::Bool;
        j.boolean = v;
        m_events.Scalar(std::move(j));
        return true;
    }
    bool number_integer(number_integer_t v) override {
        m_events.Scalar(JValue::Int(v));
        return true;
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
            JValue j = JValue::Int(std::numeric_limits<int64_t>::max());
            j.intOverflow = true;
            m_events.Scalar(std::move(j));
            return true;
        }
        m_events.Scalar(JValue::Int(static_cast<int64_t>(v)));
        return true;
    }
    bool number_float(number_float_t v, const string_t&) override {
        if (!std::isfinite(v)) return Fail("a number beyond the range of real numbers");
        m_events.Scalar(JValue::Real(v));
        return true;
    }
    bool string(string_t& v) override {
        m_events.Scalar(JValue::Text(std::move(v)));
        return true;
    }
    bool binary(binary_t&) override { return Fail("binary data"); }
    bool start_object(std::size_t) override {
        if (!Open()) return false;
        m_events.StartObject();
        return true;
    }
    bool key(string_t& k) override {
        m_events.Key(std::move(k));
        return true;
    }
    bool end_object() override {
        --m_depth;
        m_events.EndObject();
        return true;
    }
    bool start_array(std::size_t) override {
        if (!Open()) return false;
        m_events.StartArray();
        return true;
    }
    bool end_array() override {
        --m_depth;
        m_events.EndArray();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        std::string what = ex.what();
        // nlohmann's text: "[json.exception.parse_error.101] parse error at line 1, column 2: fault"
        size_t at = what.find("line ");
        m_fault = at == std::string::npos ? what : what.substr(at);
        return false;
    }

    const std::string& Fault() const { return m_fault; }

private:
    bool Fail(const char* fault) {
        m_fault = fault;
        return false;
    }
    bool Open() {
        if (m_depth >= kMaxJsonDepth) return Fail("nesting deeper than 200 levels");
        ++m_depth;
        return true;
    }

    JsonEvents& m_events;
    int m_depth = 0;
    std::string m_fault;
};

void WriteReal(std::string& out, double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    out += s;
}

void WriteString(std::string& out, const std::string& s) {
    out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

constexpr size_t kInlineWidth = 100;

// The value on one line, or false when that would be longer than limit characters.
bool Inline(std::string& out, const JValue& v, size_t limit) {
    size_t start = out.size();
    auto fits = [&] { return out.size() - start <= limit; };
    switch (v.kind) {
    case JValue::Kind::Null: out += "null"; break;
    case JValue::Kind::Bool: out += v.boolean ? "true" : "false"; break;
    case JValue::Kind::Int: out += std::to_string(v.integer); break;
    case JValue::Kind::Real: WriteReal(out, v.real); break;
    case JValue::Kind::Text: WriteString(out, v.text); break;
    case JValue::Kind::Array:
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i) out += ", ";
            if (!fits() || !Inline(out, v.items[i], limit)) return false;
        }
        out += ']';
        break;
    case JValue::Kind::Object:
        out += '{';
        for (size_t i = 0; i < v.members.size(); ++i) {
            if (i) out += ", ";
            WriteString(out, v.members[i].first);
            out += ": ";
            if (!fits() || !Inline(out, v.members[i].second, limit)) return false;
        }
        out += '}';
        break;
    }
    return fits();
}

void Write(std::string& out, const JValue& v, int indent) {
    size_t mark = out.size();
    if (Inline(out, v, kInlineWidth)) return;
    out.resize(mark);
    std::string pad(static_cast<size_t>(indent + 2), ' ');
    if (v.kind == JValue::Kind::Array) {
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            out += i ? ",\n" : "\n";
            out += pad;
            Write(out, v.items[i], indent + 2);
        }
        out += '\n' + std::string(static_cast<size_t>(indent), ' ') + ']';
        return;
    }
    out += '{';
    for (size_t i = 0; i < v.members.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += pad;
        WriteString(out, v.members[i].first);
        out += ": ";
        Write(out, v.members[i].second, indent + 2);
    }
    out += '\n' + std::string(static_cast<size_t>(indent), ' ') + '}';
}

template <typename Text>
bool ParseEvents(Text&& text, JsonEvents& events, std::string& error) {
    EventAdapter adapter(events);
    bool ok = false;
    try {
        ok = Json::sax_parse(text, &adapter, nlohmann::detail::input_format_t::json, true, false);
    } catch (const std::exception& ex) {  // the event interface reports errors itself; belt and braces
        error = ex.what();
        return false;
    }
    if (ok) return true;
    error = adapter.Fault();
    if (error.empty()) error = "the text ends too early";
    return false;
}

template <typename Text>
bool Parse(Text&& text, JValue& out, std::string& error) {
    out = JValue();
    JsonBuilder builder;
    builder.Start(out);
    if (ParseEvents(text, builder, error)) return true;
    out = JValue();
    return false;
}

}  // namespace

void JsonBuilder::Start(JValue& target) {
    m_target = &target;
    m_placed = false;
    m_stack.clear();
    m_keys.clear();
}

JValue* JsonBuilder::Place(JValue v) {
    if (m_stack.empty()) {
        *m_target = std::move(v);
        m_placed = true;
        return m_target;
    }
    JValue* parent = m_stack.back();
    if (parent->kind == JValue::Kind::Array) {
        parent->items.push_back(std::move(v));
        return &parent->items.back();
    }
    return &parent->Add(m_keys.back(), std::move(v));
}

void JsonBuilder::Scalar(JValue&& value) { Place(std::move(value)); }

void JsonBuilder::Key(std::string&& name) { m_keys.back() = std::move(name); }

// Containers are filled in place: a pointer into a parent stays valid because only the innermost
// open container grows.
void JsonBuilder::StartObject() {
    m_stack.push_back(Place(JValue::Object()));
    m_keys.emplace_back();
}

// A closed container gives back the room its list grew into: a large document holds millions of
// small ones.
void JsonBuilder::EndObject() {
    m_stack.back()->members.shrink_to_fit();
    m_stack.pop_back();
    m_keys.pop_back();
}

void JsonBuilder::StartArray() {
    m_stack.push_back(Place(JValue::Array()));
    m_keys.emplace_back();
}

void JsonBuilder::EndArray() {
    m_stack.back()->items.shrink_to_fit();
    m_stack.pop_back();
    m_keys.pop_back();
}

bool ParseJsonEvents(const std::string& text, JsonEvents& events, std::string& error) {
    return ParseEvents(text, events, error);
}

bool ParseJsonEvents(std::istream& text, JsonEvents& events, std::string& error) {
    return ParseEvents(text, events, error);
}

bool ParseJson(const std::string& text, JValue& out, std::string& error) { return Parse(text, out, error); }

bool ParseJson(std::istream& text, JValue& out, std::string& error) { return Parse(text, out, error); }

std::string WriteJson(const JValue& value) {
    std::string out;
    Write(out, value, 0);
    out += '\n';
    return out;
}

}  // namespace ostrelsim

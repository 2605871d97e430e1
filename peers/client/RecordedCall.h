// What the stand-in data-extract object received: one entry per accepted invocation, with its
// arguments as typed values, and the compact forms tests and tools compare and print.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "peers/client/Operations.h"

namespace client {

// A typed automation value; the alternatives follow the order of ValueType.
using Value = std::variant<std::string, int32_t, double, bool>;

ValueType TypeOf(const Value& v);
// The value in the call-line notation: strings quoted as in JSON, reals always with a decimal
// point or an exponent (300.0, 1e+35), integers plain, booleans true/false.
std::string FormatValue(const Value& v);
// The shortest text that reads back as the same double, with ".0" added to whole numbers.
std::string FormatReal(double x);

enum class CallKind { Method, PropertyPut, PropertyGet };
const char* CallKindName(CallKind k);  // "method", "put", "get"

struct RecordedCall {
    int32_t dispid = 0;
    std::string op;
    CallKind kind = CallKind::Method;
    // Methods: the arguments in the interface's order. Puts: the index arguments, then the value.
    // Gets: the index arguments.
    std::vector<Value> args;
};

// One call as one line:
//   AddStream("S1","B1","",300.0,100000.0,0.0,-2.4e+08,1,1.5,0.0,18.015)
//   BlockDuty["B1"]=1500.0          SimulatorName="OSTRELPLUS"          get BlockDuty["B1"]
std::string FormatCall(const RecordedCall& c);
std::vector<std::string> FormatCalls(const std::vector<RecordedCall>& calls);
// Only the calls of the named operations, in order.
std::vector<std::string> FormatCalls(const std::vector<RecordedCall>& calls,
                                     std::initializer_list<std::string_view> ops);

// {"dispid":35,"op":"AddStream","kind":"method","args":["S1","B1","",300.0,...]}
nlohmann::ordered_json ToJson(const RecordedCall& c);

nlohmann::ordered_json ToJson(const Value& v);

}  // namespace client

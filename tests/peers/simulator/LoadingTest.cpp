// Loading saved cases: the documented example, and every kind of bad file failing with one clear
// line (file, place, fault) and leaving nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "peers/simulator/CaseLoader.h"
#include "peers/simulator/Databank.h"
#include "peers/simulator/Files.h"
#include "peers/thermo/Problem.h"

#include "peers/simulator/ComObjects.h"
#include "peers/simulator/StandIn.h"
#include "tests/peers/simulator/SimulatorTestSupport.h"

namespace simtest {
namespace {

using ostrelsim::OSTREL_E_BADCASE;
using ostrelsim::OSTREL_E_NOCASE;
namespace standin = ostrelsim::standin;

std::string Case(const std::string& tree, const std::string& extra = "") {
    return R"({"format": "ostrelplus-case/1", "tree": )" + tree + extra + "}";
}

TEST(CaseLoading, TheReadmeExampleLoadsAndServesItsTree) {
    TempFolder dir;
    Loaded loaded = LoadText(dir, "heater.osc", ReadmeExample());
    ASSERT_EQ(S_OK, loaded.hr) << standin::LastLoadError();
    ComRef<HNode> root = Root(loaded.app.Get());

    ComRef<HNode> temp = Find(root.Get(), "Data\\Streams\\FEED\\Output\\STR_MAIN\\TEMP\\MIXED");
    ASSERT_TRUE(temp);
    EXPECT_EQ(2, UnitIndex(temp.Get()));
    EXPECT_DOUBLE_EQ(25.0, RealValue(temp.Get()));
    ASSERT_EQ(S_OK, SetUnitIndex(temp.Get(), 1));
    EXPECT_DOUBLE_EQ(298.15, RealValue(temp.Get()));

    EXPECT_EQ("I4 8",
              ValueText(Find(root.Get(), "Data\\Results Summary\\Run-Status\\Output\\UOSSTAT2").Get()));
    EXPECT_EQ("BSTR Local PC", ValueText(Find(root.Get(), "Settings\\servertype").Get()));
    ComRef<HNode> hot = Find(root.Get(), "Data\\Streams\\HOT\\Output\\STR_MAIN\\TEMP\\MIXED");
    ASSERT_EQ(S_OK, SetUnitIndex(hot.Get(), 1));
    EXPECT_DOUBLE_EQ(333.15, RealValue(hot.Get()));

    ComRef<HNode> curve = Find(root.Get(), "Data\\Blocks\\E1\\Output\\Prop Data\\COND_HCU\\1");
    ASSERT_TRUE(curve);
    ComRef<HNodeCollection> points = Children(curve.Get());
    LONG count = 0;
    EXPECT_EQ(S_OK, points->get_RowCount(1, &count));
    EXPECT_EQ(3, count);
    Bstr row("TOTAL HMX"), point("2");
    ComRef<HNode> cell = Item(points.Get(), row.AsVariant(), point.AsVariant());
    ASSERT_TRUE(cell);
    Var code;
    EXPECT_EQ(S_OK, cell->get_AttributeValue(ostrelsim::kAttrCode, Empty(), &code));
    EXPECT_EQ(40, code.v.lVal);
    EXPECT_DOUBLE_EQ(-284510.0, RealValue(cell.Get()));  // kJ/kmol in unit set 2

    ComRef<HNode> opset = Find(root.Get(), "Data\\Properties\\Specifications\\Input\\GOPSETNAME");
    Var allowed;
    ASSERT_EQ(S_OK, opset->get_AttributeValue(ostrelsim::kAttrObject, Empty(), &allowed));
    ASSERT_EQ(VT_DISPATCH, allowed.v.vt);
    ComRef<HNode> sets;
    ASSERT_EQ(S_OK,
              allowed.v.pdispVal->QueryInterface(ostrelsim::IID_HNode, reinterpret_cast<void**>(sets.Out())));
    EXPECT_EQ("Prop-Sets", Name(sets.Get()));
}

// What a case can hold beyond plain values: booleans, integers wider than 32 bits, unit indexes
// up to 10 for dimensionless reals, a stored or failing full name, a record type that answers
// with no text, an empty collection and two children of one name.
TEST(CaseLoading, ServesEveryKindOfNodeTheSimulatorHas) {
    TempFolder dir;
    Loaded loaded = LoadText(dir, "kinds.osc", Case(R"({"Data": {"Streams": {
        "S1": {"@fullname": "OUTER.S1", "FLAG": true, "OFF": {"@v": false}, "BIG": 5000000000, "SMALL": -2147483648,
               "F": {"@v": 0.002, "@unit": 7}},
        "S2": {"@fullname": null, "@type": null},
        "S3": {"@children": []},
        "S4": {"@children": [["A", 1], ["A", 2], ["B", "x"]]}}}})"));
    ASSERT_EQ(S_OK, loaded.hr) << standin::LastLoadError();
    ComRef<HNode> root = Root(loaded.app.Get());
    EXPECT_EQ("BOOL -1", ValueText(Find(root.Get(), "Data\\Streams\\S1\\FLAG").Get()));
    EXPECT_EQ("BOOL 0", ValueText(Find(root.Get(), "Data\\Streams\\S1\\OFF").Get()));
    EXPECT_EQ("I8 5000000000", ValueText(Find(root.Get(), "Data\\Streams\\S1\\BIG").Get()));
    EXPECT_EQ("I4 -2147483648", ValueText(Find(root.Get(), "Data\\Streams\\S1\\SMALL").Get()));

    ComRef<HNode> factor = Find(root.Get(), "Data\\Streams\\S1\\F");
    EXPECT_EQ(7, UnitIndex(factor.Get()));
    EXPECT_EQ(S_OK, SetUnitIndex(factor.Get(), 1));
    EXPECT_EQ(S_OK, SetUnitIndex(factor.Get(), 10));
    EXPECT_EQ(E_INVALIDARG, SetUnitIndex(factor.Get(), 11));
    EXPECT_DOUBLE_EQ(0.002, RealValue(factor.Get()));  // dimensionless values never convert

    Var full;
    ASSERT_EQ(
        S_OK,
        Find(root.Get(), "Data\\Streams\\S1")->get_AttributeValue(ostrelsim::kAttrFullName, Empty(), &full));
    EXPECT_EQ("OUTER.S1", Text(full.v.bstrVal));
    ComRef<HNode> s2 = Find(root.Get(), "Data\\Streams\\S2");
    EXPECT_EQ(ostrelsim::OSTREL_E_NOATTRIBUTE,
              s2->get_AttributeValue(ostrelsim::kAttrFullName, Empty(), full.Reset()));
    ASSERT_EQ(S_OK, s2->get_AttributeValue(ostrelsim::kAttrRecordType, Empty(), full.Reset()));
    EXPECT_EQ(VT_EMPTY, full.v.vt);
    HNodeCollection* none = nullptr;
    EXPECT_EQ(S_FALSE, s2->get_Elements(&none));
    EXPECT_EQ(nullptr, none);

    ComRef<HNodeCollection> empty = Children(Find(root.Get(), "Data\\Streams\\S3").Get());
    ASSERT_TRUE(empty);
    LONG count = -1;
    EXPECT_EQ(S_OK, empty->get_Count(&count));
    EXPECT_EQ(0, count);

    ComRef<HNode> s4 = Find(root.Get(), "Data\\Streams\\S4");
    EXPECT_EQ("I4 1", ValueText(Find(s4.Get(), "A").Get()));  // by name: the first
    ComRef<HNodeCollection> twins = Children(s4.Get());
    EXPECT_EQ(S_OK, twins->get_Count(&count));
    EXPECT_EQ(3, count);
    EXPECT_EQ("A", Name(Item(twins.Get(), I4(1)).Get()));
    EXPECT_EQ("I4 2", ValueText(Item(twins.Get(), I4(1)).Get()));
}

struct BadCase {
    const char* what;
    std::string text;
    std::string expected;  // the place and the fault, after "<file>: "
};

void PrintTo(const BadCase& bad, std::ostream* os) { *os << bad.what; }

class BadCaseFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCaseFile, FailsWithThePlaceAndTheFaultAndServesNothing) {
    const BadCase& bad = GetParam();
    TempFolder dir;
    int64_t objectsBefore = standin::Stats().liveObjects;
    Loaded loaded = LoadText(dir, "bad.osc", bad.text);
    EXPECT_EQ(OSTREL_E_BADCASE, loaded.hr);
    std::string error = standin::LastLoadError();
    EXPECT_EQ(dir.File("bad.osc") + ": " + bad.expected,
              error.substr(0, dir.File("bad.osc").size() + 2 + bad.expected.size()))
        << error;

    ComRef<HNode> root;
    EXPECT_EQ(OSTREL_E_NOCASE, AppInterface(loaded.app.Get())->get_Tree(root.Out()));
    EXPECT_FALSE(root);
    loaded.app.Reset();
    EXPECT_EQ(objectsBefore, standin::Stats().liveObjects);
}

const std::string kStream = R"({"Data": {"Streams": {"S1": )";

INSTANTIATE_TEST_SUITE_P(
    CaseLoading, BadCaseFile,
    ::testing::Values(
        BadCase{"truncated", R"({"format": "ostrelplus-case/1", "tree": {"Data": {"Streams": {)",
                "malformed JSON: line 1, column 63: syntax error while parsing object key - unexpected end "
                "of input"},
        BadCase{"not json", "Ostrel Plus case\n",
                "malformed JSON: line 1, column 1: syntax error while parsing value"},
        BadCase{"not an object", "[1, 2]", "top level: a case is a JSON object, not an array"},
        BadCase{"no format", R"({"tree": {}})", "top level: not an Ostrel Plus case"},
        BadCase{"unknown member", R"({"format": "ostrelplus-case/1", "tree": {}, "tre": {}})",
                "top level: unknown member \"tre\""},
        BadCase{"type of wrong kind", Case(kStream + R"({"@type": 5}}}})"),
                "node Data\\Streams\\S1: \"@type\" must be a text, not an integer"},
        BadCase{"duplicate child", Case(kStream + R"({"Output": {"TEMP": 1.0, "TEMP": 2.0}}}}})"),
                "node Data\\Streams\\S1\\Output: duplicate child name \"TEMP\""},
        BadCase{
            "unknown unit index",
            Case(
                R"({"Data": {"Blocks": {"B1": {"Input": {"TEMP": {"@v": 300.0, "@q": "temperature", "@unit": 7}}}}}})"),
            "node Data\\Blocks\\B1\\Input\\TEMP: unknown unit index 7 for a temperature (the unit sets are 1 "
            "to 4)"},
        BadCase{"unknown unit set", R"({"format": "ostrelplus-case/1", "unitset": 5, "tree": {}})",
                "top level: unknown unit set 5 (the unit sets are 1 to 4)"},
        BadCase{"unknown quantity", Case(kStream + R"({"V": {"@v": 1.0, "@q": "speed"}}}}})"),
                "node Data\\Streams\\S1\\V: unknown quantity \"speed\""},
        BadCase{"integer too large", Case(kStream + R"({"N": 18446744073709551615}}}})"),
                "node Data\\Streams\\S1\\N: the integer value is beyond the 64-bit range"},
        BadCase{"dimensionless unit index above 10", Case(kStream + R"({"F": {"@v": 1.0, "@unit": 11}}}}})"),
                "node Data\\Streams\\S1\\F: unknown unit index 11 (a dimensionless value takes 0 to 10)"},
        BadCase{"children as members and as a list",
                Case(kStream + R"({"A": 1, "@children": [["B", 2]]}}}})"),
                "node Data\\Streams\\S1: give the children either as members or in \"@children\", not both"},
        BadCase{"child list entry without a name", Case(kStream + R"({"@children": [[1, 2]]}}}})"),
                "node Data\\Streams\\S1: a \"@children\" entry is [\"name\", value]"},
        BadCase{"dangling reference", Case(R"({"A": {"@ref": "B\\C"}})"),
                "node A: \"@ref\" names \"B\\C\", which is not a node of the tree"},
        BadCase{"table longer than its points",
                Case(R"({"C": {"@table": {"TEMP": [1.0, 2.0, 3.0]}, "@points": ["1", "2"]}})"),
                "node C, table row \"TEMP\": 3 values for 2 points"},
        BadCase{"nesting too deep",
                R"({"format": "ostrelplus-case/1", "tree": )" + std::string(300, '[') +
                    std::string(300, ']') + "}",
                "malformed JSON: nesting deeper than 200 levels"},
        BadCase{"unknown component", Case("{}", R"(, "properties": {"components": {"C1": "METHANOL"}})"),
                "properties, component C1: unknown databank component \"METHANOL\""},
        BadCase{"component id in lower case",
                Case("{}", R"(, "properties": {"components": {"c1": "METHANE"}})"),
                "properties, components: the component id \"c1\" must be upper case"},
        BadCase{"component id too long",
                Case("{}", R"(, "properties": {"components": {"METHANE12": "METHANE"}})"),
                "properties, components: the component id \"METHANE12\" is longer than 8 characters"},
        BadCase{
            "kij of an unknown component",
            Case(
                "{}",
                R"(, "properties": {"components": {"C1": "METHANE"}, "optionsets": {"PR": {"model": "PENG-ROB", "kij": [["C1", "C2", 0.01]]}}})"),
            "properties, option set PR: kij names the unknown component \"C2\""},
        // Values the engine would refuse when it reads the problem definition.
        BadCase{
            "molecular weight as text",
            Case(
                "{}",
                R"(, "properties": {"components": {"C1": {"databank": "METHANE", "set": {"mw": "heavy"}}}})"),
            "properties, component C1: value of 'mw' is not a number: 'heavy'"},
        BadCase{"negative critical temperature",
                Case("{}",
                     R"(, "properties": {"components": {"C1": {"databank": "METHANE", "set": {"tc": -5}}}})"),
                "properties, component C1: 'tc' must be positive"},
        BadCase{
            "six heat-capacity coefficients",
            Case(
                "{}",
                R"(, "properties": {"components": {"C1": {"databank": "METHANE", "set": {"cpig": "1 2 3 4 5 6"}}}})"),
            "properties, component C1: 'cpig' takes 1 to 5 numbers, found 6"},
        BadCase{
            "kij outside (-1, 1)",
            Case(
                "{}",
                R"(, "properties": {"components": {"C1": "METHANE", "C2": "ETHANE"}, "optionsets": {"PR": {"model": "PENG-ROB", "kij": [["C1", "C2", 1.5]]}}})"),
            "properties, option set PR: kij C1 C2 = 1.5 lies outside (-1, 1)"},
        BadCase{"name with a line break", Case(R"({"A\nB": {"@ref": "X\"Y"}})"),
                "node A\\nB: \"@ref\" names \"X\\\"Y\", which is not a node of the tree"},
        BadCase{"unknown model", Case("{}", R"(, "properties": {"optionsets": {"PR": "VAN-DER-WAALS"}})"),
                "properties, option set PR: unknown model \"VAN-DER-WAALS\""},
        BadCase{
            "vapour model of a cubic",
            Case("{}", R"(, "properties": {"optionsets": {"PR": {"model": "PENG-ROB", "vapour": "IDEAL"}}})"),
            "properties, option set PR: the vapour model \"IDEAL\" belongs to NRTL and is IDEAL, PENG-ROB or "
            "RK-SOAVE"},
        BadCase{"global option set unknown",
                Case("{}",
                     R"(, "properties": {"optionsets": {"PR": "PENG-ROB"}, "global": {"optionset": "SRK"}})"),
                "properties, global: \"optionset\" names \"SRK\", which is not an option set of the case"}),
    [](const ::testing::TestParamInfo<BadCase>& info) {
        std::string name;
        for (char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Everything a loaded tree answers, one node a line.
void DumpNode(const ostrelsim::Node& n, const std::string& path, std::string& out) {
    out += path + " kind " + std::to_string(static_cast<int>(n.kind)) + " qty " +
           std::to_string(static_cast<int>(n.qty)) + " unit " + std::to_string(n.unitIndex);
    switch (n.kind) {
    case ostrelsim::ValueKind::Real: out += " real " + std::to_string(n.real); break;
    case ostrelsim::ValueKind::Int: out += " int " + std::to_string(n.integer); break;
    case ostrelsim::ValueKind::Int64: out += " wide " + std::to_string(n.wide); break;
    case ostrelsim::ValueKind::Bool: out += n.boolean ? " true" : " false"; break;
    case ostrelsim::ValueKind::Text: out += " text " + n.Text(); break;
    case ostrelsim::ValueKind::None: break;
    }
    if (n.Code()) out += " code " + std::to_string(*n.Code());
    if (const std::string* type = n.RecordType()) out += " type " + *type;
    if (n.RecordTypeWithoutText()) out += " type-empty";
    if (n.listedChildren) out += " listed";
    if (n.Reference()) out += " ref " + n.Reference()->Path();
    if (auto full = n.FullName()) out += " full " + *full;
    out += '\n';
    for (const auto& child : n.children) DumpNode(*child, path + "\\" + std::string(child->name), out);
    if (const ostrelsim::Table* t = n.GetTable())
        for (const std::string& row : t->rows)
            for (const std::string& point : t->points)
                if (const ostrelsim::Node* cell = t->Cell(row, point))
                    DumpNode(*cell, path + "[" + row + "," + point + "]", out);
}

std::string Answer(const ostrelsim::LoadResult& loaded) {
    if (!loaded.doc) return "error " + loaded.error;
    std::string out = "title " + loaded.doc->title + "\n";
    DumpNode(*loaded.doc->root, "", out);
    out += "components " + std::to_string(loaded.doc->properties.components.size()) + "\n";
    return out;
}

// A case is read while its text is parsed; the answer is the one the whole document gives, for
// every order of members and faults: malformed text first, then the top level, then the tree in
// file order, then the property section.
TEST(CaseLoading, ReadingWhileParsingAnswersAsTheWholeDocument) {
    const std::string head = R"({"format": "ostrelplus-case/1", "unitset": 2, "quantities": {"TEMP": "temperature"}, )";
    const std::string rich =
        R"("tree": {"Data": {"Streams": {"S1": {"@type": "MATERIAL", "TEMP": {"MIXED": 100.0},
        "L": [1, null, 2.5, "x", true, 5000000000, [3, 4], {"A": null}], "@@at": 1,
        "V": {"@v": 3, "@q": "pressure", "@unit": 1, "@code": 13}, "W": {"@si": 1.5, "@q": "duty"},
        "R": {"@ref": "Data\\Streams\\S1\\TEMP"}, "T": {"@fullname": "X.Y", "@type": null},
        "N": {"@fullname": null}, "C": {"@children": [["A", 1], ["A", {"TEMP": 2.0}], ["B", [1]]]},
        "E": {"@children": []},
        "TB": {"@table": {"TEMP": [300.0, null, 310.0], "HMX": {"@si": [1.0, 2.0], "@q": "molar-enthalpy",
               "@code": [null, 40]}}, "@points": ["1", "2", "3"]}}}}})";
    const std::string props = R"(, "properties": {"components": {"C1": "METHANE"}})";
    const std::string treeFault = R"("tree": {"A": {"@bad": 1}, "B": {"@type": 5}})";
    std::string many;  // a long child list, with a name repeated at its end
    for (int i = 0; i < 20; ++i) many += "\"C" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    const std::vector<std::string> texts = {
        head + R"("tree": {"A": {)" + many + R"("C20": 1}, "B": {)" + many + R"("C7": 1}})" + "}",
        head + rich + props + "}",
        head + R"("title": "T", )" + rich + "}",
        // faults of the tree: the first in file order, children before the node's own checks
        head + treeFault + "}",
        head + R"("tree": {"A": {"X": 1, "X": {"@type": 5}}, "B": {"@bad": 1}})" + "}",
        head + R"("tree": {"A": {"@children": [["B", {"@bad": 1}]], "C": {"@type": 5}}})" + "}",
        head + R"("tree": {"A": {"@v": {"B": [1, 2]}, "C": [1, {"@unit": 2}]}})" + "}",
        head + R"("tree": {"A": {"TEMP": {"@v": 1.0, "@unit": 9}}})" + "}",
        head + R"("tree": {"A": {"@ref": "B"}, "C": {"@type": 5}})" + "}",
        head + R"("tree": {"A": [1, {"N": 18446744073709551615}]})" + "}",
        // the top level and the text come before the tree's faults
        head + treeFault + R"(, "tre": 1})",
        head + treeFault + R"(, "tree": {}})",
        head + treeFault + R"(, "format": 1})",
        head + treeFault + R"(, "properties": {"components": {"c1": "METHANE"}}})",
        head + treeFault + R"(, "properties": {)",
        head + treeFault,
        R"({"format": "ostrelplus-case/1", "unitset": 9, )" + treeFault + "}",
        R"({"format": "ostrelplus-case/1", "quantities": {"TEMP": "speed"}, )" + treeFault + "}",
        // settings given after the tree, or none
        R"({"format": "ostrelplus-case/1", )" + rich + R"(, "unitset": 3})",
        R"({"format": "ostrelplus-case/1", "unitset": 3, )" + rich + R"(, "quantities": {"HMX": "duty"}})",
        R"({"format": "ostrelplus-case/1", )" + rich + "}",
        // a tree that is not an object, a case that is not one
        head + R"("tree": [1]})",
        head + R"("tree": 5})",
        head + R"("properties": {}})",
        "[1, {}]",
        "7",
    };
    for (const std::string& text : texts) {
        ostrelsim::JValue json;
        std::string fault;
        ostrelsim::LoadResult whole;
        if (ostrelsim::ParseJson(text, json, fault))
            whole = ostrelsim::LoadCaseJson(std::move(json), "c.osc", "c");
        else
            whole.error = "c.osc: malformed JSON: " + fault;
        EXPECT_EQ(Answer(whole), Answer(ostrelsim::LoadCaseText(text, "c.osc", "c"))) << text;
    }
    // The rich case loads, so the comparison above covers a tree of every kind of node; the long
    // child list finds its repeated name.
    EXPECT_TRUE(ostrelsim::LoadCaseText(head + rich + "}", "c.osc", "c").doc);
    EXPECT_EQ("c.osc: node B: duplicate child name \"C7\"",
              ostrelsim::LoadCaseText(texts.front(), "c.osc", "c").error);
}

// A long child list is found by name through its index: every name, the first of a repeated one.
TEST(CaseLoading, ALongChildListIsFoundByName) {
    std::string list = R"([["A", 0])";
    for (int i = 1; i < 30; ++i) list += ", [\"N" + std::to_string(i) + "\", " + std::to_string(i) + "]";
    list += R"(, ["A", 99]])";
    ostrelsim::LoadResult loaded = ostrelsim::LoadCaseText(
        R"({"format": "ostrelplus-case/1", "tree": {"L": {"@children": )" + list + "}}}", "c.osc", "c");
    ASSERT_TRUE(loaded.doc) << loaded.error;
    for (int i = 1; i < 30; ++i) {
        const ostrelsim::Node* n = loaded.doc->root->Find("L\\N" + std::to_string(i));
        ASSERT_TRUE(n);
        EXPECT_EQ(i, n->integer);
    }
    ASSERT_TRUE(loaded.doc->root->Find("L\\A"));
    EXPECT_EQ(0, loaded.doc->root->Find("L\\A")->integer);
    EXPECT_EQ(31u, loaded.doc->root->Find("L")->children.size());
    EXPECT_FALSE(loaded.doc->root->Find("L\\N30"));
}

TEST(CaseLoading, AMissingFileFailsAsNotFound) {
    TempFolder dir;
    ComRef<IUnknown> app = ComRef<IUnknown>::Adopt(ostrelsim::CreateApplication());
    ComRef<IPersistFile> file;
    ASSERT_EQ(S_OK, app->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out())));
    std::string path = dir.File("missing.osc");
    std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(STG_E_FILENOTFOUND, file->Load(reinterpret_cast<LPCOLESTR>(wide.c_str()), STGM_READ));
    EXPECT_EQ(path + ": cannot read the case: the file does not exist", standin::LastLoadError());
}

// What is not a regular file is refused before it is opened (a pipe would block for ever, a
// device would be read until memory runs out); a file is read up to a limit.
TEST(CaseLoading, OnlyRegularFilesOfBoundedSizeAreRead) {
    TempFolder dir;
    const std::string pipe = dir.File("pipe.osc");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    for (const std::string& path : {pipe, std::string("/dev/zero")}) {
        ComRef<IUnknown> app = ComRef<IUnknown>::Adopt(ostrelsim::CreateApplication());
        ComRef<IPersistFile> file;
        ASSERT_EQ(S_OK, app->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out())));
        std::u16string wide(path.begin(), path.end());
        EXPECT_EQ(OSTREL_E_BADCASE, file->Load(reinterpret_cast<LPCOLESTR>(wide.c_str()), STGM_READ));
        EXPECT_EQ(path + ": cannot read the case: it is not a regular file (a device, a pipe or a socket)",
                  standin::LastLoadError());
    }
    std::string content, error;
    const std::string big = dir.Write("big.osc", std::string(100, ' '));
    EXPECT_FALSE(ostrelsim::ReadWholeFile(big, content, error, 99));
    EXPECT_EQ("the file holds 100 bytes, more than the 99 a file may hold", error);
    EXPECT_TRUE(ostrelsim::ReadWholeFile(big, content, error, 100));
    EXPECT_EQ(100u, content.size());
}

TEST(CaseLoading, OneApplicationServesOneCase) {
    TempFolder dir;
    Loaded loaded = LoadText(dir, "a.osc", Case(R"({"A": 1})"));
    ASSERT_EQ(S_OK, loaded.hr);
    ComRef<IPersistFile> file;
    ASSERT_EQ(S_OK, loaded.app->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out())));
    std::string other = dir.Write("b.osc", Case(R"({"B": 2})"));
    std::u16string wide(other.begin(), other.end());
    EXPECT_EQ(E_UNEXPECTED, file->Load(reinterpret_cast<LPCOLESTR>(wide.c_str()), STGM_READ));
    EXPECT_EQ("I4 1", ValueText(Find(Root(loaded.app.Get()).Get(), "A").Get()));
    LPOLESTR current = nullptr;
    ASSERT_EQ(S_OK, file->GetCurFile(&current));
    EXPECT_EQ(dir.File("a.osc"), ostrelsim::FromOleString(current, static_cast<size_t>(lstrlenW(current))));
    CoTaskMemFree(current);
}

// The databank is the thermo engine's file; a case with components cannot load without it.
TEST(CaseLoading, ComponentsNeedAReadableDatabank) {
    TempFolder dir;
    std::string broken = dir.Write("broken.oppdb", "[component WATER]\nmw 18.015\n");
    struct Row {
        std::string databank;
        std::string expected;
    } rows[] = {
        {dir.File("none.oppdb"), "properties, components: component databank " + dir.File("none.oppdb") +
                                     ": the file does not exist"},
        {broken, "properties, components: component databank " + broken +
                     ":2: expected 'key = value', found 'mw 18.015'"},
    };
    for (const Row& row : rows) {
        SetEnvironmentVariableA("QO_DATABANK", row.databank.c_str());
        Loaded loaded =
            LoadText(dir, "c.osc", Case("{}", R"(, "properties": {"components": {"H2O": "WATER"}})"));
        EXPECT_EQ(OSTREL_E_BADCASE, loaded.hr);
        EXPECT_EQ(dir.File("c.osc") + ": " + row.expected, standin::LastLoadError());
    }
    SetEnvironmentVariableA("QO_DATABANK", TestDatabank().c_str());
}

// The simulator reads the databank as the engine does: the same components under the same names,
// the same lines, whatever the blanks (tabs, form feeds, carriage returns, runs of blanks).
TEST(CaseLoading, TheDatabankIsReadAsTheEngineReadsIt) {
    TempFolder dir;
    const std::string text =
        "\xef\xbb\xbf# bank\r\n[ component \t natural  gas ]\r\n\f mw\v= 16.5 \r\ntc = 190\npc = 4.6e6\n"
        "vc = 0.1\nomega = 0.01\ntb = 112\nhf = -7e7\ncpig = 35000 1\t2\n\n[other]\nkey = x\n";
    const std::string path = dir.Write("bank.oppdb", text);
    ostrelsim::Databank bank;
    std::string error;
    ASSERT_TRUE(ostrelsim::ReadDatabank(path, bank, error)) << error;
    auto engine = thermo::ParseDatabank(text, path);
    ASSERT_TRUE(engine) << engine.error().message;
    ASSERT_EQ(1u, bank.components.size());
    ASSERT_EQ(1u, engine->components.size());
    EXPECT_EQ(engine->components[0].id, bank.components.begin()->first);
    EXPECT_EQ("NATURAL GAS", bank.components.begin()->first);
    EXPECT_EQ(engine->components[0].lines, bank.components.begin()->second);
    EXPECT_EQ("mw\v= 16.5", bank.components.begin()->second.front());
    // What the engine refuses the simulator refuses.
    const std::string broken = dir.Write("broken.oppdb", "[component X]\nmw = 1\n");
    EXPECT_FALSE(ostrelsim::ReadDatabank(broken, bank, error));
    EXPECT_EQ("component databank " + broken + ":1: component X has no 'tc'", error);
}

}  // namespace
}  // namespace simtest

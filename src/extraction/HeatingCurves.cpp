#include "extraction/HeatingCurves.h"

#include "simulator/AutomationText.h"
#include "simulator/OstrelAutomation.h"
#include "simulator/TextCase.h"

namespace {

constexpr int kBlockNode = 2;

// The nodes every reader starts from: the block's "Input" with the family's range option and
// selector below it (each null when the block has none), and the list of curves of the family.
struct CurveLocation {
    NodeRef input;
    NodeRef rangeOption;
    NodeRef selector;
    NodeRef curves;
    HCurveFamily family{};
};

// The block's "Input" and the family's list under "Output\Prop Data", each found by its whole path
// from the root: a block that is not there has neither, so it fails as it would when looked up
// first, and a list found in one call needs no call for "Prop Data" and its children.
bool LocateCurves(const NodeTree& tree, const HCurveFamilyRequest& request, CurveLocation& where) {
    const std::string block = FullNodePath(request.blockId, kBlockNode);
    where.input = tree.FindNode(block + "\\Input");
    if (!where.input) return false;
    where.family = ChooseHCurveFamily(request);
    where.curves = tree.FindNode(block + "\\Output\\Prop Data\\" + where.family.list);
    return static_cast<bool>(where.curves);
}

// The family's range option and selector, for the readers that look at every curve. Without an
// "Input" there are neither (a lookup from no node would start at the root).
void LocateCurveOptions(const NodeTree& tree, CurveLocation& where) {
    if (!where.input) return;
    where.rangeOption = tree.FindNode(where.family.rangeOption, where.input.Get());
    where.selector = tree.FindNode(where.family.selector, where.input.Get());
}

// True when the range option of curve index reads LIST (any letter case). A missing range option
// excludes nothing.
bool IsListCurve(const NodeTree& tree, HNode* rangeOption, int32_t index) {
    return rangeOption && EqualsIgnoreCase(tree.HNodeRecordValue(rangeOption, index), "LIST");
}

// Attribute 2 of a value item; nothing when the item has none.
std::optional<int32_t> ItemCode(const NodeTree& tree, HNode* item) {
    ScopedVariant value;
    if (!tree.NodeAttribute(item, kAttrCode, &value.v) || value.v.vt != VT_I4) return std::nullopt;
    return static_cast<int32_t>(value.v.lVal);
}

// The points of a curve: its count of children along dimension 1, or nothing for a curve that has
// no table of children.
std::optional<int32_t> PointCount(const NodeTree& tree, HNode* curve) {
    CollectionRef table = tree.NodeChildren(curve);
    if (!table) return std::nullopt;
    return tree.CollectionRowCount(table.Get(), 1);
}

NodeRef Item(const NodeTree& tree, HNode* curve, const char* name, int32_t point) {
    return tree.NodeItem(curve, name, std::to_string(point));
}

// One series of values along points 1..count, into a vector of count values; a missing item
// leaves MISSING_VALUE.
std::vector<double> ReadSeries(const NodeTree& tree, HNode* curve, const char* name, int32_t count) {
    std::vector<double> values(static_cast<size_t>(count), MISSING_VALUE);
    for (int32_t j = 1; j <= count; ++j) {
        NodeRef item = Item(tree, curve, name, j);
        if (item) values[j - 1] = tree.NodeDoubleValue(item.Get());
    }
    return values;
}

// A value on the flow basis over its mass flow. A mass flow of zero, or a value or mass flow that
// is missing, gives MISSING_VALUE rather than an infinity or a number that no longer reads as
// missing.
double PerMass(double value, double massFlow) {
    if (IsMissingValue(value) || IsMissingOrZero(massFlow)) return MISSING_VALUE;
    return value / massFlow;
}

// Looks up curve hcurveNo (from 1) of the family for the readers that are given its number:
// nothing for a number outside 1..number of curves or a curve whose range option reads LIST.
bool NumberedCurve(const NodeTree& tree, const CurveLocation& where, int32_t hcurveNo, NodeRef& curve) {
    if (hcurveNo < 1 || hcurveNo > tree.NodeChildCount(where.curves.Get())) return false;
    NodeRef rangeOption = tree.FindNode(where.family.rangeOption, where.input.Get());
    if (IsListCurve(tree, rangeOption.Get(), hcurveNo - 1)) return false;
    curve = tree.NodeItem(where.curves.Get(), hcurveNo - 1);
    return static_cast<bool>(curve);
}

// A liquid or vapour enthalpy: available when point 1 was read; the first missing item ends it.
std::optional<std::vector<double>> ReadPhaseSeries(const NodeTree& tree, HNode* curve, const char* name,
                                                   int32_t count) {
    std::vector<double> values(static_cast<size_t>(count), MISSING_VALUE);
    bool available = false;
    for (int32_t j = 1; j <= count; ++j) {
        NodeRef item = Item(tree, curve, name, j);
        if (!item) break;
        values[j - 1] = tree.NodeDoubleValue(item.Get());
        available = true;
    }
    if (!available) return std::nullopt;
    return values;
}

}  // namespace

HCurveFamily ChooseHCurveFamily(const HCurveFamilyRequest& request) {
    if (request.icStreamNo >= 1) return {"ICH_HCUR", "OPT_RANGE3", "ICHTR_STRM"};
    if (request.fromStage > 2) return {"REB_HCUR", "OPT_RANGE2", "RH_COL"};
    return {"COND_HCU", "OPT_RANGE", "CH_COL"};
}

namespace {

// Curve index of the list when it is eligible, with its score without the transport properties:
// not excluded by its range option or its selector, and an enthalpy and the mass flow at point "1".
struct EligibleCurve {
    int32_t index = 0;
    NodeRef curve;
    int32_t score = 0;
};

std::optional<EligibleCurve> EligibleHCurve(const NodeTree& tree, const CurveLocation& where, int32_t selectorValue,
                                            int32_t index) {
    if (IsListCurve(tree, where.rangeOption.Get(), index)) return std::nullopt;
    if (where.selector) {
        NodeRef entry = tree.NodeItem(where.selector.Get(), index);
        if (entry && tree.NodeIntValue(entry.Get()) != selectorValue) return std::nullopt;
    }

    EligibleCurve c{index, tree.NodeItem(where.curves.Get(), index), 0};
    if (!c.curve) return std::nullopt;
    if (NodeRef total = Item(tree, c.curve.Get(), "TOTAL HMX", 1)) {
        const std::optional<int32_t> code = ItemCode(tree, total.Get());
        if (code != kHCurveFlowBasis && code != kHCurveMolarBasis) return std::nullopt;
        c.score += 1;
    } else {
        if (!Item(tree, c.curve.Get(), "LIQUID HMX", 1) || !Item(tree, c.curve.Get(), "VAPOR HMX", 1))
            return std::nullopt;
        c.score += 2;
    }
    if (!Item(tree, c.curve.Get(), "TOTAL MASSFLMX", 1)) return std::nullopt;
    c.score += 1;
    return c;
}

// One point for each transport property the curve carries at point "1".
int32_t TransportScore(const NodeTree& tree, HNode* curve) {
    int32_t score = 0;
    for (const char* name : TransportPropertyNames)
        if (Item(tree, curve, name, 1)) score += 1;
    return score;
}

}  // namespace

std::optional<int32_t> ScoreHCurve(const NodeTree& tree, HNode* input, HNode* curves,
                                   const HCurveFamily& family, int32_t selectorValue, int32_t index) {
    CurveLocation where;
    where.input = NodeRef::Share(input);
    where.curves = NodeRef::Share(curves);
    where.family = family;
    LocateCurveOptions(tree, where);
    std::optional<EligibleCurve> c = EligibleHCurve(tree, where, selectorValue, index);
    if (!c) return std::nullopt;
    return c->score + TransportScore(tree, c->curve.Get());
}

bool ReadBestHCurve(const NodeTree& tree, const HCurveFamilyRequest& request, HCurveChoice& choice) {
    choice = HCurveChoice{};
    CurveLocation where;
    if (!LocateCurves(tree, request, where)) return false;
    const int32_t n = tree.NodeChildCount(where.curves.Get());
    if (n == 0) return false;
    LocateCurveOptions(tree, where);

    const int32_t selectorValue = request.icStreamNo >= 1 ? request.icStreamNo : request.colNo;
    std::vector<EligibleCurve> eligible;
    for (int32_t i = 0; i < n; ++i)
        if (std::optional<EligibleCurve> c = EligibleHCurve(tree, where, selectorValue, i))
            eligible.push_back(std::move(*c));
    if (eligible.empty()) return false;
    // The transport properties only rank eligible curves against each other: a single one is
    // chosen whatever it carries, and its seven lookups are not made.
    if (eligible.size() > 1)
        for (EligibleCurve& c : eligible) c.score += TransportScore(tree, c.curve.Get());
    const EligibleCurve* best = &eligible.front();
    for (const EligibleCurve& c : eligible)
        if (c.score > best->score) best = &c;  // on a tie the lower number stays
    choice.hcurveNo = best->index + 1;

    HNode* curve = best->curve.Get();
    const int32_t m = PointCount(tree, curve).value_or(0);
    choice.points = m;
    choice.temperature = ReadSeries(tree, curve, "TEMP", m);
    choice.pressure = ReadSeries(tree, curve, "PRES", m);
    choice.vaporFraction = ReadSeries(tree, curve, "VFRAC", m);
    choice.massFlow = ReadSeries(tree, curve, "TOTAL MASSFLMX", m);
    return true;
}

bool ReadHCurveEnthalpies(const NodeTree& tree, const HCurveFamilyRequest& request, int32_t hcurveNo,
                          HCurveEnthalpies& out) {
    out = HCurveEnthalpies{};
    CurveLocation where;
    NodeRef curve;
    if (!LocateCurves(tree, request, where) || !NumberedCurve(tree, where, hcurveNo, curve)) return false;
    const std::optional<int32_t> count = PointCount(tree, curve.Get());
    if (!count) return true;  // no table: nothing to read
    const int32_t m = *count;
    out.points = m;

    std::vector<double> massFlow(static_cast<size_t>(m));
    for (int32_t j = 1; j <= m; ++j) {
        NodeRef item = Item(tree, curve.Get(), "TOTAL MASSFLMX", j);
        if (!item) return false;
        massFlow[j - 1] = tree.NodeDoubleValue(item.Get());
    }

    std::vector<double> total(static_cast<size_t>(m), MISSING_VALUE);
    bool totalAvailable = true;
    for (int32_t j = 1; j <= m; ++j) {
        NodeRef item = Item(tree, curve.Get(), "TOTAL HMX", j);
        if (!item) {
            totalAvailable = false;
            break;
        }
        total[j - 1] = tree.NodeDoubleValue(item.Get());
        const std::optional<int32_t> code = ItemCode(tree, item.Get());
        if (code == kHCurveFlowBasis)
            total[j - 1] = PerMass(total[j - 1], massFlow[j - 1]);
        else if (code == kHCurveUnconvertible)
            return false;
    }
    if (totalAvailable) out.total = std::move(total);
    out.liquid = ReadPhaseSeries(tree, curve.Get(), "LIQUID HMX", m);
    out.vapour = ReadPhaseSeries(tree, curve.Get(), "VAPOR HMX", m);
    return true;
}

std::string HCurvePropertyName(const std::string& propName) {
    auto has = [&](const char* part) { return propName.find(part) != std::string::npos; };
    static constexpr struct {
        const char* first;
        const char* second;
        const char* name;
    } kRules[] = {
        {"LIQ", "DENSITY", "LIQUID RHOMX"}, {"VAP", "DENSITY", "VAPOR RHOMX"}, {"LIQ", "VISC", "LIQUID MUMX"},
        {"VAP", "VISC", "VAPOR MUMX"},      {"LIQ", "COND", "LIQUID KMX"},     {"VAP", "COND", "VAPOR KMX"},
        {"SURF", "TEN", "LIQUID SIGMAMX"},  {"LIQ", "ENTH", "LIQUID HMX"},     {"VAP", "ENTH", "VAPOR HMX"},
    };
    for (const auto& rule : kRules)
        if (has(rule.first) && has(rule.second)) return rule.name;
    return propName;
}

bool ReadHCurveProperty(const NodeTree& tree, const HCurveFamilyRequest& request, int32_t hcurveNo,
                        const std::string& propName, HCurveProperty& out) {
    out = HCurveProperty{};
    CurveLocation where;
    NodeRef curve;
    if (!LocateCurves(tree, request, where) || !NumberedCurve(tree, where, hcurveNo, curve)) return false;
    const std::string name = HCurvePropertyName(propName);
    const int32_t m = PointCount(tree, curve.Get()).value_or(0);
    out.points = m;
    if (m == 0) return true;

    NodeRef first = Item(tree, curve.Get(), "TOTAL MASSFLMX", 1);
    const double divisor = first ? tree.NodeDoubleValue(first.Get()) : MISSING_VALUE;
    std::vector<double> values(static_cast<size_t>(m));
    for (int32_t j = 1; j <= m; ++j) {
        NodeRef item = Item(tree, curve.Get(), name.c_str(), j);
        if (!item) return false;
        values[j - 1] = tree.NodeDoubleValue(item.Get());
        if (ItemCode(tree, item.Get()) == kHCurveFlowBasis) values[j - 1] = PerMass(values[j - 1], divisor);
    }
    out.values = std::move(values);
    return true;
}

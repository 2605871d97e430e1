#include "options/OptionLists.h"

#include "options/OptionCall.h"
#include "properties/PropertyResults.h"
#include "simulator/AutomationText.h"
#include "simulator/NodeTree.h"
#include "simulator/OstrelAutomation.h"
#include "simulator/TextCase.h"

namespace {

const char kSpecificationsPath[] = "Data\\Properties\\Specifications\\Input";

// PROPOPTIONS in mode with the four ids; the returned handle is discarded. -1000 without the entry.
calvcore::Int TestOptions(PropertyCalculator& calc, calvcore::Int mode, const std::string& optionSet,
                          const std::string& henry, const std::string& chemistry) {
    const EntryPointTable& entries = calc.Entries();
    if (!entries.PROPOPTIONS) return -1000;
    calvcore::Int scratch = 0;
    calvcore::Int result = 0;
    OptionHandle handle{};
    CallPropOptions(entries, handle, optionSet, henry, chemistry, "", scratch, scratch, mode, result);
    return result;
}

enum class ListKind { OptionSets, FreeWater, Chemistry, Henry, Unknown };

struct ListChoice {
    const char* key;
    const char* variable;
    ListKind kind;
};
const ListChoice kLists[] = {
    {"PROP", "GOPSETNAME", ListKind::OptionSets},
    {"FREE", "GFREE_WATER", ListKind::FreeWater},
    {"CHEM", "GCHEMISTRY", ListKind::Chemistry},
    {"HENR", "GHEN", ListKind::Henry},
};

// The node held in attribute 5 of variable, when it is an object answering HNode.
NodeRef AllowedValues(const NodeTree& tree, HNode* variable) {
    ScopedVariant value;
    if (!tree.NodeAttribute(variable, kAttrObject, &value.v) || value.v.vt != VT_DISPATCH ||
        !value.v.pdispVal)
        return nullptr;
    NodeRef node;
    if (FAILED(value.v.pdispVal->QueryInterface(IID_HNode, reinterpret_cast<void**>(node.Out()))))
        return nullptr;
    return node;
}

}  // namespace

void SetPropertyOptions(PropertyOptionOverride& optionOverride, const std::string& optionSet,
                        const std::string& henryId, const std::string& chemistryId,
                        const std::string& freeWaterId, int32_t trueComponents, int32_t waterSolubility,
                        const std::string& validPhases) {
    optionOverride.optionSetName = optionSet;
    optionOverride.henryId = henryId;
    optionOverride.chemistryId = chemistryId;
    optionOverride.freeWaterId = freeWaterId;
    optionOverride.trueComponents = trueComponents;
    optionOverride.waterSolubility = waterSolubility;
    optionOverride.validPhases = validPhases;
    optionOverride.active = 1;
}

bool CheckOptionSet(PropertyCalculator& calc, const std::string& name) {
    const calvcore::Int result = TestOptions(calc, 1, name, "", "");
    return result != -1000 && result != 1;
}

bool CheckHenryId(PropertyCalculator& calc, const std::string& id) {
    return TestOptions(calc, 2, "", id, "") == 0;
}

bool CheckChemistryId(PropertyCalculator& calc, const std::string& id) {
    return TestOptions(calc, 2, "", "", id) == 0;
}

int32_t GetPropertyOptionList(const PropertyContext& context, const std::string& simFile,
                              HappExport* exporter, const std::string& listName, const std::string& parseCode,
                              std::string& list) {
    list.clear();
    const std::string key = ToUpper(listName.substr(0, 4));
    if (EnsureOPPDF(context.problem, simFile, exporter) != kPropertyOk) return kPropertyOppdfFailed;

    // The engine start-up and the option checks take no iteration limit or tolerance.
    PropertyCalculator calc(context, PropertyCalculator::SimulationLimits::Defaults);
    const int32_t started = calc.InitOpint();

    const NodeTree& tree = context.tree;
    NodeRef specifications = tree.FindNode(kSpecificationsPath);
    if (!specifications) return kPropertyOk;
    const ListChoice* choice = nullptr;
    for (const ListChoice& c : kLists)
        if (key == c.key) choice = &c;
    if (!choice) return kPropertyFailed;
    NodeRef variable = tree.FindNode(choice->variable, specifications.Get());
    if (!variable) return kPropertyOk;
    NodeRef allowed = AllowedValues(tree, variable.Get());
    if (!allowed) return kPropertyFailed;
    const int32_t count = tree.NodeChildCount(allowed.Get());
    if (count == 0) return kPropertyFailed;

    std::string accepted;
    for (int32_t i = 0; i < count; ++i) {
        const std::string entry = tree.HNodeRecordValue(allowed.Get(), i);
        // Only a started engine can tell which entries it knows.
        if (started != 1) continue;
        bool known = false;
        switch (choice->kind) {
        case ListKind::OptionSets:
        case ListKind::FreeWater: known = CheckOptionSet(calc, entry); break;
        case ListKind::Chemistry: known = CheckChemistryId(calc, entry); break;
        case ListKind::Henry: known = CheckHenryId(calc, entry); break;
        default: break;
        }
        if (known) accepted += entry + parseCode;
    }
    list = accepted;
    return kPropertyOk;
}

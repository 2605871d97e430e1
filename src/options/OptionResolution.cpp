#include "options/OptionResolution.h"

#include "options/OptionCall.h"
#include "properties/PropertyResults.h"
#include "simulator/Log.h"
#include "simulator/NodeTree.h"
#include "simulator/OstrelAutomation.h"
#include "simulator/TextCase.h"

namespace {

bool IsTwoSidedExchanger(const std::string& type) {
    const std::string t = ToUpper(type);
    return t == "HEATX" || t == "TUBRAX" || t == "FANRAX";
}

// The water-solubility option of a text: "1" -> 1, "2" -> 2, anything else (also "") -> 3.
int32_t SolubilityOf(const std::string& text) {
    if (!text.empty() && text[0] == '1') return 1;
    if (!text.empty() && text[0] == '2') return 2;
    return 3;
}

int32_t TrueComponentsOf(const std::string& text) { return EqualsIgnoreCase(text, "YES") ? 1 : 0; }

// The name of the first child of the node at path below node ("" when either is missing).
std::string FirstChildName(const NodeTree& tree, HNode* node, const std::string& path) {
    if (!node) return {};
    NodeRef end = tree.FindNode(path, node);
    return end ? tree.HNodeRecordName(end.Get(), 0) : std::string();
}

// A block as the options see it: "Data\Blocks\<name>" (the name not split by hierarchy), looked up
// once with its record type, upper-cased. Its "Input" and "Ports" children are found by paths below
// the node, so a variable or port takes one lookup and the folder none of its own.
struct OptionBlock {
    std::string name;
    NodeRef node;  // null when the block is missing
    std::string type;  // empty when it is missing
};

OptionBlock FindOptionBlock(const NodeTree& tree, const std::string& block) {
    OptionBlock b{block, tree.FindNode("Data\\Blocks\\" + block), {}};
    if (b.node) b.type = ToUpper(tree.HNodeRecordType(b.node.Get(), -1));
    return b;
}

// The option values in their order, with the variables and warnings of each.
enum Value { kOptionSet, kHenry, kChemistry, kFreeWater, kSolubility, kTrueComponents, kValueCount };

struct ValueNames {
    const char* ordinary;
    const char* hot;
    const char* cold;
    const char* perStream;  // the MHEATX node
};

const ValueNames kValues[kValueCount] = {
    {"OPSETNAME", "HOPSET", "COPSET", "SOPSETNAME"},
    {"HENRY_COMPS", "HHENRY_COMPS", "CHENRY_COMPS", "SHENRY_COMPS"},
    {"CHEMISTRY", "HCHEMISTRY", "CCHEMISTRY", "SCHEMISTRY"},
    {"FRWATEROPSET", "HFREE_WATER", "CFREE_WATER", "SFREE_WATER"},
    // The per-stream water-solubility input of an MHEATX is its own node, beside the others.
    {"SOLU_WATER", "HSOLU_WATER", "CSOLU_WATER", "SSOLU_WATER"},
    {"TRUE_COMPS", "HTRUE_COMPS", "CTRUE_COMPS", "STRUE_COMPS"},
};

void LogValueWarning(const void* owner, Value value, const std::string& block) {
    const char* b = block.c_str();
    switch (value) {
    case kOptionSet:
        LogMessage(owner, 0, "Option set for Block %s could not be retrieved.  Using global property options",
                   b);
        break;
    case kHenry:
        LogMessage(owner, 0,
                   "Henry component ID for Block %s could not be retrieved.  Using global property options",
                   b);
        break;
    case kChemistry:
        LogMessage(owner, 0,
                   "Chemistry ID for Block %s could not be retrieved.  Using global property options", b);
        break;
    case kFreeWater:
        LogMessage(
            owner, 0,
            "Free water option set for Block %s could not be retrieved.  Using global property options", b);
        break;
    case kSolubility:
        LogMessage(
            owner, 0,
            "Water solubility option for Block %s could not be retrieved.  Using global property options", b);
        break;
    case kTrueComponents:
        LogMessage(owner, 0,
                   "Simulation approach for Block %s could not be retrieved.  Using global property options",
                   b);
        break;
    default: break;
    }
}

void Store(BlockOptions& options, Value value, const std::string& text) {
    switch (value) {
    case kOptionSet: options.optionSet = text; break;
    case kHenry: options.henryId = text; break;
    case kChemistry: options.chemistryId = text; break;
    case kFreeWater: options.freeWaterId = text; break;
    case kSolubility: options.waterSolubility = SolubilityOf(text); break;
    case kTrueComponents: options.trueComponents = TrueComponentsOf(text); break;
    default: break;
    }
}

// The value in node into options; without the node, the value's warning and false.
bool StoreFrom(const NodeTree& tree, const NodeRef& node, const void* owner, Value value,
               const std::string& block, BlockOptions& options) {
    if (!node) {
        LogValueWarning(owner, value, block);
        return false;
    }
    Store(options, value, tree.HNodeRecordValue(node.Get(), -1));
    return true;
}

bool ResolveStreamOfMultiStreamExchanger(const NodeTree& tree, const void* owner, const std::string& block,
                                         const std::string& stream, BlockOptions& options) {
    if (stream.empty()) return false;
    for (int v = 0; v < kValueCount; ++v) {
        const Value value = static_cast<Value>(v);
        NodeRef node = tree.FindNode("Data\\Blocks\\" + block + "\\Input\\" + kValues[v].perStream);
        if (!node) continue;  // not given for this exchanger: the value stays empty (0)
        if (!StoreFrom(tree, tree.FindNode(stream, node.Get()), owner, value, block, options)) return false;
    }
    return true;
}

// The global options of the problem into the calculator: -1, or -2 without PROPOPTIONS.
int32_t ApplyGlobalOptions(PropertyCalculator& calc) {
    const EntryPointTable& entries = calc.Entries();
    if (!entries.PROPOPTIONS) {
        LogMessage(calc.Context().logOwner, 0, "Could not call PROPOPTIONS ");
        return -2;
    }
    calvcore::Int scratch = 0;
    calvcore::Int mode = 0;
    OptionHandle handle{};
    CallPropOptions(entries, handle, "", "", "", "", scratch, scratch, mode, scratch);
    calc.m_optionHandle = handle;
    return -1;
}

}  // namespace

namespace {

int32_t ExchangerSide(const NodeTree& tree, const OptionBlock& block, const std::string& stream) {
    if (!IsTwoSidedExchanger(block.type)) return -1;
    struct PortSide {
        const char* port;
        int32_t side;
        bool anyCase;
    };
    // A block without "Ports" has none of the four.
    for (const PortSide& p : {PortSide{"Ports\\H(IN)", 1, true}, PortSide{"Ports\\C(IN)", 2, false},
                              PortSide{"Ports\\H(OUT)", 1, false}, PortSide{"Ports\\C(OUT)", 2, false}}) {
        NodeRef port = tree.FindNode(p.port, block.node.Get());
        if (!port) continue;
        const std::string name = tree.HNodeRecordName(port.Get(), 0);
        if (p.anyCase ? EqualsIgnoreCase(name, stream) : name == stream) return p.side;
    }
    return -1;
}

void LogBlockNotFound(const void* logOwner, const std::string& block) {
    LogMessage(logOwner, 0, "Block %s not found.  Using global property options", block.c_str());
}

bool ResolveOptions(const NodeTree& tree, const void* logOwner, const OptionBlock& block,
                    const std::string& side, BlockOptions& options) {
    options = BlockOptions{};
    if (block.type == "MHEATX")
        return ResolveStreamOfMultiStreamExchanger(tree, logOwner, block.name, side, options);
    if (!block.node) {
        LogBlockNotFound(logOwner, block.name);
        return false;
    }
    // Whether the block has its "Input", asked only where the answer tells two failures apart.
    auto hasInput = [&] { return static_cast<bool>(tree.FindNode("Input", block.node.Get())); };
    int column = 0;  // ordinary variables
    if (IsTwoSidedExchanger(block.type)) {
        const std::string s = ToUpper(side);
        if (s == "HOT")
            column = 1;
        else if (s == "COLD")
            column = 2;
        else {
            if (!hasInput()) LogBlockNotFound(logOwner, block.name);
            return false;
        }
    }
    for (int v = 0; v < kValueCount; ++v) {
        const Value value = static_cast<Value>(v);
        const char* variable = column == 0   ? kValues[v].ordinary
                               : column == 1 ? kValues[v].hot
                                             : kValues[v].cold;
        NodeRef node = tree.FindNode(std::string("Input\\") + variable, block.node.Get());
        // The first variable missing may mean the whole "Input" is: the block counts as not found.
        if (!node && v == 0 && !hasInput()) {
            LogBlockNotFound(logOwner, block.name);
            return false;
        }
        if (!StoreFrom(tree, node, logOwner, value, block.name, options)) return false;
    }
    return true;
}

// The side of block a stream's options are read for: "HOT" or "COLD" on a two-sided exchanger
// ("" when the stream is on neither), the stream itself on an MHEATX, "" on any other block.
std::string SideOfStream(const NodeTree& tree, const OptionBlock& block, const std::string& stream) {
    if (IsTwoSidedExchanger(block.type)) {
        const int32_t s = ExchangerSide(tree, block, stream);
        return s == 1 ? "HOT" : s == 2 ? "COLD" : "";
    }
    return block.type == "MHEATX" ? stream : std::string();
}

}  // namespace

std::string GetBlockType(const NodeTree& tree, const std::string& block) {
    return FindOptionBlock(tree, block).type;
}

int32_t GetExchangerSide(const NodeTree& tree, const std::string& block, const std::string& stream) {
    return ExchangerSide(tree, FindOptionBlock(tree, block), stream);
}

bool ResolveBlockOptions(const NodeTree& tree, const void* logOwner, const std::string& block,
                         const std::string& side, BlockOptions& options) {
    return ResolveOptions(tree, logOwner, FindOptionBlock(tree, block), side, options);
}

bool GetValidPhases(const NodeTree& tree, const void* logOwner, const std::string& name, bool isStream,
                    std::string& validPhases) {
    validPhases.clear();
    int32_t count = 0;
    std::string phase, freeWater;
    if (isStream) {
        if (NodeRef input = tree.FindNode("Data\\Streams\\" + name + "\\Input")) {
            if (NodeRef n = tree.FindNode("NPHASE\\MIXED", input.Get())) {
                const std::string text = tree.HNodeRecordValue(n.Get(), -1);
                count = !text.empty() && text[0] == '1' ? 1 : !text.empty() && text[0] == '3' ? 3 : 2;
            }
            if (count == 1)
                if (NodeRef p = tree.FindNode("PHASE\\MIXED", input.Get()))
                    phase = tree.HNodeRecordValue(p.Get(), -1);
            if (NodeRef w = tree.FindNode("FREE_WATER\\MIXED", input.Get()))
                freeWater = tree.HNodeRecordValue(w.Get(), -1);
        }
    } else if (NodeRef block = tree.FindNode("Data\\Blocks\\" + name)) {
        const std::string type = ToUpper(tree.HNodeRecordType(block.Get(), -1));
        if (NodeRef input = tree.FindNode("Input", block.Get())) {
            const char* variable = (type == "RADFRAC" || type == "PETROFRAC") ? "NO_PHASE" : "NPHASE";
            NodeRef n = tree.FindNode(variable, input.Get());
            count = n ? tree.NodeIntValue(n.Get()) : 0;
            if (count < 1 || count > 3) count = 2;
            if (count == 1)
                if (NodeRef p = tree.FindNode("PHASE", input.Get()))
                    phase = tree.HNodeRecordValue(p.Get(), -1);
            if (NodeRef w = tree.FindNode("BLKOPFREWAT", input.Get()))
                freeWater = tree.HNodeRecordValue(w.Get(), -1);
        }
    }
    switch (count) {
    case 1: {
        const std::string p = ToUpper(phase);
        if (p == "V" || p == "L" || p == "S") validPhases = p;
        if (EqualsIgnoreCase(freeWater, "YES")) validPhases = "W";
        break;
    }
    case 2:
        if (EqualsIgnoreCase(freeWater, "NO"))
            validPhases = "V-L";
        else if (EqualsIgnoreCase(freeWater, "YES"))
            validPhases = "V-L-W";
        break;
    case 3: validPhases = "V-L-L"; break;
    default:
        LogMessage(logOwner, 0,
                   "Valid phases data for %s %s could not be retrieved.  Using Vapor-Liquid as default",
                   isStream ? "Stream" : "Block", name.c_str());
        validPhases = "V-L";
        break;
    }
    return true;
}

void PhasesOf(const std::string& validPhases, int32_t& phaseCount, int32_t& phase) {
    struct Row {
        const char* text;
        int32_t count, phase;
    };
    static const Row kRows[] = {{"V", 1, 1},     {"L", 1, 2},  {"V-L", 2, 1},
                                {"V-L-L", 3, 1}, {"W", 11, 1}, {"V-L-W", 12, 1}};
    phaseCount = 2;
    phase = 2;
    const std::string text = ToUpper(validPhases);
    for (const Row& r : kRows)
        if (text == r.text) {
            phaseCount = r.count;
            phase = r.phase;
        }
}

void SetValidPhases(PropertyCalculator& calc, const PropertyOptionOverride& optionOverride,
                    const std::string& name, bool isStream) {
    calc.m_phaseCount = 2;
    calc.m_phase = 2;
    std::string text;
    if (optionOverride.active)
        text = optionOverride.validPhases;
    else
        GetValidPhases(calc.Context().tree, calc.Context().logOwner, name, isStream, text);
    PhasesOf(text, calc.m_phaseCount, calc.m_phase);
}

int32_t ApplyPropertyOptions(PropertyCalculator& calc, const PropertyOptionOverride& optionOverride,
                             const std::string& name, bool isStream) {
    const NodeTree& tree = calc.Context().tree;
    const void* owner = calc.Context().logOwner;
    BlockOptions options;
    calc.m_optionHandle = OptionHandle{};
    std::string block;

    if (optionOverride.active) {
        options.optionSet = optionOverride.optionSetName;
        options.henryId = optionOverride.henryId;
        options.chemistryId = optionOverride.chemistryId;
        options.freeWaterId = optionOverride.freeWaterId;
        options.trueComponents = optionOverride.trueComponents;
        options.waterSolubility = optionOverride.waterSolubility;
    } else {
        if (isStream) {
            NodeRef stream = tree.FindNode(FullNodePath(name, kStreamNode));
            if (!stream) {
                LogMessage(owner, 0, "Stream %s not found.  Using global property options", name.c_str());
            } else {
                // A stream without "Ports" has neither end.
                block = FirstChildName(tree, stream.Get(), "Ports\\DEST");
                if (block.empty()) block = FirstChildName(tree, stream.Get(), "Ports\\SOURCE");
            }
        } else {
            block = name;
        }
        if (block.empty()) {
            LogMessage(owner, 0, "Using global property options");
            return ApplyGlobalOptions(calc);
        }
        const OptionBlock found = FindOptionBlock(tree, block);
        const std::string side = isStream ? SideOfStream(tree, found, name) : std::string();
        if (!ResolveOptions(tree, owner, found, side, options)) return ApplyGlobalOptions(calc);
    }

    const EntryPointTable& entries = calc.Entries();
    if (!entries.PROPOPTIONS) {
        LogMessage(owner, 0, "Could not set the current option for Block %s.  Using global property options",
                   block.c_str());
        return ApplyGlobalOptions(calc);
    }
    calvcore::Int trueComponents = options.trueComponents;
    calvcore::Int solubility = options.waterSolubility;
    calvcore::Int mode = 2;
    calvcore::Int result = 0;
    OptionHandle handle{};
    CallPropOptions(entries, handle, options.optionSet, options.henryId, options.chemistryId,
                    options.freeWaterId, trueComponents, solubility, mode, result);
    if (result != 0) {
        std::string text;
        switch (result) {
        case 1: text = "Property Option set " + options.optionSet + " could not be located "; break;
        case 2: text = "Henry Component " + options.henryId + " could not be located "; break;
        case 3: text = "Chemistry ID " + options.chemistryId + " could not be located "; break;
        case 5: text = "Free water option set " + options.freeWaterId + " could not be located "; break;
        default: text = "Error"; break;
        }
        LogMessage(owner, 0, "%s while setting property options for %s.  Using global property options",
                   text.c_str(), name.c_str());
        return ApplyGlobalOptions(calc);
    }
    calc.m_optionHandle = handle;
    return 0;
}

int32_t GetPropertyOptions(const NodeTree& tree, const void* logOwner, const std::string& name,
                           const std::string& modifier, PropertyOptionsReport& report) {
    report = PropertyOptionsReport{};
    if (!GetValidPhases(tree, logOwner, name, false, report.validPhases)) report.validPhases = "V-L";
    report.phasesSet = true;
    if (!ResolveBlockOptions(tree, logOwner, name, modifier, report.options)) {
        LogMessage(logOwner, 0, "Block %s not found.  Using global property options", name.c_str());
        return kPropertyFailed;
    }
    report.optionsSet = true;
    return kPropertyOk;
}

int32_t GetStreamPropertyOptions(const NodeTree& tree, const void* logOwner, const std::string& name,
                                 PropertyOptionsReport& report) {
    report = PropertyOptionsReport{};
    NodeRef stream = tree.FindNode("Data\\Streams\\" + name);
    if (!stream) {
        LogMessage(logOwner, 0, "Stream %s not found.  Using global property options", name.c_str());
        return kPropertyFailed;
    }
    std::string destination, source;
    destination = FirstChildName(tree, stream.Get(), "Ports\\DEST");
    source = FirstChildName(tree, stream.Get(), "Ports\\SOURCE");
    if (destination.empty() && source.empty()) {
        LogMessage(logOwner, 0, "Stream %s has no source or destination.  Using global property options",
                   name.c_str());
        return kPropertyFailed;
    }
    GetValidPhases(tree, logOwner, name, true, report.validPhases);
    report.phasesSet = true;
    if (destination.empty()) return kPropertyOk;

    auto resolve = [&](const std::string& block) {
        const OptionBlock found = FindOptionBlock(tree, block);
        return ResolveOptions(tree, logOwner, found, SideOfStream(tree, found, name), report.options);
    };
    if (resolve(destination) || (!source.empty() && resolve(source))) {
        report.optionsSet = true;
        return kPropertyOk;
    }
    report.options = BlockOptions{};
    LogMessage(logOwner, 0, "Using global property options for stream %s.", name.c_str());
    return kPropertyFailed;
}

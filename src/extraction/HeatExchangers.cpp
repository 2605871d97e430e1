// Heat exchangers: two-stream HEATX, the rigorous exchanger programs TUBRAX and FANRAX, and
// multi-stream MHEATX.
#include "extraction/BlockRoutines.h"
#include "extraction/NodeAttributes.h"

namespace {

// Multipliers by unit index 1..9 (index 0 unused).
constexpr double kFoulingFactors[10] = {1.0,        1.0,        0.17611019, 2.388459e-05, 0.0002388459,
                                        0.85984523, 0.17611019, 0.001,      1.0,          0.001};
constexpr double kFilmFactors[10] = {1.0,   1.0,       5.6782633, 41868.0, 4186.8,
                                     1.163, 5.6782633, 1000.0,    1.0,     1000.0};

double Convert(const double (&factors)[10], double value, int32_t unitIndex) {
    if (unitIndex < 1 || unitIndex > 9 || value >= MISSING_VALUE) return value;
    return value * factors[unitIndex];
}

// What every exchanger routine reads: the block's input and output nodes, and the names of its
// streams as full names.
struct ExchangerNodes {
    const BlockWalker& walker;
    const NodeTree& tree;
    NodeRef block;  // the block's node, as the generic form found it
    NodeRef input;
    NodeRef output;

    ExchangerNodes(const BlockWalker& w, const std::string& name)
        : walker(w),
          tree(w.ctx.tree),
          block(KnownBlockNode(tree, w.facts, w.blocks.Get(), name)),
          input(FindBelow(tree, "Input", block.Get())),
          output(FindBelow(tree, "Output", block.Get())) {}

    std::string InputValue(const char* key) const {
        return input ? tree.HNodeRecordValue(input.Get(), key) : std::string();
    }
    // True unless the value is "NO": an empty or missing value counts as yes.
    bool InputNotNo(const char* key) const { return !EqualsIgnoreCase(InputValue(key), "NO"); }
    double InputDouble(const char* key) const { return tree.PathDoubleValue(key, input.Get()); }
    double OutputDouble(const char* key) const { return tree.PathDoubleValue(key, output.Get()); }
    std::string StreamFull(const std::string& streamName) const {
        return KnownStreamFullName(tree, walker.facts, walker.streams.Get(), streamName);
    }
    std::string OutputStreamFull(const char* key) const {
        return StreamFull(tree.HNodeRecordValue(output.Get(), key));
    }
    // A fouling factor or film coefficient in the units of its node's unit index.
    double InputConverted(const char* key, bool fouling) const {
        NodeRef node = FindBelow(tree, key, input.Get());
        const int32_t unitIndex = ReadUnitIndex(tree, node.Get());
        const double value = InputDouble(key);
        return fouling ? ConvertFoulingFactor(value, unitIndex) : ConvertFilmCoefficient(value, unitIndex);
    }
    // One side of a rigorous exchanger. The reads may warn, so they are made one by one in a
    // fixed order (flags, fouling, film, pressure factor) before the call.
    void SendSide(const std::string& full, const char* side, const char* saveStreamKey,
                  const char* saveCurveKey, const char* foulingKey, const char* filmKey,
                  const char* pressureKey) const {
        const bool saveCurve = InputNotNo(saveCurveKey);
        const bool saveStream = InputNotNo(saveStreamKey);
        const double fouling = InputConverted(foulingKey, true);
        const double film = InputConverted(filmKey, false);
        const double pressureFactor = InputDouble(pressureKey);
        walker.ctx.sink.SetExchangerSide(full, side, saveStream, saveCurve, fouling, film, pressureFactor);
    }
};

}  // namespace

double ConvertFoulingFactor(double value, int32_t unitIndex) {
    return Convert(kFoulingFactors, value, unitIndex);
}
double ConvertFilmCoefficient(double value, int32_t unitIndex) {
    return Convert(kFilmFactors, value, unitIndex);
}

// The program keywords are compared exactly: only the simulator's own spelling counts.
int32_t ExchangerModeCode(const std::string& mode) { return mode == "DESIGN" ? 1 : 0; }

int32_t ExchangerSpecCode(const std::string& spec) {
    if (spec == "T-HOT") return 1;
    if (spec == "T-COLD") return 2;
    return 3;
}

bool ExtractHeatx(const BlockWalker& walker, const std::string& name) {
    bool rigorous = false;
    {
        ExchangerNodes nodes(walker, name);
        rigorous = nodes.input && EqualsIgnoreCase(nodes.InputValue("MODE"), "TUBRAX-RIG");
    }
    if (rigorous) return ExtractRigorousExchanger(walker, name, "TUBRAX");
    std::string full;
    ExtractGenericBlock(walker, name, "HEATX", &full);

    ExchangerNodes nodes(walker, name);
    const std::string shellTube = nodes.InputValue("HSHELL_TUBE");
    if (!nodes.output) return true;

    DataExtract& sink = walker.ctx.sink;
    const std::string hotIn = nodes.OutputStreamFull("HOTIN");
    const std::string hotOut = nodes.OutputStreamFull("HOTOUT");
    const std::string coldIn = nodes.OutputStreamFull("COLDIN");
    const std::string coldOut = nodes.OutputStreamFull("COLDOUT");
    const double duty = nodes.OutputDouble("HX_DUTY");
    if (EqualsIgnoreCase(shellTube, "SHELL")) {
        sink.ShellSide(full, hotIn, hotOut, "HOT");
        sink.TubeSide(full, coldIn, coldOut, "COLD");
    } else {
        sink.TubeSide(full, hotIn, hotOut, "HOT");
        sink.ShellSide(full, coldIn, coldOut, "COLD");
    }
    if (!IsMissingValue(duty)) sink.BlockDuty(full, duty);
    return true;
}

bool ExtractRigorousExchanger(const BlockWalker& walker, const std::string& name, const std::string& type) {
    std::string full;
    ExtractGenericBlock(walker, name, type, &full);
    int32_t mode = 0, spec = 3, maxIterations = 30;

    DataExtract& sink = walker.ctx.sink;
    const NodeTree& tree = walker.ctx.tree;
    ExchangerNodes nodes(walker, name);
    if (nodes.input) {
        const std::string inputFile = nodes.InputValue("INPUT_FILE");
        const bool createFile = nodes.InputNotNo("CREATE_FILE");
        const std::string units = nodes.InputValue("DRUX_UNITS");
        sink.SetExchangerProgramFiles(full, inputFile, createFile, units);
        sink.SetBlockLocalName(full, name);

        nodes.SendSide(full, "HOT", "SAV_HOT_STRM", "HSAVE_CURVE", "HOT_FOULING", "HOT_FILM", "HOT_PFACTOR");
        mode = ExchangerModeCode(nodes.InputValue("PROGRAM_MODE"));
        sink.SetExchangerMode(full, mode);
        if (mode == 1) spec = ExchangerSpecCode(nodes.InputValue("SPEC"));

        if (NodeRef limit = FindBelow(tree, "1FMAXIT", nodes.input.Get()))
            maxIterations = tree.NodeIntValue(limit.Get());
        const double hotTolerance = nodes.InputDouble("1FTOL");
        sink.SetExchangerIteration(full, "HOT", 2, maxIterations, hotTolerance);

        nodes.SendSide(full, "COLD", "SAV_CLD_STRM", "CSAVE_CURVE", "COLD_FOULING", "COLD_FILM",
                       "COLD_PFACTOR");
        if (NodeRef limit = FindBelow(tree, "2FMAXIT", nodes.input.Get()))
            maxIterations = tree.NodeIntValue(limit.Get());
        const double coldTolerance = nodes.InputDouble("2FTOL");
        sink.SetExchangerIteration(full, "COLD", 2, maxIterations, coldTolerance);
    }

    if (nodes.output) {
        const std::string hotIn = nodes.OutputStreamFull("HOTIN");
        const std::string hotOut = nodes.OutputStreamFull("HOTOUT");
        const std::string coldIn = nodes.OutputStreamFull("COLDIN");
        const std::string coldOut = nodes.OutputStreamFull("COLDOUT");
        const double duty = nodes.OutputDouble("U-HEAT-DUTY");
        sink.TubeSide(full, hotIn, hotOut, "HOT");
        sink.ShellSide(full, coldIn, coldOut, "COLD");
        if (!IsMissingValue(duty)) sink.BlockDuty(full, duty);
        if (mode == 1) {
            const double value = spec == 1   ? nodes.OutputDouble("HOT_TEMP")
                                 : spec == 2 ? nodes.OutputDouble("COLD_TEMP")
                                             : duty;
            if (value < MISSING_VALUE) sink.SetExchangerSpec(full, spec, value);
        }
    }
    return true;
}

bool ExtractMheatx(const BlockWalker& walker, const std::string& name) {
    std::string full;
    ExtractGenericBlock(walker, name, "MHEATX", &full);

    const NodeTree& tree = walker.ctx.tree;
    HNode* blocks = walker.blocks.Get();
    NodeRef ports = FindBelow(tree, name + "\\Ports", blocks);
    NodeRef outlets = FindBelow(tree, name + "\\Input\\OUT", blocks);
    if (!ports || !outlets) return true;

    for (const char* side : {"HOT", "COLD"}) {
        NodeRef inlets = FindBelow(tree, side[0] == 'H' ? "HF(IN)" : "CF(IN)", ports.Get());
        if (!inlets) continue;
        const int32_t count = tree.NodeChildCount(inlets.Get());
        for (int32_t i = 0; i < count; ++i) {
            const std::string inlet = tree.HNodeRecordName(inlets.Get(), i);
            const std::string inFull = KnownStreamFullName(tree, walker.facts, walker.streams.Get(), inlet);
            // The outlet and the duty of a pass are keyed by the inlet's full name; a block whose
            // outlet list has no such child keys both by the inlet's local name.
            NodeRef byFullName = inFull.empty() ? NodeRef() : FindBelow(tree, inFull, outlets.Get());
            const std::string& key = byFullName ? inFull : inlet;
            // The child found by a plain name is the one the value is read from.
            const bool plain = inFull.find('\\') == std::string::npos;
            const std::string outlet = byFullName && plain ? tree.HNodeRecordValue(byFullName.Get(), -1)
                                                           : tree.HNodeRecordValue(outlets.Get(), key);
            const std::string outFull = KnownStreamFullName(tree, walker.facts, walker.streams.Get(), outlet);
            const double duty = tree.PathDoubleValue(name + "\\Output\\QCALC\\" + key, blocks);
            walker.ctx.sink.AddExchangerPass(full, inFull, outFull, side, duty);
        }
    }
    return true;
}

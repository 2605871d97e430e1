#include "calculations/StreamInfo.h"

#include "simulator/TextCase.h"

namespace queryostrel::calculations {
namespace {

// The composition forms, in the order they are looked for.
enum class Form { MoleFlow, MoleFrac, MassFlow, MassFrac, Vlstd, VlstdFr };
constexpr std::pair<const char*, Form> kForms[] = {{"MOLEFLOW", Form::MoleFlow}, {"MOLEFRAC", Form::MoleFrac},
                                                   {"MASSFLOW", Form::MassFlow}, {"MASSFRAC", Form::MassFrac},
                                                   {"VLSTD", Form::Vlstd},       {"VLSTDFR", Form::VlstdFr}};

// The stream's results, as the start of a path below the stream node.
constexpr char kMainResults[] = "Output\\STR_MAIN\\";

bool MolecularWeights(PropertyCalculator& calc) {
    int32_t status = 0;
    if (!FetchParameter(calc, calvcore::kMolecularWeight, calc.m_parameters, status)) return false;
    if (status < 0) {
        LogMessage(calc.Context().logOwner, 0,
                   "Error while calculating molecular weight.Cannot perform flash calculations");
        return false;
    }
    return true;
}

}  // namespace

bool GetStreamInfo(PropertyCalculator& calc, const std::string& stream, unsigned totals) {
    PumpWaitingMessages();
    const NodeTree& tree = calc.Context().tree;
    // A simulator call that fails (rather than a node that is not there) leaves the stream's
    // information unknown: the calculation stops before the library is given zeros for it.
    const uint64_t failuresBefore = tree.FailureCount();
    NodeRef node = tree.FindNode(FullNodePath(stream, kStreamNode));
    if (!node) return false;
    if (!EqualsIgnoreCase(tree.HNodeRecordType(node.Get(), -1), "MATERIAL")) {
        LogMessage(calc.Context().logOwner, 0,
                   "%s is not a material stream.  Cannot perform flash calculations", stream.c_str());
        return false;
    }
    NodeRef input = tree.FindNode("Input", node.Get());
    if (!input) {
        LogMessage(calc.Context().logOwner, 0,
                   "Could not find Input node under Data\\Streams\\%s.  Cannot perform flash calculations",
                   stream.c_str());
        return false;
    }
    // The composition is looked up by its whole path below the stream: a stream without
    // "Output\STR_MAIN" has none of the forms, and only then is the node itself asked for.
    NodeRef composition;
    Form form = Form::MoleFlow;
    for (const auto& [name, f] : kForms) {
        composition = tree.FindNode(std::string(kMainResults) + name + "\\MIXED", node.Get());
        if (composition) {
            form = f;
            break;
        }
    }
    if (!composition && !tree.FindNode("Output\\STR_MAIN", node.Get())) return false;

    if (NodeRef maxit = tree.FindNode("MAXIT\\MIXED", input.Get())) {
        const int32_t limit = tree.NodeIntValue(maxit.Get());
        if (limit != 0) calc.m_iterationLimit = limit;
    }
    if (NodeRef tol = tree.FindNode("TOL\\MIXED", input.Get())) {
        const double v = tree.NodeDoubleValue(tol.Get());
        if (!IsMissingOrZero(v)) calc.m_tolerance = v;
    }
    if (!(calc.m_tolerance > 0) || calc.m_tolerance >= 1e-4) calc.m_tolerance = 1e-5;

    if (!composition) {
        LogMessage(calc.Context().logOwner, 0, "Stream %s does not have composition reported in moles/mass",
                   stream.c_str());
        return false;
    }

    const int32_t count = tree.NodeChildCount(composition.Get());
    if (count != calc.m_componentCount) calc.Resize(count);
    CollectionRef entries = tree.NodeChildren(composition.Get());
    for (int32_t i = 0; i < count; ++i) {
        NodeRef entry = entries ? tree.NodeItem(entries.Get(), i) : nullptr;
        const double v = entry ? tree.NodeDoubleValue(entry.Get()) : MISSING_VALUE;
        calc.m_moleFlows[static_cast<size_t>(i)] = IsMissingValue(v) ? 0.0 : v;
    }
    if (tree.FailureCount() != failuresBefore) return false;
    if (!MolecularWeights(calc)) return false;

    // A total is read when the caller uses it or the composition's form is converted with it.
    if (form == Form::MoleFrac || form == Form::VlstdFr) totals |= kTotalMoleFlow;
    if (form == Form::MassFrac) totals |= kTotalMassFlow;
    if (totals & kTotalMoleFlow)
        if (NodeRef total = tree.FindNode(std::string(kMainResults) + "MOLEFLMX\\MIXED", node.Get()))
            calc.m_totalMoleFlow = tree.NodeDoubleValue(total.Get());
    if (totals & kTotalMassFlow)
        if (NodeRef total = tree.FindNode(std::string(kMainResults) + "MASSFLMX\\MIXED", node.Get()))
            calc.m_totalMassFlow = tree.NodeDoubleValue(total.Get());
    if (tree.FailureCount() != failuresBefore) return false;

    std::vector<double>& n = calc.m_moleFlows;
    const std::vector<double>& mw = calc.m_parameters;
    switch (form) {
    case Form::MoleFlow: break;
    case Form::MoleFrac:
        for (double& v : n) v *= calc.m_totalMoleFlow;
        break;
    case Form::MassFlow:
        for (size_t i = 0; i < n.size(); ++i) n[i] = mw[i] != 0.0 ? n[i] / mw[i] : 0.0;
        break;
    case Form::MassFrac:
        for (size_t i = 0; i < n.size(); ++i) n[i] = mw[i] != 0.0 ? n[i] * calc.m_totalMassFlow / mw[i] : 0.0;
        break;
    case Form::Vlstd:
    case Form::VlstdFr: {
        int32_t status = 0;
        if (!FetchParameter(calc, calvcore::kStandardLiquidVolume, calc.m_parameters, status)) return false;
        if (status < 0) {
            LogMessage(calc.Context().logOwner, 0,
                       "Error while calculating standard volumes. Cannot perform flash calculations");
            return false;
        }
        for (size_t i = 0; i < n.size(); ++i)
            n[i] = calc.m_parameters[i] != 0.0 ? n[i] / calc.m_parameters[i] : 0.0;
        // Volume fractions give the moles per unit volume of each component; their shares of the
        // sum are the mole fractions of the total mole flow.
        if (form == Form::VlstdFr) {
            double sum = 0.0;
            for (double v : n) sum += v;
            for (double& v : n) v = sum > 0.0 ? v / sum * calc.m_totalMoleFlow : 0.0;
        }
        if (!MolecularWeights(calc)) return false;
        break;
    }
    }
    return true;
}

}  // namespace queryostrel::calculations

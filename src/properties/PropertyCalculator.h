// PropertyCalculator: the short-lived object through which one interface call does its property
// work, and the start-up and closing of the property engine ("Opint").
//
// How a calculation uses it (after EnsureOPPDF and the connection test of its method):
//
//     PropertyCalculator calc(context);                 // limits read from the case, entries bound
//     if (int32_t r = calc.EngineGuard(); r != kPropertyOk) return r;   // -100 or -104
//     ... fill calc.m_moleFlows (calc.Resize(n) for another component count) ...
//     ApplyPropertyOptions(calc, override, name, isStream);             // options/, sets the handle
//     SetValidPhases(calc, override, name, isStream);                   // sets the phases
//     calc.BoundLimits();                                               // just before the library
//     calc.Entries().FLCURVE(&calc.m_componentCount, calc.m_moleFlows.data(), ...);
//
// The calculator lives for that one call; its destruction ends the client's option override, so a
// SetPropertyOptions governs the calculations up to the end of the next method that builds one.
// The engine state and the entry-point table are process-wide (EngineState.h, EntryPoints.h); the
// calculator holds the property library's lock, so calculations of several threads take turns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "properties/EntryPoints.h"
#include "properties/ProblemDefinition.h"

class NodeTree;

// The six integers of the option handle returned by PROPOPTIONS.
using OptionHandle = std::array<int32_t, calvcore::kOptionHandleSize>;

// The active flag of the client's option override; the calculator clears it when it goes.
struct OptionOverrideState {
    uint8_t active = 0;
};

// What a calculator uses of its query object: the case's node tree and log owner, the property
// library with the engine folder and release code of the open, the problem-definition state, the
// component ids of the case and the override flag. All references stay the query object's.
struct PropertyContext {
    const void* logOwner;
    const NodeTree& tree;
    const PropertyRoutines& routines;  // the case's property-routines library (maybe not loaded)
    const std::string& engineFolder;  // put in front of PATH at start-up
    int32_t releaseCode;  // last argument of CALLSETJMP
    ProblemDefinition& problem;
    std::vector<std::string>& components;  // the case's component ids, in the simulator's order
    OptionOverrideState& optionOverride;
};

// A calculator holds the process's PropertyLibraryLock for its whole life (a base, so it is taken
// before anything else is built and given back last).
class PropertyCalculator : private PropertyLibraryLock {
public:
    // Tolerance 1e-5 and iteration limit 30, unless "Data\Setup\Sim-Options\Input" gives TOL and
    // MAXIT (the tolerance bounded); arrays sized to the case's component count; entry points
    // bound afresh; two phases, phase 2.
    // SimulationLimits::Defaults leaves the two defaults without reading the simulator, for the
    // methods whose library calls take neither (curve tables copied from the case, critical
    // values, stage data, option lists, closing the problem).
    enum class SimulationLimits { Read, Defaults };
    explicit PropertyCalculator(const PropertyContext& context,
                                SimulationLimits limits = SimulationLimits::Read);
    // Ends the option override.
    ~PropertyCalculator();
    PropertyCalculator(const PropertyCalculator&) = delete;
    PropertyCalculator& operator=(const PropertyCalculator&) = delete;

    // Starts the engine: 1 started (at once when it runs already), -1 failure, -2 the library
    // reported status -2. A failed start-up shows one message box and leaves the engine failed.
    int32_t InitOpint();
    // At the start of every calculation: kPropertyOk to go on, kPropertyEngineFailed (-100) or
    // kPropertyEngineStatusMinus2 (-104).
    int32_t EngineGuard();
    // CLOSEPDF and the engine back to not started (a warning, and the state kept, without CLOSEPDF).
    void CloseProblem();

    // The bounds every worker applies just before it calls the library: a tolerance that is not
    // above 0, or 1e-4 or more, becomes 1e-5; an iteration limit outside 1 to 100 becomes 30.
    void BoundLimits();
    static double BoundedTolerance(double tolerance);

    // Another component count for this calculation: both arrays are made anew (zeroed).
    void Resize(int32_t componentCount);

    const EntryPointTable& Entries() const { return EntryPoints(); }
    const PropertyContext& Context() const { return m_context; }
    const std::vector<std::string>& ComponentIds() const { return m_context.components; }

    // The fields handed to the library (their addresses are the library's arguments).
    int32_t m_componentCount = 0;
    int32_t m_flags[3] = {1, 1, 1};  // set to 1 before every calculation
    int32_t m_phaseCount = 2;
    int32_t m_phase = 2;
    int32_t m_iterationLimit = 30;
    double m_tolerance = 1e-5;
    std::vector<double> m_moleFlows;  // one per component
    std::vector<double> m_parameters;  // one per component (GETPARAMETER values)
    double m_totalMoleFlow = 0;
    double m_totalMassFlow = 0;
    OptionHandle m_optionHandle{};  // from the last PROPOPTIONS call
    int32_t m_packedIdLength = 128;  // mixing: characters and integers of a packed stream id
    int32_t m_packedIdIntegers = 64;

private:
    const PropertyContext m_context;
};

// The print routine handed to CALLSETJMP: passes the four values to the data-management
// library's print routine when that library is loaded (it never is here), else answers 0.
int32_t QO_CALLEE_CLEANS PrintCallback(int32_t a, int32_t b, int32_t c, int32_t d);

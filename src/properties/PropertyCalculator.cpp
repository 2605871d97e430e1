#include "properties/PropertyCalculator.h"

#include <cstring>

#include "properties/EngineState.h"
#include "properties/PropertyPaths.h"
#include "properties/PropertyResults.h"
#include "simulator/CurrentFolder.h"
#include "simulator/Log.h"
#include "simulator/Installation.h"
#include "simulator/NodeTree.h"
#include "simulator/OstrelAutomation.h"
#include "simulator/UserFolder.h"

namespace {

const char kSimOptionsPath[] = "Data\\Setup\\Sim-Options\\Input";
const char kModuleName[] = "calvcore.dll";
const char kFailureCaption[] = "Calvarn Failure";
const char kFailureText[] =
    "Calvarn initialization failed. Data extraction will continue with no heating/cooling "
    "curves.\nPlease check the history file for further information.";
const char kBlankId[] = "        ";
// The system's file-title buffer of the start-up: at most this many characters, its end included.
constexpr WORD kTitleBuffer = 64;

std::string EnvironmentValue(const char* name) {
    const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) return {};
    std::string value(needed, '\0');
    const DWORD got = GetEnvironmentVariableA(name, value.data(), needed);
    if (got == 0 || got >= needed) return {};
    value.resize(got);
    return value;
}

// The engine folder in front of PATH. An empty folder adds nothing (an empty entry would put the
// current folder on the search path), and a folder that already leads PATH is not added again, so
// starting the engine again after a close does not grow PATH.
void PutEngineFolderOnPath(const std::string& folder) {
    if (folder.empty()) return;
    const std::string path = EnvironmentValue("PATH");
    if (path.compare(0, folder.size(), folder) == 0 &&
        (path.size() == folder.size() || path[folder.size()] == QO_PATH_LIST_SEPARATOR))
        return;
    const std::string extended = path.empty() ? folder : folder + QO_PATH_LIST_SEPARATOR + path;
    SetEnvironmentVariableA("PATH", extended.c_str());
}

// The problem title: the system's file title of the OPPDF path, cut at its last '.'.
std::string ProblemTitle(const std::string& oppdfPath) {
    char buffer[kTitleBuffer] = {};
    std::string title;
    if (GetFileTitleA(oppdfPath.c_str(), buffer, kTitleBuffer) == 0)
        title = buffer;
    else
        title = FileNamePart(oppdfPath).substr(0, kTitleBuffer - 1);
    return CutAtLastDot(title);
}

// The short (8.3) form of a path; the path itself when the system has none for it.
std::string ShortPath(const std::string& path) {
    const DWORD needed = GetShortPathNameA(path.c_str(), nullptr, 0);
    if (needed == 0) return path;
    std::string shortPath(needed, '\0');
    const DWORD got = GetShortPathNameA(path.c_str(), shortPath.data(), needed);
    if (got == 0 || got >= needed) return path;
    shortPath.resize(got);
    return shortPath;
}

std::vector<char> Text(const std::string& s) {
    std::vector<char> text(s.begin(), s.end());
    text.push_back('\0');
    return text;
}

}  // namespace

int32_t QO_CALLEE_CLEANS PrintCallback(int32_t a, int32_t b, int32_t c, int32_t d) {
    HMODULE dms = GetModuleHandleA(calvcore::kDataManagementLibrary);
    if (!dms) return 0;
    auto print = LookUpEntry<calvcore::DMS_OSTPRINT_FN>(dms, calvcore::DMS_OSTPRINT_NAME);
    return print ? print(a, b, c, d) : 0;
}

PropertyCalculator::PropertyCalculator(const PropertyContext& context, SimulationLimits limits)
    : m_context(context) {
    m_tolerance = 1e-5;
    m_iterationLimit = 30;
    m_packedIdLength = 128;
    m_packedIdIntegers = 64;
    const NodeTree& tree = m_context.tree;
    // Each value by its whole path: one lookup apiece, where the options node and its children
    // would take two more (a case without the node has neither value either).
    if (limits == SimulationLimits::Read) {
        if (NodeRef maxit = tree.FindNode(std::string(kSimOptionsPath) + "\\MAXIT"))
            m_iterationLimit = tree.NodeIntValue(maxit.Get());
        if (NodeRef tol = tree.FindNode(std::string(kSimOptionsPath) + "\\TOL"))
            m_tolerance = tree.NodeDoubleValue(tol.Get());
    }
    m_tolerance = BoundedTolerance(m_tolerance);
    Resize(static_cast<int32_t>(m_context.components.size()));
    BindEntryPoints(m_context.routines);
    m_phaseCount = 2;
    m_phase = 2;
}

PropertyCalculator::~PropertyCalculator() { m_context.optionOverride.active = 0; }

double PropertyCalculator::BoundedTolerance(double tolerance) {
    return (tolerance <= 0.0 || tolerance >= 1e-4) ? 1e-5 : tolerance;
}

void PropertyCalculator::BoundLimits() {
    m_tolerance = BoundedTolerance(m_tolerance);
    if (m_iterationLimit < 1 || m_iterationLimit > 100) m_iterationLimit = 30;
}

void PropertyCalculator::Resize(int32_t componentCount) {
    m_componentCount = componentCount < 0 ? 0 : componentCount;
    m_moleFlows.assign(static_cast<size_t>(m_componentCount), 0.0);
    m_parameters.assign(static_cast<size_t>(m_componentCount), 0.0);
}

int32_t PropertyCalculator::InitOpint() {
    const void* owner = m_context.logOwner;
    if (GetEngineState() < 0) {
        LogMessage(owner, 1, "Error in calling Opint!!");
        return -1;
    }
    if (GetEngineState() == kEngineStarted) return 1;

    // The file is named in full: the engine reads it with the work folder current, where a path
    // relative to the caller's folder would lead nowhere.
    const std::string oppdfPath = FullPath(m_context.problem.m_oppdfPath);
    const std::string title = ProblemTitle(oppdfPath);
    const std::string oppdfFolder = FolderPart(oppdfPath);
    const std::string shortPath = ShortPath(oppdfPath);

    HMODULE module = GetModuleHandleA(kModuleName);
    auto abortRoutine = LookUpEntry<calvcore::CALLABORT_FN>(module, calvcore::CALLABORT_NAME);
    auto termRoutine = LookUpEntry<calvcore::CALLTERM_FN>(module, calvcore::CALLTERM_NAME);

    const EntryPointTable& entries = Entries();
    if (!entries.CALLSETJMP) {
        LogMessage(owner, 0, "Calvarn routines not available for calculations");
        return -1;
    }

    PutEngineFolderOnPath(m_context.engineFolder);

    calvcore::Int status = 0;
    {
        // The engine starts with the work folder current; the caller's folder is back after it.
        CurrentFolderGuard restoreFolder;
        std::string workFolder = UserFolder();
        SetCurrentDirectoryA(workFolder.c_str());
        workFolder += "\\";

        const std::string source = oppdfFolder + "\\" + title + ".for";
        const std::string target = workFolder + ShortTitle(title) + ".for";
        if (PathExists(source, true)) CopyFileA(source.c_str(), target.c_str(), FALSE);

        std::vector<char> titleText = Text(title), pathText = Text(shortPath), workText = Text(workFolder);
        entries.CALLSETJMP(titleText.data(), pathText.data(), workText.data(), &status, termRoutine,
                           abortRoutine, &PrintCallback, m_context.releaseCode);
    }

    if (status < 0) {
        LogMessage(owner, 0, "Error in calling Opint.  Check the history file for details");
        SetEngineState(kEngineFailed);
        MessageBoxA(nullptr, kFailureText, kFailureCaption, MB_OK | MB_ICONWARNING);
        return status == -2 ? -2 : -1;
    }

    SetEngineState(kEngineStarted);
    if (!entries.PROPOPTIONS) {
        LogMessage(owner, 0, "Could not call PROPOPTIONS ");
        return -1;
    }
    char optionSet[9], henry[9], chemistry[9], freeWater[9];
    for (char* id : {optionSet, henry, chemistry, freeWater}) std::memcpy(id, kBlankId, sizeof kBlankId);
    calvcore::Int scratch = 0;
    calvcore::Int mode = 0;
    OptionHandle handle{};
    entries.PROPOPTIONS(handle.data(), optionSet, calvcore::kIdLength, henry, calvcore::kIdLength, chemistry,
                        calvcore::kIdLength, freeWater, calvcore::kIdLength, &scratch, &scratch, &mode,
                        &scratch);
    m_optionHandle = handle;
    return 1;
}

int32_t PropertyCalculator::EngineGuard() {
    const int32_t state = GetEngineState();
    if (state < 0) {
        LogMessage(m_context.logOwner, 1, "Error in calling Opint!!");
        return kPropertyEngineFailed;
    }
    if (state == kEngineStarted) return kPropertyOk;
    switch (InitOpint()) {
    case 1: SetEngineState(kEngineStarted); return kPropertyOk;
    case -2: return kPropertyEngineStatusMinus2;
    default: return kPropertyEngineFailed;
    }
}

void PropertyCalculator::CloseProblem() {
    if (!Entries().CLOSEPDF) {
        LogMessage(m_context.logOwner, 0, "Calvarn routines not available for calculations");
        return;
    }
    Entries().CLOSEPDF();
    SetEngineState(kEngineNotStarted);
}

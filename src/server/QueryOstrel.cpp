#include "server/QueryOstrel.h"

#include <new>

#include "extraction/ExtractionContext.h"
#include "extraction/HeatingCurves.h"
#include "options/OptionLists.h"
#include "options/OptionResolution.h"
#include "properties/EngineState.h"
#include "properties/ProblemDefinition.h"
#include "properties/PropertyCalculator.h"
#include "calculations/CriticalProperties.h"
#include "calculations/Flash.h"
#include "calculations/Mixing.h"
#include "calculations/StageData.h"
#include "calculations/StreamCurves.h"
#include "server/AutomationArrays.h"
#include "server/CalculationArrays.h"
#include "server/ErrorLog.h"
#include "server/Module.h"
#include "server/ModuleState.h"
#include "simulator/AutomationText.h"
#include "simulator/CaseConnection.h"

namespace {

using queryostrel::SameGuid;

template <class... P>
bool AllSet(P*... pointers) {
    return ((pointers != nullptr) && ...);
}

// A text result into the caller's BSTR, a new string the client frees. What the
// variable held before is the caller's and is left alone.
void StoreString(BSTR* out, const std::string& text) { *out = MakeBstr(text); }

// The family request of the curve methods, with the block name in 8-bit text.
HCurveFamilyRequest HCurveRequest(BSTR blockId, LONG colNo, LONG fromStage, LONG icStreamNo) {
    return {BstrToString(blockId), static_cast<int32_t>(colNo), static_cast<int32_t>(fromStage),
            static_cast<int32_t>(icStreamNo)};
}

// What an option report marks as found goes to the caller's variables; the rest stays untouched.
void StoreOptionsReport(const PropertyOptionsReport& report, BSTR* opset, BSTR* henry, BSTR* chemistry,
                        BSTR* freeWater, LONG* trueComp, LONG* soluOption, BSTR* validPhases) {
    if (report.phasesSet) StoreString(validPhases, report.validPhases);
    if (!report.optionsSet) return;
    StoreString(opset, report.options.optionSet);
    StoreString(henry, report.options.henryId);
    StoreString(chemistry, report.options.chemistryId);
    StoreString(freeWater, report.options.freeWaterId);
    *trueComp = report.options.trueComponents;
    *soluOption = report.options.waterSolubility;
}

}  // namespace

// ---- life ---------------------------------------------------------------------------------------

CQueryOstrel::CQueryOstrel(IUnknown* outer) : m_outer(outer ? outer : &m_inner) {
    queryostrel::module::Lock();
    m_oleInit = OleInitialize(nullptr);
}

CQueryOstrel::~CQueryOstrel() {
    Teardown();
    queryostrel::module::Unlock();
}

HRESULT CQueryOstrel::Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && !SameGuid(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    CQueryOstrel* object = new (std::nothrow) CQueryOstrel(outer);
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->m_inner.QueryInterface(riid, ppv);
    if (FAILED(hr)) delete object;
    return hr;
}

void CQueryOstrel::Teardown() {
    // The simulator references go first, then the component list, the property library and the
    // process-wide log and engine state; then the walk's records, OLE, and the client's object,
    // which is dropped without a release.
    ForgetCalculationReads();
    {
        // The library's unloading and the engine's reset are one step for other threads.
        PropertyLibraryLock lock;
        m_case.Teardown([this] { m_flowsheet.components.Clear(); });
        SetEngineState(kEngineNotStarted);
    }
    m_flowsheet.connections.Clear();
    if (SUCCEEDED(m_oleInit)) OleUninitialize();
    m_oleInit = E_FAIL;
    m_dataExtract.Detach();
}

// ---- IUnknown ---------------------------------------------------------------------------------

HRESULT CQueryOstrel::InnerUnknown::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (SameGuid(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
    } else if (SameGuid(riid, IID_IDispatch) || SameGuid(riid, IID_IQueryOstrel)) {
        *ppv = static_cast<IQueryOstrel*>(m_owner);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

ULONG CQueryOstrel::InnerUnknown::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_owner->m_refCount));
}

ULONG CQueryOstrel::InnerUnknown::Release() {
    const LONG count = InterlockedDecrement(&m_owner->m_refCount);
    if (count == 0) delete m_owner;
    return static_cast<ULONG>(count);
}

HRESULT CQueryOstrel::QueryInterface(REFIID riid, void** ppv) { return m_outer->QueryInterface(riid, ppv); }
ULONG CQueryOstrel::AddRef() { return m_outer->AddRef(); }
ULONG CQueryOstrel::Release() { return m_outer->Release(); }

// ---- frame ------------------------------------------------------------------------------------

bool CQueryOstrel::ConnectionAvailable() {
    if (IsConnected()) return true;
    ShowModuleMessage(kNoConnectionMessage, MB_OK);
    return false;
}

HRESULT CQueryOstrel::PrepareProblemDefinition() {
    return static_cast<HRESULT>(EnsureOPPDF(m_problem, m_simFile, m_case.Export()));
}

NodeTree::MemoizedReads CQueryOstrel::CalculationReads() {
    // The run stamp is read from the simulator every time; what was kept holds while it stays
    // the same. A case without a stamp keeps nothing.
    std::string stamp;
    const bool known = m_case.ReadRunStamp(stamp);
    if (!known || !m_calculationStamp || *m_calculationStamp != stamp) ForgetCalculationReads();
    if (!known) return NodeTree::MemoizedReads(m_case.Tree(), nullptr);
    m_calculationStamp = stamp;
    return NodeTree::MemoizedReads(m_case.Tree(), &m_calculationReads);
}

void CQueryOstrel::ForgetCalculationReads() {
    m_calculationReads.Clear();
    m_calculationStamp.reset();
}

PropertyContext CQueryOstrel::PropertyScope(Components components) {
    if (components == Components::Needed && m_flowsheet.components.m_components.empty() &&
        !m_componentListAsked && IsConnected()) {
        m_componentListAsked = true;
        ExtractionContext context{m_case.Tree(), m_dataExtract, this, m_flowsheet};
        ReadComponentList(context);
    }
    return PropertyContext{this,
                           m_case.Tree(),
                           m_case.Routines(),
                           m_case.EngineFolder(),
                           m_case.ReleaseCode(),
                           m_problem,
                           m_flowsheet.components.m_components,
                           m_optionOverride};
}

HRESULT CQueryOstrel::OpenResultToHResult(int32_t openResult) {
    switch (openResult) {
    case kOpenConnected: return S_OK;
    case kOpenNoPropertyLibrary:
    case kOpenRemoteSimulator: return static_cast<HRESULT>(openResult);
    default: return E_FAIL;
    }
}

// ---- IQueryOstrel -------------------------------------------------------------------------------

HRESULT CQueryOstrel::InitQueryOstrel(BSTR bFileName, IDispatch* lpDataExtractDisp) {
    ModuleStateGuard guard(ThisModuleState());
    const std::string file = BstrToString(bFileName);
    // Another case on the same object: its own problem definition and engine start-up, and
    // nothing kept of the reads of the case before.
    ForgetCalculationReads();
    ChangeCaseFile(m_problem, m_simFile, file, m_case.Routines());
    m_simFile = file;
    m_componentListAsked = false;
    m_dataExtract.Attach(lpDataExtractDisp);
    return OpenResultToHResult(m_case.OpenCase(m_simFile, &m_dataExtract));
}

HRESULT CQueryOstrel::GetFlowSheetData() {
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    // A simulator call that failed fails the method at its end, after what could be read was sent.
    SimulatorFailureScope failures(m_case.Tree(), "GetFlowSheetData");
    return failures.Result(ExtractCaseFlowSheet(m_case, m_dataExtract, this, m_flowsheet) ? S_OK : E_FAIL);
}

HRESULT CQueryOstrel::ComputeStreamProp(BSTR bStreamId, double dbTemp1, double dbTemp2, double dbPres1,
                                        double dbPres2, LONG PVFlashLow, double VFracLow, LONG PVFlashHi,
                                        double VFracHi, LONG nPoints, SAFEARRAY** saTCalc,
                                        SAFEARRAY** saPCalc, SAFEARRAY** saVCalc, SAFEARRAY** saHCalc,
                                        SAFEARRAY** saPropCalc, SAFEARRAY** saPropArray) {
    SimulatorFailureScope failures(m_case.Tree(), "ComputeStreamProp");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(saTCalc, saPCalc, saVCalc, saHCalc, saPropCalc, saPropArray)) return E_POINTER;
    if (!OneDimensional(this, {{"saPropCalc", *saPropCalc}})) return E_INVALIDARG;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(Components::NotNeeded));
    calculations::CurveResult curve;
    const HRESULT hr = failures.Result(
        calculations::ComputeStreamProp(calc, BstrToString(bStreamId),
                                        CurveRequestOf(dbTemp1, dbTemp2, dbPres1, dbPres2, PVFlashLow,
                                                       VFracLow, PVFlashHi, VFracHi, nPoints, *saPropCalc),
                                        curve));
    if (hr == S_OK) StoreCurve(curve, saTCalc, saPCalc, saVCalc, saHCalc, saPropArray);
    return hr;
}

HRESULT CQueryOstrel::ComputePropWithMoleFlow(SAFEARRAY** saMoleFlow, double dbTemp1, double dbTemp2,
                                              double dbPres1, double dbPres2, LONG PVFlashLow,
                                              double VFracLow, LONG PVFlashHi, double VFracHi, LONG nPoints,
                                              SAFEARRAY** saTCalc, SAFEARRAY** saPCalc, SAFEARRAY** saVCalc,
                                              SAFEARRAY** saHCalc, SAFEARRAY** saPropCalc,
                                              SAFEARRAY** saPropArray) {
    SimulatorFailureScope failures(m_case.Tree(), "ComputePropWithMoleFlow");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(saMoleFlow, saTCalc, saPCalc, saVCalc, saHCalc, saPropCalc, saPropArray)) return E_POINTER;
    if (!OneDimensional(this, {{"saMoleFlow", *saMoleFlow}, {"saPropCalc", *saPropCalc}}))
        return E_INVALIDARG;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope());
    std::vector<double> flows;
    ReadDoubleArray(*saMoleFlow, flows);
    calculations::CurveResult curve;
    const HRESULT hr = failures.Result(calculations::ComputePropWithMoleFlow(
        calc, flows,
        CurveRequestOf(dbTemp1, dbTemp2, dbPres1, dbPres2, PVFlashLow, VFracLow, PVFlashHi, VFracHi, nPoints,
                       *saPropCalc),
        curve));
    if (hr == S_OK) StoreCurve(curve, saTCalc, saPCalc, saVCalc, saHCalc, saPropArray);
    return hr;
}

HRESULT CQueryOstrel::ComputeStagedUnitProp(BSTR bBlockId, LONG colNo, LONG fromStage, BSTR VapOrLiq,
                                            LONG ICStreamNo, BSTR bPAid, double dbTemp1, double dbTemp2,
                                            double dbPres1, double dbPres2, LONG PVFlashLow, double VFracLow,
                                            LONG PVFlashHi, double VFracHi, double* massFlow, LONG nPoints,
                                            SAFEARRAY** saTCalc, SAFEARRAY** saPCalc, SAFEARRAY** saVCalc,
                                            SAFEARRAY** saHCalc, SAFEARRAY** saPropCalc,
                                            SAFEARRAY** saPropArray) {
    SimulatorFailureScope failures(m_case.Tree(), "ComputeStagedUnitProp");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(massFlow, saTCalc, saPCalc, saVCalc, saHCalc, saPropCalc, saPropArray)) return E_POINTER;
    if (!OneDimensional(this, {{"saPropCalc", *saPropCalc}})) return E_INVALIDARG;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope());
    calculations::CurveResult curve;
    const HRESULT hr = failures.Result(calculations::ComputeStagedUnitProp(
        calc, StageOf(bBlockId, colNo, fromStage, VapOrLiq, ICStreamNo, bPAid), ColumnNames(),
        CurveRequestOf(dbTemp1, dbTemp2, dbPres1, dbPres2, PVFlashLow, VFracLow, PVFlashHi, VFracHi, nPoints,
                       *saPropCalc),
        *massFlow, curve));
    if (hr == S_OK) StoreCurve(curve, saTCalc, saPCalc, saVCalc, saHCalc, saPropArray);
    return hr;
}

HRESULT CQueryOstrel::FlashStream(BSTR bStreamId, double* dbTemp, double* dbPres, double* dbVfrac,
                                  double* dbHCalc, double dbQAdd, LONG nFlashCode) {
    SimulatorFailureScope failures(m_case.Tree(), "FlashStream");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(dbTemp, dbPres, dbVfrac, dbHCalc)) return E_POINTER;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(Components::NotNeeded));
    calculations::FlashValues v{*dbTemp, *dbPres, *dbVfrac, *dbHCalc};
    const HRESULT hr =
        failures.Result(calculations::FlashStream(calc, BstrToString(bStreamId), v, dbQAdd, nFlashCode));
    if (hr == S_OK)
        *dbTemp = v.temperature, *dbPres = v.pressure, *dbVfrac = v.vaporFraction, *dbHCalc = v.enthalpy;
    return hr;
}

HRESULT CQueryOstrel::FlashWithMoleFrac(SAFEARRAY** samoleFrac, double* dbTemp, double* dbPres,
                                        double* dbVfrac, double* dbHCalc, double dbQAdd, LONG nFlashCode) {
    SimulatorFailureScope failures(m_case.Tree(), "FlashWithMoleFrac");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(samoleFrac, dbTemp, dbPres, dbVfrac, dbHCalc)) return E_POINTER;
    if (!OneDimensional(this, {{"samoleFrac", *samoleFrac}})) return E_INVALIDARG;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope());
    std::vector<double> fractions;
    ReadDoubleArray(*samoleFrac, fractions);
    calculations::FlashValues v{*dbTemp, *dbPres, *dbVfrac, *dbHCalc};
    const HRESULT hr =
        failures.Result(calculations::FlashWithMoleFrac(calc, fractions, v, dbQAdd, nFlashCode));
    if (hr == S_OK)
        *dbTemp = v.temperature, *dbPres = v.pressure, *dbVfrac = v.vaporFraction, *dbHCalc = v.enthalpy;
    return hr;
}

HRESULT CQueryOstrel::MixStreams(LONG nStreams, SAFEARRAY** saStreamID, SAFEARRAY** saStreamTemp,
                                 SAFEARRAY** saStreamPres, SAFEARRAY** saStreamVfrac,
                                 SAFEARRAY** saStreamFlow, double* dbTmix, double* dbPmix, double* dbVfracmix,
                                 double* dbFlowratemix, double* dbHmix, SAFEARRAY** saMolefracmix) {
    SimulatorFailureScope failures(m_case.Tree(), "MixStreams");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(saStreamID, saStreamTemp, saStreamPres, saStreamVfrac, saStreamFlow, dbTmix, dbPmix,
                dbVfracmix, dbFlowratemix, dbHmix, saMolefracmix))
        return E_POINTER;
    if (!OneDimensional(this, {{"saStreamID", *saStreamID},
                               {"saStreamTemp", *saStreamTemp},
                               {"saStreamPres", *saStreamPres},
                               {"saStreamVfrac", *saStreamVfrac},
                               {"saStreamFlow", *saStreamFlow}}))
        return E_INVALIDARG;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(Components::NotNeeded));
    calculations::MixInput in;
    ReadStringArray(*saStreamID, in.ids);
    ReadDoubleArray(*saStreamTemp, in.temperature);
    ReadDoubleArray(*saStreamPres, in.pressure);
    ReadDoubleArray(*saStreamVfrac, in.vaporFraction);
    ReadDoubleArray(*saStreamFlow, in.flow);
    calculations::MixResult out;
    const HRESULT hr = failures.Result(calculations::MixStreams(calc, in, out));
    if (out.averagesSet) *dbPmix = out.pressure, *dbFlowratemix = out.flow, *dbHmix = out.enthalpy;
    if (hr != S_OK) return hr;
    *dbTmix = out.temperature, *dbVfracmix = out.vaporFraction;
    *saMolefracmix = MakeDoubleArray(out.moleFractions);
    return hr;
}

HRESULT CQueryOstrel::HighLightObject(BSTR bObjectList, BSTR bParseStr, BSTR bBlockOrStream) {
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    return m_case.HighLightObject(BstrToString(bObjectList), BstrToString(bParseStr),
                                  BstrToString(bBlockOrStream));
}

HRESULT CQueryOstrel::ClearHighLight() {
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    return m_case.ClearHighLight();
}

HRESULT CQueryOstrel::IsFlowSheetChanged(LONG* bChange) {
    // No guard and no connection test: the change detection reports for itself.
    if (!bChange) return E_POINTER;
    return m_case.IsFlowSheetChanged(bChange);
}

HRESULT CQueryOstrel::RetrieveStageInfo(BSTR bBlockId, LONG colNo, LONG fromStage, BSTR VapOrLiq,
                                        LONG ICStreamNo, BSTR bPAid, double* massFlow, double* dbTemp,
                                        double* dbPres, double* dbEnth, SAFEARRAY** saMoleFlow) {
    SimulatorFailureScope failures(m_case.Tree(), "RetrieveStageInfo");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(massFlow, dbTemp, dbPres, dbEnth, saMoleFlow)) return E_POINTER;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(), PropertyCalculator::SimulationLimits::Defaults);
    calculations::StageConditions stage;
    const HRESULT hr = failures.Result(calculations::RetrieveStageInfo(
        calc, StageOf(bBlockId, colNo, fromStage, VapOrLiq, ICStreamNo, bPAid), ColumnNames(), stage));
    *massFlow = stage.massFlow, *dbTemp = stage.temperature, *dbPres = stage.pressure,
    *dbEnth = stage.enthalpy;
    if (hr == S_OK) *saMoleFlow = MakeDoubleArray(stage.moleFlows);
    return hr;
}

HRESULT CQueryOstrel::GetHCurve(BSTR bBlockId, LONG colNo, LONG fromStage, LONG ICStreamNo, LONG* HCurveNo,
                                LONG* nPoints, SAFEARRAY** saTemp, SAFEARRAY** saPres, SAFEARRAY** saVfrac,
                                SAFEARRAY** saMassFlow) {
    SimulatorFailureScope failures(m_case.Tree(), "GetHCurve");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(HCurveNo, nPoints, saTemp, saPres, saVfrac, saMassFlow)) return E_POINTER;
    // A property calculator for the call, as in every property method: its end ends the client's
    // option override.
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(Components::NotNeeded),
                            PropertyCalculator::SimulationLimits::Defaults);
    HCurveChoice choice;
    const bool read =
        ReadBestHCurve(m_case.Tree(), HCurveRequest(bBlockId, colNo, fromStage, ICStreamNo), choice);
    *HCurveNo = choice.hcurveNo;
    if (choice.points) *nPoints = *choice.points;
    if (!read || failures.Failed()) return E_FAIL;
    *saTemp = MakeDoubleArray(choice.temperature);
    *saPres = MakeDoubleArray(choice.pressure);
    *saVfrac = MakeDoubleArray(choice.vaporFraction);
    *saMassFlow = MakeDoubleArray(choice.massFlow);
    return S_OK;
}

HRESULT CQueryOstrel::GetHCurveEnthalpy(BSTR bBlockId, LONG colNo, LONG fromStage, LONG ICStreamNo,
                                        LONG HCurveNo, LONG* nPoints, SAFEARRAY** saHTotal,
                                        SAFEARRAY** saHLiq, SAFEARRAY** saHVap) {
    SimulatorFailureScope failures(m_case.Tree(), "GetHCurveEnthalpy");
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(nPoints, saHTotal, saHLiq, saHVap)) return E_POINTER;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(Components::NotNeeded),
                            PropertyCalculator::SimulationLimits::Defaults);
    HCurveEnthalpies enthalpies;
    const bool read = ReadHCurveEnthalpies(
        m_case.Tree(), HCurveRequest(bBlockId, colNo, fromStage, ICStreamNo), HCurveNo, enthalpies);
    if (enthalpies.points) *nPoints = *enthalpies.points;
    if (!read || failures.Failed()) return E_FAIL;
    // A series that is not available goes out as an empty array.
    static const std::vector<double> kNone;
    *saHTotal = MakeDoubleArray(enthalpies.total.value_or(kNone));
    *saHLiq = MakeDoubleArray(enthalpies.liquid.value_or(kNone));
    *saHVap = MakeDoubleArray(enthalpies.vapour.value_or(kNone));
    return S_OK;
}

HRESULT CQueryOstrel::GetHCurveProperty(BSTR bBlockId, LONG colNo, LONG fromStage, LONG ICStreamNo,
                                        LONG HCurveNo, BSTR bPropName, LONG* nPoints,
                                        SAFEARRAY** saPropArray) {
    SimulatorFailureScope failures(m_case.Tree(), "GetHCurveProperty");
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(nPoints, saPropArray)) return E_POINTER;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(Components::NotNeeded),
                            PropertyCalculator::SimulationLimits::Defaults);
    HCurveProperty property;
    const bool read = ReadHCurveProperty(m_case.Tree(), HCurveRequest(bBlockId, colNo, fromStage, ICStreamNo),
                                         HCurveNo, BstrToString(bPropName), property);
    if (property.points) *nPoints = *property.points;
    if (!read || failures.Failed()) return E_FAIL;
    *saPropArray = MakeDoubleArray(property.values);
    return S_OK;
}

HRESULT CQueryOstrel::CallOPClose() {
    SimulatorFailureScope failures(m_case.Tree(), "CallOPClose");
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    // Through a property calculator like every property method: its end also ends the client's
    // option override. S_OK whatever happened.
    PropertyCalculator calculator(PropertyScope(), PropertyCalculator::SimulationLimits::Defaults);
    calculator.CloseProblem();
    ForgetCalculationReads();
    return S_OK;
}

HRESULT CQueryOstrel::StreamCriticalProp(BSTR bStreamId, BSTR bPropName, double* PropValue) {
    SimulatorFailureScope failures(m_case.Tree(), "StreamCriticalProp");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!PropValue) return E_POINTER;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(Components::NotNeeded), PropertyCalculator::SimulationLimits::Defaults);
    double value = *PropValue;
    const HRESULT hr = failures.Result(
        calculations::StreamCriticalProp(calc, BstrToString(bStreamId), BstrToString(bPropName), value));
    if (hr == S_OK) *PropValue = value;
    return hr;
}

HRESULT CQueryOstrel::StagedUnitCriticalProp(BSTR bBlockId, LONG colNo, LONG fromStage, BSTR VapOrLiq,
                                             LONG ICStreamNo, BSTR bPAid, BSTR bPropName, double* PropValue) {
    SimulatorFailureScope failures(m_case.Tree(), "StagedUnitCriticalProp");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!PropValue) return E_POINTER;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(), PropertyCalculator::SimulationLimits::Defaults);
    double value = *PropValue;
    const HRESULT hr = failures.Result(calculations::StagedUnitCriticalProp(
        calc, StageOf(bBlockId, colNo, fromStage, VapOrLiq, ICStreamNo, bPAid), ColumnNames(),
        BstrToString(bPropName), value));
    if (hr == S_OK) *PropValue = value;
    return hr;
}

HRESULT CQueryOstrel::CriticalPropWithMoleFlow(SAFEARRAY** saMoleFlow, BSTR bPropName, double* PropValue) {
    SimulatorFailureScope failures(m_case.Tree(), "CriticalPropWithMoleFlow");
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    ModuleStateGuard guard(ThisModuleState());
    if (!ConnectionAvailable()) return E_FAIL;
    if (!AllSet(saMoleFlow, PropValue)) return E_POINTER;
    if (!OneDimensional(this, {{"saMoleFlow", *saMoleFlow}})) return E_INVALIDARG;
    const NodeTree::MemoizedReads reads = CalculationReads();
    PropertyCalculator calc(PropertyScope(), PropertyCalculator::SimulationLimits::Defaults);
    std::vector<double> flows;
    ReadDoubleArray(*saMoleFlow, flows);
    return failures.Result(
        calculations::CriticalPropWithMoleFlow(calc, flows, BstrToString(bPropName), *PropValue));
}

HRESULT CQueryOstrel::GetMoleVfrac(BSTR bStreamId, double* Value) {
    SimulatorFailureScope failures(m_case.Tree(), "GetMoleVfrac");
    ModuleStateGuard guard(ThisModuleState());
    if (!Value) return E_POINTER;
    double value = *Value;
    const HRESULT hr = failures.Result(
        calculations::GetMoleVfrac(m_case.Tree(), BstrToString(bStreamId), value) ? S_OK : E_FAIL);
    if (hr == S_OK) *Value = value;
    return hr;
}

HRESULT CQueryOstrel::PutVisible(LONG bVisFlag) {
    ModuleStateGuard guard(ThisModuleState());
    if (!IsConnected()) return E_FAIL;  // no box for this one
    return m_case.PutVisible(bVisFlag);
}

HRESULT CQueryOstrel::CheckStreamFlashCodes(BSTR bsupplyStreamID, double* Tsupp, double* Psupp, double* Hsupp,
                                            double* moleVFsupp, INT* supplyFlashCode, double* Ttarg,
                                            double* Ptarg, double* Htarg, double* moleVFtarg,
                                            INT* targetFlashCode, LONG calcTargetVfrac, LONG* IsChanged) {
    SimulatorFailureScope failures(m_case.Tree(), "CheckStreamFlashCodes");
    ModuleStateGuard guard(ThisModuleState());
    if (!AllSet(Tsupp, Psupp, Hsupp, moleVFsupp, supplyFlashCode, Ttarg, Ptarg, Htarg, moleVFtarg,
                targetFlashCode, IsChanged))
        return E_POINTER;
    *IsChanged = 0;
    const std::string supply = BstrToString(bsupplyStreamID);
    if (supply.empty()) return E_FAIL;
    if (*supplyFlashCode == 3 && *targetFlashCode == 3) return S_OK;
    // This method tests the connection before it prepares the problem-definition file.
    if (!ConnectionAvailable()) return E_FAIL;
    if (const HRESULT prepared = PrepareProblemDefinition(); prepared != S_OK) return prepared;
    const NodeTree::MemoizedReads reads = CalculationReads();
    // The supply stream brings its own components, as for FlashStream.
    PropertyCalculator calc(PropertyScope(Components::NotNeeded));
    calculations::FlashSide s{*Tsupp, *Psupp, *Hsupp, *moleVFsupp, *supplyFlashCode};
    calculations::FlashSide t{*Ttarg, *Ptarg, *Htarg, *moleVFtarg, *targetFlashCode};
    int32_t changed = 0;
    const HRESULT hr = failures.Result(
        calculations::CheckStreamFlashCodes(calc, supply, s, t, calcTargetVfrac != 0, changed));
    *Tsupp = s.temperature, *Psupp = s.pressure, *Hsupp = s.enthalpy, *moleVFsupp = s.vaporFraction;
    *supplyFlashCode = s.code;
    *Ttarg = t.temperature, *Ptarg = t.pressure, *Htarg = t.enthalpy, *moleVFtarg = t.vaporFraction;
    *targetFlashCode = t.code;
    *IsChanged = changed;
    return hr;
}

HRESULT CQueryOstrel::GetOPPDFpath(BSTR* bOPPDFloc) {
    ModuleStateGuard guard(ThisModuleState());
    if (!bOPPDFloc) return E_POINTER;
    StoreString(bOPPDFloc, m_problem.m_oppdfPath);
    return S_OK;
}

HRESULT CQueryOstrel::SetAlwaysGenerateOPPDF(LONG alwaysGenerateOPPDF) {
    ModuleStateGuard guard(ThisModuleState());
    m_problem.m_alwaysGenerateOPPDF = alwaysGenerateOPPDF;
    return S_OK;
}

HRESULT CQueryOstrel::GetPropertyOptions(BSTR bName, BSTR bModifier, BSTR* bOpsetName, BSTR* bHernyID,
                                         BSTR* bChemistryID, BSTR* bFreeWaterID, LONG* iTrueComp,
                                         LONG* iSoluOption, BSTR* bValidPhases) {
    SimulatorFailureScope failures(m_case.Tree(), "GetPropertyOptions");
    ModuleStateGuard guard(ThisModuleState());
    if (!AllSet(bOpsetName, bHernyID, bChemistryID, bFreeWaterID, iTrueComp, iSoluOption, bValidPhases))
        return E_POINTER;
    PropertyOptionsReport report;
    const HRESULT hr = failures.Result(
        ::GetPropertyOptions(m_case.Tree(), this, BstrToString(bName), BstrToString(bModifier), report));
    StoreOptionsReport(report, bOpsetName, bHernyID, bChemistryID, bFreeWaterID, iTrueComp, iSoluOption,
                       bValidPhases);
    return hr;
}

HRESULT CQueryOstrel::SetPropertyOptions(BSTR bOpsetName, BSTR bHernyID, BSTR bChemistryID, BSTR bFreeWaterID,
                                         LONG iTrueComp, LONG iSoluOption, BSTR bValidPhases) {
    ModuleStateGuard guard(ThisModuleState());
    ::SetPropertyOptions(m_optionOverride, BstrToString(bOpsetName), BstrToString(bHernyID),
                         BstrToString(bChemistryID), BstrToString(bFreeWaterID), iTrueComp, iSoluOption,
                         BstrToString(bValidPhases));
    return S_OK;
}

HRESULT CQueryOstrel::GetPropertyOptionList(BSTR bListName, BSTR bParseCode, BSTR* bList) {
    // No frame: the option list prepares the problem-definition file itself.
    if (!bList) return E_POINTER;
    SimulatorFailureScope failures(m_case.Tree(), "GetPropertyOptionList");
    std::string list;
    const HRESULT hr =
        failures.Result(::GetPropertyOptionList(PropertyScope(), m_simFile, m_case.Export(),
                                                BstrToString(bListName), BstrToString(bParseCode), list));
    if (hr == S_OK) StoreString(bList, list);
    return hr;
}

HRESULT CQueryOstrel::GetStreamPropertyOptions(BSTR bName, BSTR* bOpsetName, BSTR* bHernyID,
                                               BSTR* bChemistryID, BSTR* bFreeWaterID, LONG* iTrueComp,
                                               LONG* iSoluOption, BSTR* bValidPhases) {
    SimulatorFailureScope failures(m_case.Tree(), "GetStreamPropertyOptions");
    ModuleStateGuard guard(ThisModuleState());
    if (!AllSet(bOpsetName, bHernyID, bChemistryID, bFreeWaterID, iTrueComp, iSoluOption, bValidPhases))
        return E_POINTER;
    PropertyOptionsReport report;
    const HRESULT hr =
        failures.Result(::GetStreamPropertyOptions(m_case.Tree(), this, BstrToString(bName), report));
    StoreOptionsReport(report, bOpsetName, bHernyID, bChemistryID, bFreeWaterID, iTrueComp, iSoluOption,
                       bValidPhases);
    return hr;
}

// A Windows client of the registered QueryOstrel module, early-bound through the interface of the
// IDL header and late-bound through IDispatch, as a heat-integration application uses it.
//
//   qo_wine_client server         the module, the class object, the not-connected frame, IDispatch
//   qo_wine_client case CASE      opens CASE through the stand-in simulator and extracts it
//   qo_wine_client record CASE    prints the calls the stand-in data-extract object received while
//                                 CASE was opened and extracted, one JSON object per line
//
// The checks print "ok - ..." or "not ok - ...: detail" and end with "N passed, N failed"; the
// exit status is 0 only when nothing failed. Message boxes of the module are captured (its
// import of MessageBoxA is redirected), so they never open a window and their texts are checked.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/ComRef.h"
#include "QueryOstrel_h.h"

namespace {

// {B9A8E2EB-58C6-4E4D-802D-D0E41CFBD4E8}, {80CD301A-65C4-41F3-8069-1162B541B30E} (QueryOstrel.idl)
constexpr CLSID kQueryOstrelClsid = {0xB9A8E2EB, 0x58C6, 0x4E4D, {0x80, 0x2D, 0xD0, 0xE4, 0x1C, 0xFB, 0xD4, 0xE8}};
constexpr IID kQueryOstrelIid = {0x80CD301A, 0x65C4, 0x41F3, {0x80, 0x69, 0x11, 0x62, 0xB5, 0x41, 0xB3, 0x0E}};
constexpr const char* kClsidText = "{B9A8E2EB-58C6-4E4D-802D-D0E41CFBD4E8}";
constexpr const char* kNoConnection = "Connection to QueryOstrel is not available.!";
constexpr const char* kCaption = "Lumarid";
constexpr const char* kDataExtractProgId = "QueryOstrel.StandInDataExtract";

// ---- results ------------------------------------------------------------------------------------

int g_passed = 0;
int g_failed = 0;

void Check(bool ok, const std::string& what, const std::string& detail = {}) {
    if (ok) {
        ++g_passed;
        std::printf("ok - %s\n", what.c_str());
    } else {
        ++g_failed;
        std::printf("not ok - %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
    return text;
}

void CheckHr(HRESULT got, HRESULT wanted, const std::string& what) {
    Check(got == wanted, what, "got " + Hex(got) + ", wanted " + Hex(wanted));
}

int Summary() {
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}

// ---- strings ------------------------------------------------------------------------------------

std::wstring Wide(const std::string& text, UINT codePage = CP_ACP) {
    const int n = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, wide.data(), n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

std::string Utf8(const wchar_t* text, UINT length) {
    if (!text || length == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string Utf8(BSTR text) { return Utf8(text, text ? SysStringLen(text) : 0); }

struct Bstr {
    BSTR p = nullptr;
    explicit Bstr(const std::string& text) : p(SysAllocString(Wide(text).c_str())) {}
    Bstr() = default;
    ~Bstr() { SysFreeString(p); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
};

struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// ---- message boxes --------------------------------------------------------------------------------

struct Box {
    std::string caption, text;
    UINT type;
};
std::vector<Box> g_boxes;

int WINAPI CaptureMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    g_boxes.push_back({caption ? caption : "", text ? text : "", type});
    return IDOK;
}

// Redirects the module's import of user32's MessageBoxA to CaptureMessageBox.
bool CaptureBoxesOf(HMODULE module) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name; ++dll) {
        if (_stricmp(reinterpret_cast<const char*>(base + dll->Name), "user32.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (dll->OriginalFirstThunk ? dll->OriginalFirstThunk : dll->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "MessageBoxA") != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return false;
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&CaptureMessageBox);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

// Runs `call` and checks that exactly the boxes `texts` (caption "Lumarid", OK button) came up.
void CheckBoxes(const std::string& what, const std::vector<std::string>& texts, const std::function<void()>& call) {
    g_boxes.clear();
    call();
    bool same = g_boxes.size() == texts.size();
    std::string shown;
    for (size_t i = 0; i < g_boxes.size(); ++i) {
        shown += (i ? ", \"" : "\"") + g_boxes[i].text + "\" (" + g_boxes[i].caption + ", type " +
                 std::to_string(g_boxes[i].type) + ")";
        if (same)
            same = g_boxes[i].text == texts[i] && g_boxes[i].caption == kCaption && g_boxes[i].type == MB_OK;
    }
    Check(same, what, "boxes shown: " + (shown.empty() ? std::string("none") : shown));
}

// ---- the module -----------------------------------------------------------------------------------

std::string RegisteredModulePath() {
    HKEY key = nullptr;
    const std::string name = std::string("CLSID\\") + kClsidText + "\\InprocServer32";
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof path - 1, type = 0;
    const LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(path) : std::string();
}

// The module the COM runtime loads for the class, loaded here first so that its boxes are captured.
struct ServerModule {
    HMODULE module = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
    HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, LPVOID*) = nullptr;

    bool Load() {
        const std::string path = RegisteredModulePath();
        Check(!path.empty(), "the class is registered with an in-process server");
        if (path.empty()) return false;
        module = LoadLibraryA(path.c_str());
        Check(module != nullptr, "the registered module loads", path);
        if (!module) return false;
        Check(CaptureBoxesOf(module), "the module's message boxes can be captured");
        canUnloadNow = Entry<decltype(canUnloadNow)>("DllCanUnloadNow");
        getClassObject = Entry<decltype(getClassObject)>("DllGetClassObject");
        Check(canUnloadNow && getClassObject, "the module exports DllCanUnloadNow and DllGetClassObject");
        return canUnloadNow && getClassObject;
    }
    ~ServerModule() {
        if (module) FreeLibrary(module);
    }
    template <class Fn>
    Fn Entry(const char* name) const {
        // Through the generic function type, as the conversion of one function type to another is.
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }
};

ComRef<IQueryOstrel> CreateQueryObject(const char* progId) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(Wide(progId).c_str(), &clsid);
    CheckHr(hr, S_OK, std::string("CLSIDFromProgID(\"") + progId + "\")");
    Check(SUCCEEDED(hr) && IsEqualCLSID(clsid, kQueryOstrelClsid), std::string(progId) + " names the class QueryOstrel");
    ComRef<IQueryOstrel> query;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kQueryOstrelIid,
                          reinterpret_cast<void**>(query.Out()));
    CheckHr(hr, S_OK, std::string("CoCreateInstance of ") + progId + " for IQueryOstrel");
    return query;
}

// ---- late binding -----------------------------------------------------------------------------------

DISPID IdOf(IDispatch* object, const char* name) {
    std::wstring wide = Wide(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return DISPID_UNKNOWN;
    return id;
}

struct Outcome {
    HRESULT dispatch = S_OK;   // what Invoke answered
    HRESULT method = S_OK;     // the method's own result (from the exception when there was one)
    UINT argErr = ~0u;
};

// Calls `name` late-bound with `args` given in the method's parameter order.
Outcome CallByName(IDispatch* object, const char* name, std::vector<VARIANT> args, WORD flags = DISPATCH_METHOD,
                   VARIANT* result = nullptr) {
    Outcome out;
    const DISPID id = IdOf(object, name);
    if (id == DISPID_UNKNOWN) {
        out.dispatch = out.method = DISP_E_UNKNOWNNAME;
        return out;
    }
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO exception;
    std::memset(&exception, 0, sizeof exception);
    out.dispatch = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, &out.argErr);
    out.method = out.dispatch == DISP_E_EXCEPTION ? exception.scode : out.dispatch;
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return out;
}

VARIANT RefToVariant(VARIANT* holder) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = holder;
    return v;
}
VARIANT Text(BSTR text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;   // borrowed
    return v;
}
VARIANT Integer(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
VARIANT Real(double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}
VARIANT Object(IDispatch* object) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = object;   // borrowed
    return v;
}

// ---- the checks -----------------------------------------------------------------------------------

void CheckIdentity(IQueryOstrel* query) {
    struct Case {
        const char* name;
        IID iid;
        bool answered;
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, true},      {"IDispatch", IID_IDispatch, true},
        {"IQueryOstrel", kQueryOstrelIid, true}, {"IPersistFile", IID_IPersistFile, false},
        {"IClassFactory", IID_IClassFactory, false},
    };
    for (const Case& c : cases) {
        IUnknown* answer = nullptr;
        const HRESULT hr = query->QueryInterface(c.iid, reinterpret_cast<void**>(&answer));
        CheckHr(hr, c.answered ? S_OK : E_NOINTERFACE, std::string("QueryInterface for ") + c.name);
        if (answer) answer->Release();
    }
}

void CheckNotConnectedEarlyBound(IQueryOstrel* query) {
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        bool box;
    };
    Bstr list("B1,B2"), comma(","), block("Block"), stream("S1"), column("T1");
    double t = 300.0, p = 1e5, h = 0.0, v = 0.0;
    INT code = 0;
    LONG points = 0, changed = 0;
    SAFEARRAY *total = nullptr, *liquid = nullptr, *vapour = nullptr;
    const Case cases[] = {
        {"GetFlowSheetData", [&] { return query->GetFlowSheetData(); }, true},
        {"HighLightObject", [&] { return query->HighLightObject(list.p, comma.p, block.p); }, true},
        {"ClearHighLight", [&] { return query->ClearHighLight(); }, true},
        {"CallOPClose", [&] { return query->CallOPClose(); }, true},
        {"GetHCurveEnthalpy",
         [&] { return query->GetHCurveEnthalpy(column.p, 1, 1, 0, 1, &points, &total, &liquid, &vapour); }, true},
        {"CheckStreamFlashCodes",
         [&] { return query->CheckStreamFlashCodes(stream.p, &t, &p, &h, &v, &code, &t, &p, &h, &v, &code, 0, &changed); },
         true},
        {"PutVisible", [&] { return query->PutVisible(1); }, false},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        const std::string what = std::string("not connected, early-bound ") + c.name;
        CheckBoxes(what + " shows " + (c.box ? "the connection box" : "no box"),
                   c.box ? std::vector<std::string>{kNoConnection} : std::vector<std::string>{}, [&] { hr = c.call(); });
        CheckHr(hr, E_FAIL, what + " answers E_FAIL");
    }
    BSTR path = nullptr;
    CheckHr(query->GetOPPDFpath(&path), S_OK, "GetOPPDFpath answers without a connection");
    Check(SysStringLen(path) == 0, "GetOPPDFpath gives an empty path before any calculation");
    SysFreeString(path);
}

void CheckLateBound(IQueryOstrel* query) {
    ComRef<IDispatch> dispatch;
    CheckHr(query->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Out())), S_OK,
            "the query object answers IDispatch");
    if (!dispatch) return;

    UINT count = 0;
    CheckHr(dispatch->GetTypeInfoCount(&count), S_OK, "GetTypeInfoCount");
    Check(count == 1, "one type information object", std::to_string(count));
    ComRef<ITypeInfo> info;
    CheckHr(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Out()), S_OK, "GetTypeInfo(0) from the registered library");

    struct Name {
        const char* name;
        DISPID id;
    };
    const Name names[] = {{"InitQueryOstrel", 1}, {"GetFlowSheetData", 2}, {"getflowsheetdata", 2},
                          {"HighLightObject", 9}, {"IsFlowSheetChanged", 11}, {"PutVisible", 21},
                          {"GetOPPDFpath", 23}, {"GetStreamPropertyOptions", 28}, {"NoSuchMethod", DISPID_UNKNOWN}};
    for (const Name& n : names)
        Check(IdOf(dispatch.Get(), n.name) == n.id, std::string("GetIDsOfNames(\"") + n.name + "\")",
              "DISPID " + std::to_string(IdOf(dispatch.Get(), n.name)));

    Outcome flowsheet;
    CheckBoxes("not connected, late-bound GetFlowSheetData shows the connection box", {kNoConnection},
               [&] { flowsheet = CallByName(dispatch.Get(), "GetFlowSheetData", {}); });
    CheckHr(flowsheet.dispatch, DISP_E_EXCEPTION, "a failing late-bound method answers DISP_E_EXCEPTION");
    CheckHr(flowsheet.method, E_FAIL, "and carries E_FAIL in the exception");

    // By-reference outputs as script hosts pass them: a VARIANT by reference, whatever it holds.
    {
        Variant holder;
        holder.v.vt = VT_I4;
        holder.v.lVal = 42;
        const Outcome o = CallByName(dispatch.Get(), "GetOPPDFpath", {RefToVariant(&holder.v)});
        CheckHr(o.dispatch, S_OK, "GetOPPDFpath takes its output as VT_BYREF|VT_VARIANT");
        Check(holder.v.vt == VT_BSTR && SysStringLen(holder.v.bstrVal) == 0,
              "and writes the (empty) path back into the caller's VARIANT", "vt " + std::to_string(holder.v.vt));
    }
    {
        BSTR direct = SysAllocString(L"old");
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = VT_BYREF | VT_BSTR;
        ref.pbstrVal = &direct;
        const Outcome o = CallByName(dispatch.Get(), "GetOPPDFpath", {ref});
        CheckHr(o.dispatch, S_OK, "GetOPPDFpath takes its output as VT_BYREF|VT_BSTR");
        Check(SysStringLen(direct) == 0, "and stores the path into the caller's BSTR");
        SysFreeString(direct);
    }
    {
        // An output that cannot hold the parameter's type is refused before the method runs.
        Variant holder;
        holder.v.vt = VT_ARRAY | VT_R8;
        holder.v.parray = SafeArrayCreateVector(VT_R8, 1, 2);
        const Outcome o = CallByName(dispatch.Get(), "GetOPPDFpath", {RefToVariant(&holder.v)});
        CheckHr(o.dispatch, DISP_E_TYPEMISMATCH, "an array for GetOPPDFpath's string output is a type mismatch");
        Check(o.argErr == 0, "naming the argument", std::to_string(o.argErr));
        Check(holder.v.vt == (VT_ARRAY | VT_R8), "and the caller's VARIANT stays as it was");
    }
    {
        Variant holder;
        holder.v.vt = VT_BSTR;
        holder.v.bstrVal = SysAllocString(L"not an array");
        Variant points, liquid, vapour;
        Bstr column("T1");
        const Outcome o = CallByName(dispatch.Get(), "GetHCurveEnthalpy",
                                     {Text(column.p), Integer(1), Integer(1), Integer(0), Integer(1),
                                      RefToVariant(&points.v), RefToVariant(&holder.v), RefToVariant(&liquid.v),
                                      RefToVariant(&vapour.v)});
        CheckHr(o.dispatch, DISP_E_TYPEMISMATCH, "a string for GetHCurveEnthalpy's array output is a type mismatch");
        Check(o.argErr == 2, "naming the argument (counted from the last)", std::to_string(o.argErr));
        Check(holder.v.vt == VT_BSTR && points.v.vt == VT_EMPTY, "and no VARIANT of the call changed");
    }
    {
        // Arrays and integers by VARIANT reference reach the method: its frame answers.
        Variant points, total, liquid, vapour;
        Bstr column("T1");
        Outcome o;
        CheckBoxes("GetHCurveEnthalpy with VARIANT references reaches its frame (connection box)", {kNoConnection},
                   [&] {
                       o = CallByName(dispatch.Get(), "GetHCurveEnthalpy",
                                      {Text(column.p), Integer(1), Integer(1), Integer(0), Integer(1),
                                       RefToVariant(&points.v), RefToVariant(&total.v), RefToVariant(&liquid.v),
                                       RefToVariant(&vapour.v)});
                   });
        CheckHr(o.method, E_FAIL, "GetHCurveEnthalpy with VARIANT references answers E_FAIL, not a type mismatch");
    }
    {
        // An input array by VARIANT reference is lent to the method and stays the caller's.
        Variant fractions, t, p, v, h;
        fractions.v.vt = VT_ARRAY | VT_R8;
        fractions.v.parray = SafeArrayCreateVector(VT_R8, 1, 2);
        SAFEARRAY* lent = fractions.v.parray;
        LONG index = 1;
        double value = 0.25;
        SafeArrayPutElement(lent, &index, &value);
        g_boxes.clear();
        const Outcome o = CallByName(dispatch.Get(), "FlashWithMoleFrac",
                                     {RefToVariant(&fractions.v), RefToVariant(&t.v), RefToVariant(&p.v),
                                      RefToVariant(&v.v), RefToVariant(&h.v), Integer(0), Integer(1)});
        CheckHr(o.dispatch, DISP_E_EXCEPTION, "FlashWithMoleFrac with an array by VARIANT reference reaches the method");
        double back = 0.0;
        Check(fractions.v.vt == (VT_ARRAY | VT_R8) && fractions.v.parray == lent &&
                  SUCCEEDED(SafeArrayGetElement(lent, &index, &back)) && back == 0.25,
              "the caller's array is still its own, unchanged");
    }
    {
        // Every array kind by VARIANT reference: outputs left empty, the property codes an int array.
        Variant t, p, v, h, codes, properties;
        codes.v.vt = VT_ARRAY | VT_INT;
        codes.v.parray = SafeArrayCreateVector(VT_INT, 1, 1);
        Bstr stream("S1");
        g_boxes.clear();
        const Outcome o = CallByName(dispatch.Get(), "ComputeStreamProp",
                                     {Text(stream.p), Real(300.0), Real(400.0), Real(1e5), Real(1e5), Integer(0),
                                      Real(0.0), Integer(0), Real(1.0), Integer(5), RefToVariant(&t.v),
                                      RefToVariant(&p.v), RefToVariant(&v.v), RefToVariant(&h.v),
                                      RefToVariant(&codes.v), RefToVariant(&properties.v)});
        CheckHr(o.dispatch, DISP_E_EXCEPTION, "ComputeStreamProp with arrays by VARIANT reference reaches the method");
        Check(codes.v.vt == (VT_ARRAY | VT_INT) && t.v.vt == VT_EMPTY, "its arrays are left as they were");
    }
    {
        // doubles and ints by VARIANT reference, holding what a script has (an integer for a double).
        Variant t1, p1, h1, v1, c1, t2, p2, h2, v2, c2, changed;
        t1.v.vt = VT_I4;
        t1.v.lVal = 300;
        Bstr stream("S1");
        Outcome o;
        CheckBoxes("CheckStreamFlashCodes with VARIANT references reaches its frame (connection box)", {kNoConnection},
                   [&] {
                       o = CallByName(dispatch.Get(), "CheckStreamFlashCodes",
                                      {Text(stream.p), RefToVariant(&t1.v), RefToVariant(&p1.v), RefToVariant(&h1.v),
                                       RefToVariant(&v1.v), RefToVariant(&c1.v), RefToVariant(&t2.v),
                                       RefToVariant(&p2.v), RefToVariant(&h2.v), RefToVariant(&v2.v),
                                       RefToVariant(&c2.v), Integer(0), RefToVariant(&changed.v)});
                   });
        CheckHr(o.method, E_FAIL, "CheckStreamFlashCodes with VARIANT references answers E_FAIL, not a type mismatch");
        Check(t1.v.vt == VT_R8 && t1.v.dblVal == 300.0, "the supply temperature comes back as the double it was");
        Check(c1.v.vt == VT_I4 && changed.v.vt == VT_I4, "int and long outputs come back as 32-bit integers",
              "vt " + std::to_string(c1.v.vt) + ", " + std::to_string(changed.v.vt));
    }
}

// DllCanUnloadNow while an object lives and after; the class object's errors and server lock.
void CheckModuleLife(ServerModule& module) {
    CheckHr(module.canUnloadNow(), S_OK, "DllCanUnloadNow before any object: S_OK");
    {
        ComRef<IQueryOstrel> query = CreateQueryObject("Lumarid.QueryOstrel");
        if (query) CheckHr(module.canUnloadNow(), S_FALSE, "DllCanUnloadNow while an object lives: S_FALSE");
        ComRef<IQueryOstrel> second;
        if (query) {
            second = query;
            query.Reset();
            CheckHr(module.canUnloadNow(), S_FALSE, "DllCanUnloadNow while a second reference lives: S_FALSE");
        }
    }
    CheckHr(module.canUnloadNow(), S_OK, "DllCanUnloadNow after the last release: S_OK");

    const CLSID other = {0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 7}};
    void* object = nullptr;
    CheckHr(module.getClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE,
            "DllGetClassObject for another class");
    CheckHr(module.getClassObject(kQueryOstrelClsid, IID_IClassFactory, nullptr), E_POINTER,
            "DllGetClassObject without a result pointer");
    ComRef<IClassFactory> factory;
    CheckHr(module.getClassObject(kQueryOstrelClsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Out())),
            S_OK, "DllGetClassObject for QueryOstrel");
    if (!factory) return;
    CheckHr(module.canUnloadNow(), S_FALSE, "DllCanUnloadNow while a client holds the class object: S_FALSE");
    CheckHr(factory->LockServer(TRUE), S_OK, "LockServer(TRUE)");
    factory.Reset();
    CheckHr(module.canUnloadNow(), S_FALSE, "DllCanUnloadNow while the server is locked: S_FALSE");
    CheckHr(module.getClassObject(kQueryOstrelClsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Out())),
            S_OK, "DllGetClassObject again");
    if (factory) CheckHr(factory->LockServer(FALSE), S_OK, "LockServer(FALSE)");
    factory.Reset();
    CheckHr(module.canUnloadNow(), S_OK, "DllCanUnloadNow after the lock and the class object are given back: S_OK");
}

int RunServerChecks() {
    ServerModule module;
    if (!module.Load()) return Summary();
    CheckModuleLife(module);
    ComRef<IQueryOstrel> versioned = CreateQueryObject("Lumarid.QueryOstrel.11.1");
    ComRef<IQueryOstrel> query = CreateQueryObject("Lumarid.QueryOstrel");
    if (query) {
        CheckIdentity(query.Get());
        CheckNotConnectedEarlyBound(query.Get());
        CheckLateBound(query.Get());
    }
    return Summary();
}

// ---- a case -----------------------------------------------------------------------------------------

ComRef<IDispatch> CreateDataExtract() {
    CLSID clsid{};
    ComRef<IDispatch> object;
    HRESULT hr = CLSIDFromProgID(Wide(kDataExtractProgId).c_str(), &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(object.Out()));
    CheckHr(hr, S_OK, std::string("the stand-in data-extract object ") + kDataExtractProgId + " is created");
    return object;
}

std::string CallLog(IDispatch* dataExtract) {
    Variant log;
    const Outcome o = CallByName(dataExtract, "CallLog", {}, DISPATCH_PROPERTYGET, &log.v);
    if (o.dispatch != S_OK || log.v.vt != VT_BSTR) return {};
    return Utf8(log.v.bstrVal);
}

// An open answers S_OK, or -105 when (as in a bare prefix) no property system is installed.
bool Opened(HRESULT hr) { return hr == S_OK || hr == static_cast<HRESULT>(-105); }

int RunCaseChecks(const std::string& casePath) {
    ServerModule module;
    if (!module.Load()) return Summary();
    {
        ComRef<IDispatch> dataExtract = CreateDataExtract();
        ComRef<IQueryOstrel> query = CreateQueryObject("Lumarid.QueryOstrel");
        if (!dataExtract || !query) return Summary();

        Bstr missing(casePath + ".missing.osc");
        HRESULT hr = S_OK;
        CheckBoxes("a case file that does not exist shows its box",
                   {"The spcified file " + casePath + ".missing.osc does not exist"},
                   [&] { hr = query->InitQueryOstrel(missing.p, dataExtract.Get()); });
        CheckHr(hr, E_FAIL, "InitQueryOstrel of a missing case answers E_FAIL");

        Bstr file(casePath);
        CheckBoxes("opening the case shows no box", {}, [&] { hr = query->InitQueryOstrel(file.p, dataExtract.Get()); });
        Check(Opened(hr), "early-bound InitQueryOstrel opens the case through the stand-in simulator", Hex(hr));
        CheckBoxes("GetFlowSheetData shows no box", {}, [&] { hr = query->GetFlowSheetData(); });
        CheckHr(hr, S_OK, "early-bound GetFlowSheetData");
        LONG changed = 7;
        CheckHr(query->IsFlowSheetChanged(&changed), S_OK, "IsFlowSheetChanged right after the open");
        Check(changed == 0, "the case has not changed since it was opened", std::to_string(changed));
        Check(CallLog(dataExtract.Get()).find("\"op\":\"AddStream\"") != std::string::npos,
              "the data-extract object received the streams");
    }
    {
        // The same through IDispatch, as a script host does it.
        ComRef<IDispatch> dataExtract = CreateDataExtract();
        ComRef<IQueryOstrel> query = CreateQueryObject("Lumarid.QueryOstrel");
        ComRef<IDispatch> dispatch;
        if (query) query->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Out()));
        if (!dataExtract || !dispatch) return Summary();
        Bstr file(casePath);
        Variant path;
        path.v.vt = VT_BSTR;
        path.v.bstrVal = SysAllocString(file.p);
        const Outcome open = CallByName(dispatch.Get(), "InitQueryOstrel", {RefToVariant(&path.v), Object(dataExtract.Get())});
        Check(open.dispatch == S_OK || (open.dispatch == DISP_E_EXCEPTION && Opened(open.method)),
              "late-bound InitQueryOstrel (file name as a VARIANT reference)", Hex(open.dispatch) + " " + Hex(open.method));
        CheckHr(CallByName(dispatch.Get(), "GetFlowSheetData", {}).dispatch, S_OK, "late-bound GetFlowSheetData");
        Variant changed;
        changed.v.vt = VT_R8;
        changed.v.dblVal = 5.0;
        CheckHr(CallByName(dispatch.Get(), "IsFlowSheetChanged", {RefToVariant(&changed.v)}).dispatch, S_OK,
                "late-bound IsFlowSheetChanged with a VARIANT reference");
        Check(changed.v.vt == VT_I4 && changed.v.lVal == 0, "writes 0 back into the caller's VARIANT",
              "vt " + std::to_string(changed.v.vt));
    }
    CheckHr(module.canUnloadNow(), S_OK, "DllCanUnloadNow after the case's objects are gone: S_OK");
    return Summary();
}

int RunRecord(const std::string& casePath) {
    ComRef<IDispatch> dataExtract;
    ComRef<IQueryOstrel> query;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(Wide(kDataExtractProgId).c_str(), &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(dataExtract.Out()));
    if (SUCCEEDED(hr)) hr = CLSIDFromProgID(L"Lumarid.QueryOstrel", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kQueryOstrelIid, reinterpret_cast<void**>(query.Out()));
    if (FAILED(hr)) {
        std::fprintf(stderr, "qo_wine_client: cannot create the objects: %s\n", Hex(hr).c_str());
        return 1;
    }
    Bstr file(casePath);
    hr = query->InitQueryOstrel(file.p, dataExtract.Get());
    if (!Opened(hr)) {
        std::fprintf(stderr, "qo_wine_client: InitQueryOstrel: %s\n", Hex(hr).c_str());
        return 1;
    }
    hr = query->GetFlowSheetData();
    if (hr != S_OK) {
        std::fprintf(stderr, "qo_wine_client: GetFlowSheetData: %s\n", Hex(hr).c_str());
        return 1;
    }
    std::fputs(CallLog(dataExtract.Get()).c_str(), stdout);
    return 0;
}

int Usage() {
    std::fputs("usage: qo_wine_client server | case CASE | record CASE\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (!(verb == "server" && argc == 2) && !((verb == "case" || verb == "record") && argc == 3)) return Usage();
    if (FAILED(CoInitialize(nullptr))) {
        std::fputs("qo_wine_client: CoInitialize failed\n", stderr);
        return 1;
    }
    int status = 0;
    if (verb == "server")
        status = RunServerChecks();
    else if (verb == "case")
        status = RunCaseChecks(argv[2]);
    else
        status = RunRecord(argv[2]);
    CoUninitialize();
    return status;
}

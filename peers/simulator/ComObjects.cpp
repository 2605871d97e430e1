#include "peers/simulator/ComObjects.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "peers/simulator/CaseLoader.h"
#include "peers/simulator/LiveObjects.h"
#include "peers/simulator/Oppdf.h"
#include "peers/simulator/StandIn.h"

namespace ostrelsim {

namespace {

// True when every character is ASCII, which is the same in UTF-16 and UTF-8.
template <class C>
bool IsAscii(const C* s, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<uint32_t>(s[i]) >= 0x80) return false;
    return true;
}

}  // namespace

std::string FromOleString(const OLECHAR* s, size_t length) {
    if (!s || length == 0 || length > static_cast<size_t>(std::numeric_limits<int>::max() / 4)) return {};
    if (IsAscii(s, length)) return std::string(s, s + length);
    int n = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string FromBstr(BSTR s) { return FromOleString(s, SysStringLen(s)); }

BSTR ToBstr(const std::string& s) {
    if (s.empty()) return SysAllocStringLen(nullptr, 0);
    if (IsAscii(reinterpret_cast<const unsigned char*>(s.data()), s.size()) &&
        s.size() <= static_cast<size_t>(std::numeric_limits<int>::max())) {
        BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(s.size()));
        if (b) std::copy(s.begin(), s.end(), b);
        return b;
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return SysAllocStringLen(nullptr, 0);
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (b) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), b, n);
    return b;
}

namespace {

using live::CallScope;
using live::Op;

// What an injected failure answers: the answer of a simulator that has gone away.
constexpr HRESULT kInjectedFailure = static_cast<HRESULT>(0x80010108);  // RPC_E_DISCONNECTED

// The fault switch at one eligible call: an injected failure returns kInjectedFailure, an injected
// empty answer returns S_OK with the outputs as the method has already emptied them.
#define QO_SIM_FAULT_POINT(site)                                                                       \
    if (const qofault::Action injected = live::Faults().Next(site); injected != qofault::Action::None) \
    return injected == qofault::Action::Fail ? kInjectedFailure : S_OK

// Reference counting shared by the three kinds of object.
template <live::Kind K>
class Counted {
protected:
    Counted() { live::ObjectCreated(K); }
    ~Counted() { live::ObjectDestroyed(K); }
    ULONG AddRefImpl() {
        live::ReferenceAdded();
        return ++m_refs;
    }
    // Returns the count left; the caller deletes the object at 0.
    ULONG ReleaseImpl() {
        live::ReferenceReleased();
        const ULONG left = --m_refs;
        if (left == 0) live::FinalRelease(K);
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

HRESULT NoTypeInfo(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

bool IsMissingArgument(const VARIANT& v) {
    return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

class NodeObject;
HNode* NewNode(const std::shared_ptr<CaseDocument>& doc, Node* node);

// ---- child collections ----

class CollectionObject final : public HNodeCollection, private Counted<live::Kind::Collection> {
public:
    CollectionObject(std::shared_ptr<CaseDocument> doc, Node* owner)
        : m_doc(std::move(doc)), m_owner(owner) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        CallScope scope(Op::QueryInterface);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_HNodeCollection) {
            *out = static_cast<HNodeCollection*>(this);
            AddRefImpl();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        CallScope scope(Op::AddRef);
        return AddRefImpl();
    }
    ULONG STDMETHODCALLTYPE Release() override {
        CallScope scope(Op::Release);
        ULONG left = ReleaseImpl();
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        CallScope scope(Op::TypeInfo);
        return NoTypeInfo(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        CallScope scope(Op::TypeInfo);
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        CallScope scope(Op::TypeInfo);
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        CallScope scope(Op::TypeInfo);
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
        CallScope scope(Op::GetCount);
        if (!count) return E_POINTER;
        *count = 0;
        QO_SIM_FAULT_POINT("HNodeCollection::get_Count");
        *count =
            static_cast<LONG>(m_owner->GetTable() ? m_owner->GetTable()->present.size() : m_owner->children.size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_RowCount(LONG dimension, LONG* count) override {
        CallScope scope(Op::GetRowCount);
        if (!count) return E_POINTER;
        *count = 0;
        QO_SIM_FAULT_POINT("HNodeCollection::get_RowCount");
        const Table* t = m_owner->GetTable();
        if (dimension == 0) {
            *count = static_cast<LONG>(t ? t->rows.size() : m_owner->children.size());
        } else if (dimension == 1) {
            *count = static_cast<LONG>(t ? t->points.size() : 0);
        } else {
            *count = 0;
            return E_INVALIDARG;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Item(VARIANT loc1, VARIANT loc2, VARIANT loc3, VARIANT loc4, VARIANT loc5,
                                       HNode** node) override {
        CallScope scope(Op::GetItem);
        if (!node) return E_POINTER;
        *node = nullptr;
        QO_SIM_FAULT_POINT("HNodeCollection::get_Item");
        if (!IsMissingArgument(loc3) || !IsMissingArgument(loc4) || !IsMissingArgument(loc5))
            return E_INVALIDARG;
        Node* found = nullptr;
        const Table* t = m_owner->GetTable();
        if (loc1.vt == VT_BSTR) {
            std::string first = FromBstr(loc1.bstrVal);
            if (IsMissingArgument(loc2)) {
                found = t ? nullptr : m_owner->Child(first);
            } else if (loc2.vt == VT_BSTR) {
                found = t ? t->Cell(first, FromBstr(loc2.bstrVal)) : nullptr;
            } else {
                return E_INVALIDARG;
            }
        } else if (loc1.vt == VT_I4 || loc1.vt == VT_I2 || loc1.vt == VT_INT) {
            if (!IsMissingArgument(loc2)) return E_INVALIDARG;
            int64_t index = loc1.vt == VT_I4 ? loc1.lVal : loc1.vt == VT_I2 ? loc1.iVal : loc1.intVal;
            size_t count = t ? t->present.size() : m_owner->children.size();
            if (index >= 0 && static_cast<uint64_t>(index) < count)
                found = t ? t->present[static_cast<size_t>(index)]
                          : m_owner->children[static_cast<size_t>(index)];
        } else {
            return E_INVALIDARG;
        }
        if (!found) return OSTREL_E_NOTFOUND;
        *node = NewNode(m_doc, found);
        return *node ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<CaseDocument> m_doc;
    Node* m_owner;
};

// ---- nodes ----

class NodeObject final : public HNode, private Counted<live::Kind::Node> {
public:
    NodeObject(std::shared_ptr<CaseDocument> doc, Node* node) : m_doc(std::move(doc)), m_node(node) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        CallScope scope(Op::QueryInterface);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_HNode) {
            *out = static_cast<HNode*>(this);
            AddRefImpl();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        CallScope scope(Op::AddRef);
        return AddRefImpl();
    }
    ULONG STDMETHODCALLTYPE Release() override {
        CallScope scope(Op::Release);
        ULONG left = ReleaseImpl();
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        CallScope scope(Op::TypeInfo);
        return NoTypeInfo(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        CallScope scope(Op::TypeInfo);
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        CallScope scope(Op::TypeInfo);
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        CallScope scope(Op::TypeInfo);
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE get_Name(VARIANT, BSTR* name) override {
        CallScope scope(Op::GetName);
        if (!name) return E_POINTER;
        *name = nullptr;
        QO_SIM_FAULT_POINT("HNode::get_Name");
        *name = ToBstr(m_node->name);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE get_Value(VARIANT, VARIANT* value) override {
        CallScope scope(Op::GetValue);
        if (!value) return E_POINTER;
        VariantInit(value);
        QO_SIM_FAULT_POINT("HNode::get_Value");
        switch (m_node->kind) {
        case ValueKind::None: return S_OK;
        case ValueKind::Real:
            value->vt = VT_R8;
            value->dblVal = FromSI(m_node->qty, m_node->unitIndex, m_node->real);
            return S_OK;
        case ValueKind::Int:
            value->vt = VT_I4;
            value->lVal = m_node->integer;
            return S_OK;
        case ValueKind::Text: return PutText(value, m_node->Text());
        case ValueKind::Bool:
            value->vt = VT_BOOL;
            value->boolVal = m_node->boolean ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case ValueKind::Int64:
            value->vt = VT_I8;
            value->llVal = m_node->wide;
            return S_OK;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_AttributeValue(LONG attr, VARIANT, VARIANT* value) override {
        CallScope scope(Op::GetAttributeValue);
        if (!value) return E_POINTER;
        VariantInit(value);
        QO_SIM_FAULT_POINT("HNode::get_AttributeValue");
        switch (attr) {
        case kAttrCode:
            if (!m_node->Code()) return OSTREL_E_NOATTRIBUTE;
            value->vt = VT_I4;
            value->lVal = *m_node->Code();
            return S_OK;
        case kAttrUnitIndex:
            if (m_node->kind != ValueKind::Real) return OSTREL_E_NOATTRIBUTE;
            value->vt = VT_I4;
            value->lVal = m_node->unitIndex;
            return S_OK;
        case kAttrObject: {
            if (!m_node->Reference()) return OSTREL_E_NOATTRIBUTE;
            HNode* target = NewNode(m_doc, m_node->Reference());
            if (!target) return E_OUTOFMEMORY;
            value->vt = VT_DISPATCH;
            value->pdispVal = target;
            return S_OK;
        }
        case kAttrRecordType: {
            if (m_node->RecordTypeWithoutText()) return S_OK;
            const std::string* type = m_node->RecordType();
            if (!type) return OSTREL_E_NOATTRIBUTE;
            return PutText(value, *type);
        }
        case kAttrFullName: {
            auto full = m_node->FullName();
            if (!full) return OSTREL_E_NOATTRIBUTE;
            return PutText(value, *full);
        }
        default: return OSTREL_E_NOATTRIBUTE;
        }
    }

    HRESULT STDMETHODCALLTYPE put_AttributeValue(LONG attr, VARIANT, VARIANT value) override {
        CallScope scope(Op::PutAttributeValue);
        QO_SIM_FAULT_POINT("HNode::put_AttributeValue");
        if (attr != kAttrUnitIndex) return E_NOTIMPL;  // the unit index is the only attribute a client sets
        if (m_node->kind != ValueKind::Real) return OSTREL_E_NOATTRIBUTE;
        VARIANT index;
        VariantInit(&index);
        if (FAILED(VariantChangeType(&index, &value, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        if (!IsValidUnitIndex(m_node->qty, index.lVal)) return E_INVALIDARG;
        m_node->unitIndex = static_cast<int8_t>(index.lVal);  // checked above: 0 to 10
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Elements(HNodeCollection** children) override {
        CallScope scope(Op::GetElements);
        if (!children) return E_POINTER;
        *children = nullptr;
        QO_SIM_FAULT_POINT("HNode::get_Elements");
        if (m_node->children.empty() && !m_node->GetTable() && !m_node->listedChildren) return S_FALSE;
        *children = new (std::nothrow) CollectionObject(m_doc, m_node);
        return *children ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE FindNode(BSTR path, HNode** node) override {
        CallScope scope(Op::FindNode);
        if (!node) return E_POINTER;
        *node = nullptr;
        QO_SIM_FAULT_POINT("HNode::FindNode");
        std::string p = FromBstr(path);
        if (p.empty() || p.front() == '\\' || p.back() == '\\' || p.find("\\\\") != std::string::npos)
            return E_INVALIDARG;  // an empty name inside the path
        Node* found = m_node->Find(p);
        if (!found) return OSTREL_E_NOTFOUND;
        *node = NewNode(m_doc, found);
        return *node ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE Highlight() override {
        CallScope scope(Op::Highlight);
        QO_SIM_FAULT_POINT("HNode::Highlight");
        auto& marks = m_doc->highlights;
        if (std::find(marks.begin(), marks.end(), m_node) == marks.end()) marks.push_back(m_node);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ClearHighlights() override {
        CallScope scope(Op::ClearHighlights);
        QO_SIM_FAULT_POINT("HNode::ClearHighlights");
        m_doc->highlights.clear();
        return S_OK;
    }

private:
    static HRESULT PutText(VARIANT* value, const std::string& text) {
        BSTR b = ToBstr(text);
        if (!b) return E_OUTOFMEMORY;
        value->vt = VT_BSTR;
        value->bstrVal = b;
        return S_OK;
    }

    std::shared_ptr<CaseDocument> m_doc;
    Node* m_node;
};

HNode* NewNode(const std::shared_ptr<CaseDocument>& doc, Node* node) {
    return new (std::nothrow) NodeObject(doc, node);
}

// ---- the application ----

class AppObject final : public IHapp,
                        public HappExport,
                        public IPersistFile,
                        private Counted<live::Kind::Application> {
public:
    AppObject() = default;
    explicit AppObject(std::shared_ptr<CaseDocument> doc) { Attach(std::move(doc)); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        CallScope scope(Op::QueryInterface);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHapp)
            *out = static_cast<IHapp*>(this);
        else if (riid == IID_HappExport)
            *out = static_cast<HappExport*>(this);
        else if (riid == IID_IPersistFile || riid == IID_IPersist)
            *out = static_cast<IPersistFile*>(this);
        else
            return E_NOINTERFACE;
        AddRefImpl();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        CallScope scope(Op::AddRef);
        return AddRefImpl();
    }
    ULONG STDMETHODCALLTYPE Release() override {
        CallScope scope(Op::Release);
        ULONG left = ReleaseImpl();
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        CallScope scope(Op::TypeInfo);
        return NoTypeInfo(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        CallScope scope(Op::TypeInfo);
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        CallScope scope(Op::TypeInfo);
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        CallScope scope(Op::TypeInfo);
        return E_NOTIMPL;
    }

    // IHapp
    HRESULT STDMETHODCALLTYPE put_Visible(LONG visible) override {
        CallScope scope(Op::PutVisible);
        QO_SIM_FAULT_POINT("IHapp::put_Visible");
        m_visible = visible != 0 ? 1 : 0;
        if (m_doc) m_doc->visible = m_visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Tree(HNode** root) override {
        CallScope scope(Op::GetTree);
        if (!root) return E_POINTER;
        *root = nullptr;
        QO_SIM_FAULT_POINT("IHapp::get_Tree");
        if (!m_doc) return OSTREL_E_NOCASE;
        *root = NewNode(m_doc, m_doc->root);
        return *root ? S_OK : E_OUTOFMEMORY;
    }

    // HappExport
    HRESULT STDMETHODCALLTYPE WriteProblemDefinition(BSTR pathWithoutExtension, LONG) override {
        CallScope scope(Op::WriteProblemDefinition);
        QO_SIM_FAULT_POINT("HappExport::WriteProblemDefinition");
        if (!m_doc) return OSTREL_E_NOCASE;
        std::string base = FromBstr(pathWithoutExtension);
        if (base.empty()) return E_INVALIDARG;
        std::string error;
        if (!WriteOppdf(*m_doc, base, error)) {
            std::fprintf(stderr, "Ostrel Plus: cannot write the problem definition %s.OPPDF: %s\n",
                         base.c_str(), error.c_str());
            return OSTREL_E_WRITE;
        }
        return S_OK;
    }

    // IPersistFile
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        CallScope scope(Op::PersistFile);
        if (!clsid) return E_POINTER;
        *clsid = CLSID_OstrelPlusCase;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override {
        CallScope scope(Op::PersistFile);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, DWORD) override {
        CallScope scope(Op::PersistFile);
        if (!fileName) return E_POINTER;
        QO_SIM_FAULT_POINT("IPersistFile::Load");
        if (m_doc) return E_UNEXPECTED;  // one application object serves one case
        std::string path = FromOleString(fileName, static_cast<size_t>(lstrlenW(fileName)));
        LoadResult loaded = LoadCaseFile(path);
        if (!loaded.doc) {
            std::fprintf(stderr, "Ostrel Plus: %s\n", loaded.error.c_str());
            live::SetLastLoadError(loaded.error);
            return loaded.fileMissing ? STG_E_FILENOTFOUND : OSTREL_E_BADCASE;
        }
        m_file = path;
        Attach(std::move(loaded.doc));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR, BOOL) override {
        CallScope scope(Op::PersistFile);
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override {
        CallScope scope(Op::PersistFile);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName) override {
        CallScope scope(Op::PersistFile);
        if (!fileName) return E_POINTER;
        *fileName = nullptr;
        if (m_file.empty()) return E_FAIL;
        int n = MultiByteToWideChar(CP_UTF8, 0, m_file.c_str(), -1, nullptr, 0);
        if (n <= 0) return E_FAIL;
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(static_cast<SIZE_T>(n) * sizeof(OLECHAR)));
        if (!copy) return E_OUTOFMEMORY;
        MultiByteToWideChar(CP_UTF8, 0, m_file.c_str(), -1, copy, n);
        *fileName = copy;
        return S_OK;
    }

private:
    void Attach(std::shared_ptr<CaseDocument> doc) {
        m_doc = std::move(doc);
        m_doc->visible = m_visible;
        live::CaseOpened(m_doc);
    }

    std::shared_ptr<CaseDocument> m_doc;
    std::string m_file;
    int32_t m_visible = 0;
};

#undef QO_SIM_FAULT_POINT

}  // namespace

IUnknown* CreateApplication() { return static_cast<IHapp*>(new (std::nothrow) AppObject()); }

IUnknown* CreateApplicationFor(std::shared_ptr<CaseDocument> doc) {
    return static_cast<IHapp*>(new (std::nothrow) AppObject(std::move(doc)));
}

}  // namespace ostrelsim

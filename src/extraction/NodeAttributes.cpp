#include "extraction/NodeAttributes.h"

#include "simulator/AutomationText.h"
#include "simulator/OstrelAutomation.h"

AttributeRead ReadFullNameAttribute(HNode* node, std::string* text) {
    if (!node) return AttributeRead::Failed;
    ScopedVariant empty, value;
    const HRESULT hr = node->get_AttributeValue(kAttrFullName, empty.v, &value.v);
    if (FAILED(hr)) return AttributeRead::Failed;
    if (value.v.vt != VT_BSTR) return AttributeRead::Other;
    if (text) *text = BstrToString(value.v.bstrVal);
    return AttributeRead::Text;
}

int32_t ReadUnitIndex(HNode* node) {
    if (!node) return -1;
    ScopedVariant empty, value;
    const HRESULT hr = node->get_AttributeValue(kAttrUnitIndex, empty.v, &value.v);
    if (FAILED(hr) || value.v.vt != VT_I4) return -1;
    return static_cast<int32_t>(value.v.lVal);
}

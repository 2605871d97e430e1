#include "extraction/NodeAttributes.h"

#include "simulator/AutomationText.h"
#include "simulator/NodeTree.h"
#include "simulator/OstrelAutomation.h"

AttributeRead ReadFullNameAttribute(const NodeTree& tree, HNode* node, std::string* text) {
    bool isText = false;
    std::string read;
    if (!tree.FullNameAttribute(node, &isText, &read)) return AttributeRead::Failed;
    if (!isText) return AttributeRead::Other;
    if (text) *text = std::move(read);
    return AttributeRead::Text;
}

int32_t ReadUnitIndex(const NodeTree& tree, HNode* node) {
    if (!node) return -1;
    ScopedVariant value;
    if (!tree.NodeAttribute(node, kAttrUnitIndex, &value.v) || value.v.vt != VT_I4) return -1;
    return static_cast<int32_t>(value.v.lVal);
}

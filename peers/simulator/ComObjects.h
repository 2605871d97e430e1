// The stand-in's automation objects: the application object (IHapp, HappExport, IPersistFile),
// node objects (HNode) and child collections (HNodeCollection). Each node object is a fresh
// reference-counted view of one node of a case; the case lives while any view of it does.
#pragma once

#include <memory>

#include "peers/simulator/CaseModel.h"
#include "peers/simulator/OstrelPlusInterfaces.h"

namespace ostrelsim {

// An application object already holding a case (what the builder hands out). One reference,
// owned by the caller.
IUnknown* CreateApplicationFor(std::shared_ptr<CaseDocument> doc);

// Conversions at the automation boundary (UTF-8 inside, UTF-16 BSTRs outside).
std::string FromOleString(const OLECHAR* s, size_t length);
std::string FromBstr(BSTR s);
BSTR ToBstr(const std::string& s);

}  // namespace ostrelsim

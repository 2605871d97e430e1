// The problem-definition file (OPPDF) that the property routines read, written from a case's
// property section.
#pragma once

#include <string>

#include "peers/simulator/CaseModel.h"

namespace ostrelsim {

std::string OppdfText(const CaseDocument& doc);

// Writes "<base>.OPPDF" (base as the client gives it, either separator). On failure returns
// false with error saying why; no partial file is left behind.
bool WriteOppdf(const CaseDocument& doc, const std::string& base, std::string& error);

}  // namespace ostrelsim

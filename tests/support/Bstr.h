// Automation strings in tests: one owned by the test, and the characters of any BSTR.
#pragma once

#include <string>

#include "platform/Platform.h"

// A BSTR made from UTF-16 text and freed at the end of its scope.
class OwnedBstr {
public:
    explicit OwnedBstr(const std::u16string& text);
    ~OwnedBstr();
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
    BSTR Get() const { return m_value; }

private:
    BSTR m_value;
};

// All characters of a BSTR, by its length; a null BSTR is the empty string.
std::u16string BstrText(BSTR text);

// 8-bit strings (system code page) to and from the automation strings of simulator calls.
#pragma once

#include <string>

#include "platform/Platform.h"

// A BSTR made from an 8-bit string and freed when it goes out of scope.
class ScopedBstr {
public:
    explicit ScopedBstr(const std::string& text);
    ~ScopedBstr();
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;

    BSTR Get() const { return m_bstr; }
    // Hands the string over (for a VARIANT that will be cleared by VariantClear).
    BSTR Detach();

private:
    BSTR m_bstr;
};

// A VARIANT cleared, with whatever it holds, when it goes out of scope.
struct ScopedVariant {
    VARIANT v;
    ScopedVariant() { VariantInit(&v); }
    ~ScopedVariant() { VariantClear(&v); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
};

// A new BSTR holding the text; the caller frees it with SysFreeString.
BSTR MakeBstr(const std::string& text);
// The text of a BSTR; a null BSTR is the empty string.
std::string BstrToString(BSTR text);
// UTF-16 text of an 8-bit string, with its terminating zero.
std::basic_string<WCHAR> ToWide(const std::string& text);

// Declarations of the Windows SDK that mingw-w64's headers give in an older form, put in front of
// every source of the Windows build of the stand-in client.
#pragma once

#include "platform/Platform.h"

// The SDK takes the source of VariantCopyInd as const; mingw-w64's header does not.
inline HRESULT VariantCopyInd(VARIANT* destination, const VARIANTARG* source) {
    return ::VariantCopyInd(destination, const_cast<VARIANTARG*>(source));
}

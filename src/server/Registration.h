// What registration writes: the registry script of the module (resource REGISTRY 102) and the
// record of the type library.
#pragma once

#include <string>

#include "platform/Platform.h"

// The text of QueryOstrel.rgs as the module carries it.
std::string RegistryScriptText();

// Registers the type library of the module at modulePath, the module's folder as its help folder.
HRESULT RegisterTypeLibrary(const std::string& modulePath);

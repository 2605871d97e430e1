// A drive root of its own: drive paths ("C:\x", "\x") land in a temporary folder for the life of
// the object, then the old root returns.
#pragma once

#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

class ScopedDriveRoot {
public:
    ScopedDriveRoot();
    const std::string& Path() const { return m_dir.Path(); }
    std::string operator/(const std::string& relative) const { return m_dir / relative; }

private:
    TempDir m_dir;
    ScopedEnv m_env;
};

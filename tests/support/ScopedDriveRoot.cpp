#include "tests/support/ScopedDriveRoot.h"

#include "platform/LinuxHooks.h"

ScopedDriveRoot::ScopedDriveRoot() : m_env(kDriveRootVariable, m_dir.Path()) {}

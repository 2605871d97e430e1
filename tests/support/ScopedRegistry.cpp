#include "tests/support/ScopedRegistry.h"

#include <gtest/gtest.h>

#include "platform/LinuxHooks.h"

ScopedRegistry::ScopedRegistry() : m_file(m_dir / "registry.json"), m_env(kRegistryVariable, m_file) {}

void ScopedRegistry::SetString(HKEY root, const std::string& key, const std::string& name, const std::string& value)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS)
        << key;
    EXPECT_EQ(RegSetValueExA(h, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

std::string ScopedRegistry::GetString(HKEY root, const std::string& key, const std::string& name, bool* found)
{
    if (found) *found = false;
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
    DWORD size = 0, type = 0;
    std::string value;
    LONG e = RegQueryValueExA(h, name.empty() ? nullptr : name.c_str(), nullptr, &type, nullptr, &size);
    if (e == ERROR_SUCCESS) {
        value.resize(size);
        e = RegQueryValueExA(h, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                             reinterpret_cast<LPBYTE>(value.data()), &size);
    }
    RegCloseKey(h);
    if (e != ERROR_SUCCESS) return {};
    if (found) *found = true;
    if (const size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
    return value;
}

bool ScopedRegistry::KeyExists(HKEY root, const std::string& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

ScopedUserFolder::ScopedUserFolder()
{
    ScopedRegistry::SetString(HKEY_CURRENT_USER, "SOFTWARE\\OstrelTech\\Ostrel Pinch\\11.1", "OPINCHUSR", m_dir.Path());
}

// What the server tests share: a scoped temporary registry, user folder and drive root, and the
// message boxes shown while a test runs.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/LinuxHooks.h"
#include "platform/Platform.h"

namespace servertest {

struct ShownBox {
    std::string caption;
    std::string text;
    UINT type;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh folder with an empty registry file and a drive root inside it, made current through
// QO_REGISTRY and QO_DRIVE_ROOT for the scope; message boxes are recorded instead of printed.
class ScopedWorld {
public:
    ScopedWorld() {
        static std::atomic<int> counter{0};
        m_folder = std::filesystem::temp_directory_path() /
                   ("qo-server-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(DriveRoot());
        Remember("QO_REGISTRY", (m_folder / "registry.json").string());
        Remember("QO_DRIVE_ROOT", DriveRoot().string());
        m_previousHandler = SetMessageBoxHandler([this](const std::string& caption, const std::string& text, UINT type) {
            boxes.push_back({caption, text, type});
            return IDOK;
        });
    }
    ~ScopedWorld() {
        SetMessageBoxHandler(m_previousHandler);
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had) ::setenv(it->name.c_str(), it->value.c_str(), 1);
            else ::unsetenv(it->name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ScopedWorld(const ScopedWorld&) = delete;
    ScopedWorld& operator=(const ScopedWorld&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }
    std::filesystem::path DriveRoot() const { return m_folder / "drive"; }

    // Sets HKCU "SOFTWARE\OstrelTech\Ostrel Pinch\11.1" value "OPINCHUSR".
    void SetUserFolder(const std::string& folder) const {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\OstrelTech\\Ostrel Pinch\\11.1", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueExA(key, "OPINCHUSR", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1));
        RegCloseKey(key);
    }

    std::vector<ShownBox> boxes;

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    void Remember(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old != nullptr, old ? old : ""});
        ::setenv(name, value.c_str(), 1);
    }

    std::filesystem::path m_folder;
    std::vector<Saved> m_saved;
    MessageBoxHandler m_previousHandler;
};

// Registry reads for the checks.
inline bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The text of a value ("" names the default value); "<missing>" when it cannot be read.
inline std::string ValueText(HKEY root, const std::string& path, const std::string& name = "") {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    char buffer[1024] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = REG_NONE;
    const LSTATUS status = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return "<missing>";
    return std::string(buffer);
}

// A BSTR owned by the test.
class Bstr {
public:
    explicit Bstr(const std::u16string& text) : m_value(SysAllocString(text.c_str())) {}
    ~Bstr() { SysFreeString(m_value); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return m_value; }

private:
    BSTR m_value;
};

inline std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

}  // namespace servertest

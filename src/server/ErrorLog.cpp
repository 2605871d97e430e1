#include "server/ErrorLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Platform.h"

namespace {

constexpr const char* kUserKey = "SOFTWARE\\OstrelTech\\Ostrel Pinch\\11.1";
constexpr const char* kUserValue = "OPINCHUSR";
// The value is read into a buffer of this size; a longer one counts as unreadable.
constexpr DWORD kUserFolderBuffer = 261;

constexpr const char* kErrorPrefix = "ERROR    : ";
constexpr const char* kWarningPrefix = "WARNING  : ";

// Whether the log has been started afresh in this run (false at module load).
bool g_logStarted = false;

std::string FormatMessageText(const char* format, va_list args) {
    va_list counting;
    va_copy(counting, args);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length <= 0) return {};
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<size_t>(length));
}

// Writes the line to the file opened from empty (truncate) or for appending; false when the file
// cannot be opened.
bool WriteLogLine(const std::string& path, bool truncate, const std::string& line) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (!truncate) SetFilePointer(file, 0, nullptr, FILE_END);
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) break;
        data += written;
        left -= written;
    }
    CloseHandle(file);
    return true;
}

}  // namespace

std::string UserFolder() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char buffer[kUserFolderBuffer] = {};
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    const LSTATUS status =
        RegQueryValueExA(key, kUserValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    if (size > sizeof buffer) size = sizeof buffer;
    return std::string(buffer, strnlen(buffer, size));
}

void LogMessage(const void* /*owner*/, int level, const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::string line = level != 0 ? kErrorPrefix : kWarningPrefix;
    line += FormatMessageText(format, args);
    va_end(args);
    line += '\n';

    const std::string path = UserFolder() + "\\LMERROR.LOG";
    // A message that cannot be written is dropped without notice; the log then counts as started
    // only once a first message has really replaced the old file.
    if (WriteLogLine(path, !g_logStarted, line)) g_logStarted = true;
}

void ResetLogStarted() { g_logStarted = false; }

bool IsLogStarted() { return g_logStarted; }

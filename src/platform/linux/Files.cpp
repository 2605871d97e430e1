// Files and folders with Windows path rules: '\' is a separator, a component that does not exist
// under its exact name is matched without regard to case, and drive paths live below a root folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/LinuxHooks.h"
#include "platform/linux/Internal.h"
#include "platform/linux/System.h"

using namespace queryostrel::platform;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name without regard to case (the first in sorted order
// when several do), or the empty string.
std::string MatchEntry(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir))
        if (EqualNoCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
    ::closedir(dir);
    if (matches.empty()) return {};
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string DriveRoot() {
    std::string root = ReadEnvironment(kDriveRootVariable).value_or("");
    if (root.empty()) root = ReadEnvironment("HOME").value_or("");
    if (root.empty()) root = "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

namespace {

// A Windows path taken apart: where matching starts ("" for the current folder, "/" or the drive
// root) and its components, with "." dropped and ".." resolved by name, as Windows does.
struct PathParts {
    std::string base;
    std::vector<std::string> parts;
};

PathParts SplitPath(const std::string& input) {
    PathParts out;
    std::string rest = input;
    std::string& base = out.base;
    // "\\?\C:\x" is "C:\x".
    if (rest.rfind("\\\\?\\", 0) == 0) rest.erase(0, 4);
    const bool drive = rest.size() >= 2 && rest[1] == ':' &&
                       ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
    if (drive) {
        rest.erase(0, 2);
        base = DriveRoot();
    } else if (!rest.empty() && rest[0] == '\\') {
        base = DriveRoot();  // "\x" and "\\server\share\x": below the root of the drive
    } else if (!rest.empty() && rest[0] == '/') {
        base = "/";
    }

    std::vector<std::string>& parts = out.parts;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        std::string part = rest.substr(start, end - start);
        // Dots are resolved by name, as Windows does; ".." never climbs above the root.
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (base.empty())
                parts.push_back(std::move(part));
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return out;
}

// The components joined under the base exactly as written, without asking the file system.
std::string JoinLiterally(const PathParts& split) {
    std::string exact = split.base;
    for (const auto& part : split.parts) {
        if (!exact.empty() && exact.back() != '/') exact += '/';
        exact += part;
    }
    return exact;
}

}  // namespace

std::string NativePath(const std::string& input) {
    const PathParts split = SplitPath(input);
    const std::string& base = split.base;
    const std::vector<std::string>& parts = split.parts;

    // The path grows in place, so a path of many components costs time in proportion to its
    // length; the file system is asked only while every folder so far exists. A path that exists
    // exactly as written is that path: one question instead of one per component.
    std::string path = base;
    bool matching = true;
    {
        const std::string exact = JoinLiterally(split);
        if (!exact.empty() && exact.size() < PATH_MAX && Exists(exact)) return exact;
    }
    for (const auto& part : parts) {
        const size_t folderEnd = path.size();
        if (!path.empty() && path.back() != '/') path += '/';
        path += part;
        if (!matching || part == "..") continue;
        if (path.size() >= PATH_MAX) {
            matching = false;  // no file has a longer name
        } else if (!Exists(path)) {
            const std::string found = MatchEntry(path.substr(0, folderEnd), part);
            if (found.empty()) {
                matching = false;  // nothing below can exist either
            } else {
                path.resize(path.size() - part.size());
                path += found;
            }
        }
    }
    if (path.empty()) path = ".";
    return path;
}

namespace {

void SetErrno() { SetLastError(ErrorFromErrno(errno)); }

// The Win32 error for a path that is missing: the file, or a folder on its way.
void SetMissing(const std::string& native) {
    const size_t slash = native.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        struct stat st;
        if (::stat(native.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
}

bool StatPath(LPCSTR name, struct stat& st, std::string& native) {
    if (!name || !*name) {
        SetLastError(name ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return false;
    }
    native = NativePath(name);
    if (::stat(native.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            SetMissing(native);
        else
            SetErrno();
        return false;
    }
    return true;
}

DWORD AttributesOf(const struct stat& st, const std::string& native) {
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return ::access(native.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// 100-nanosecond intervals since 1601-01-01, as FILETIME counts.
FILETIME FileTimeOf(const timespec& t) {
    constexpr unsigned long long kEpochDifference = 116444736000000000ull;
    const unsigned long long ticks = kEpochDifference +
                                     static_cast<unsigned long long>(t.tv_sec) * 10000000ull +
                                     static_cast<unsigned long long>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::string Title(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CurrentFolder() {
    std::string buffer(256, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// "a/./b/../c" -> "a/c" for an absolute path.
std::string Normalise(const std::string& absolute) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        const std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR lpFileName) {
    struct stat st;
    std::string native;
    if (!StatPath(lpFileName, st, native)) return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(st, native);
}

BOOL GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
    if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    std::string native;
    if (!StatPath(lpFileName, st, native)) return FALSE;
    auto* info = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
    info->dwFileAttributes = AttributesOf(st, native);
    info->ftCreationTime = FileTimeOf(st.st_ctim);
    info->ftLastAccessTime = FileTimeOf(st.st_atim);
    info->ftLastWriteTime = FileTimeOf(st.st_mtim);
    const unsigned long long size = S_ISDIR(st.st_mode) ? 0 : static_cast<unsigned long long>(st.st_size);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    struct stat st;
    std::string native;
    if (!StatPath(lpFileName, st, native)) return FALSE;
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(native.c_str()) != 0) return SetErrno(), FALSE;
    return TRUE;
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    struct stat from;
    std::string source;
    if (!StatPath(lpExistingFileName, from, source)) return FALSE;
    if (!lpNewFileName || !*lpNewFileName) {
        SetLastError(lpNewFileName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (S_ISDIR(from.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::string target = NativePath(lpNewFileName);
    struct stat to;
    if (::stat(target.c_str(), &to) == 0) {
        if (bFailIfExists) return SetLastError(ERROR_FILE_EXISTS), FALSE;
        if (S_ISDIR(to.st_mode)) return SetLastError(ERROR_ACCESS_DENIED), FALSE;
        // Copying a file onto itself would empty it.
        if (to.st_dev == from.st_dev && to.st_ino == from.st_ino)
            return SetLastError(ERROR_SHARING_VIOLATION), FALSE;
    }
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return SetErrno(), FALSE;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (bFailIfExists ? O_EXCL : 0);
    const int out = ::open(target.c_str(), flags, from.st_mode & 0777);
    if (out < 0) {
        if (errno == ENOENT)
            SetMissing(target);
        else if (errno == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else
            SetErrno();
        ::close(in);
        return FALSE;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n && ok;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
        if (!ok) break;
    }
    const int err = errno;
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(target.c_str());  // no half-written copy is left behind
        SetLastError(ErrorFromErrno(err ? err : EIO));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    struct stat st;
    std::string source;
    if (!StatPath(lpExistingFileName, st, source)) return FALSE;
    if (!lpNewFileName || !*lpNewFileName) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    const std::string target = NativePath(lpNewFileName);
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0 &&
        !(existing.st_dev == st.st_dev && existing.st_ino == st.st_ino))
        return SetLastError(ERROR_ALREADY_EXISTS), FALSE;
    if (::rename(source.c_str(), target.c_str()) != 0) return SetErrno(), FALSE;
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    if (!lpPathName || !*lpPathName) return SetLastError(ERROR_PATH_NOT_FOUND), FALSE;
    const std::string native = NativePath(lpPathName);
    if (::mkdir(native.c_str(), 0777) != 0) {
        if (errno == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            SetErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
    struct stat st;
    std::string native;
    if (!StatPath(lpPathName, st, native)) return FALSE;
    if (!S_ISDIR(st.st_mode)) return SetLastError(ERROR_DIRECTORY), FALSE;
    if (::rmdir(native.c_str()) != 0) return SetErrno(), FALSE;
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    const std::string folder = CurrentFolder();
    if (folder.empty()) return SetErrno(), 0;
    return CopyOut(folder, lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
    struct stat st;
    std::string native;
    if (!StatPath(lpPathName, st, native)) return FALSE;
    if (!S_ISDIR(st.st_mode)) return SetLastError(ERROR_DIRECTORY), FALSE;
    if (::chdir(native.c_str()) != 0) return SetErrno(), FALSE;
    return TRUE;
}

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
    if (!lpFileName || !*lpFileName) return SetLastError(ERROR_INVALID_NAME), 0;
    std::string native = NativePath(lpFileName);
    if (native[0] != '/') native = CurrentFolder() + "/" + native;
    std::string full = Normalise(native);
    const char last = lpFileName[std::strlen(lpFileName) - 1];
    if (IsSeparator(last) && full != "/") full += "/";
    const DWORD result = CopyOut(full, lpBuffer, nBufferLength);
    if (lpFilePart) {
        *lpFilePart = nullptr;
        if (result < nBufferLength && full.back() != '/') *lpFilePart = lpBuffer + full.find_last_of('/') + 1;
    }
    return result;
}

DWORD GetShortPathNameA(LPCSTR lpszLongPath, LPSTR lpszShortPath, DWORD cchBuffer) {
    // Linux has no short names: the short name is the path itself, for a path that exists.
    struct stat st;
    std::string native;
    if (!StatPath(lpszLongPath, st, native)) return 0;
    const std::string path = lpszLongPath;  // copied first: the two buffers may be one
    if (!lpszShortPath || cchBuffer < path.size() + 1) return static_cast<DWORD>(path.size() + 1);
    std::memmove(lpszShortPath, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    std::string folder = ReadEnvironment("TMPDIR").value_or("");
    if (folder.empty()) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    return CopyOut(folder, lpBuffer, nBufferLength);
}

short GetFileTitleA(LPCSTR lpszFile, LPSTR Buf, WORD cchSize) {
    if (!lpszFile) return -1;
    const std::string title = Title(lpszFile);
    if (title.empty() || title.find_first_of("*?\"<>|") != std::string::npos) return -1;
    if (title.size() + 1 > 0x7FFF) return -1;
    if (!Buf || cchSize < title.size() + 1) return static_cast<short>(title.size() + 1);
    std::memcpy(Buf, title.c_str(), title.size() + 1);
    return 0;
}

// ---- file handles -------------------------------------------------------------------------------------

namespace {

struct FileHandle {
    int fd;
};

std::mutex& HandleLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_set<FileHandle*>& Handles() {
    static auto* handles = new std::unordered_set<FileHandle*>;
    return *handles;
}

int DescriptorOf(HANDLE h) {
    std::lock_guard<std::mutex> guard(HandleLock());
    auto* handle = static_cast<FileHandle*>(h);
    if (!Handles().count(handle)) return -1;
    return handle->fd;
}

// The Win32 error of an open that failed (errno as open left it).
HANDLE FailedOpen(const std::string& native) {
    if (errno == ENOENT)
        SetMissing(native);
    else if (errno == EEXIST)
        SetLastError(ERROR_FILE_EXISTS);
    else
        SetErrno();
    return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (!lpFileName || !*lpFileName) {
        SetLastError(lpFileName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool read = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    const bool write = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    const bool appendOnly = (dwDesiredAccess & FILE_APPEND_DATA) &&
                            !(dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    int flags = O_CLOEXEC |
                (read && write ? O_RDWR
                 : write       ? O_WRONLY
                               : O_RDONLY) |
                (appendOnly ? O_APPEND : 0);
    switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        if (!write) return SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
        flags |= O_TRUNC;
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // A file that exists under its name as written is opened straight away, without asking first
    // whether it exists and what it is: one system call instead of three, which is what an append
    // to a log costs. Anything else (a missing file, a name to match without regard to case, a
    // folder, a refusal) takes the full path below, which answers as before.
    int fd = -1;
    bool existed = false;
    if (dwCreationDisposition != CREATE_NEW) {
        const std::string literal = JoinLiterally(SplitPath(lpFileName));
        if (!literal.empty() && literal.size() < PATH_MAX) {
            fd = ::open(literal.c_str(), flags & ~(O_CREAT | O_EXCL), 0666);
            struct stat st;
            // A folder opens for reading; it is refused below as every folder is.
            if (fd >= 0 && !write && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
                ::close(fd);
                fd = -1;
            }
            existed = fd >= 0;
        }
    }
    if (fd < 0) {
        const std::string native = NativePath(lpFileName);
        struct stat st;
        existed = ::stat(native.c_str(), &st) == 0;
        if (existed && S_ISDIR(st.st_mode)) return SetLastError(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
        fd = ::open(native.c_str(), flags, 0666);
        if (fd < 0) return FailedOpen(native);
    }
    auto* handle = new FileHandle{fd};
    {
        std::lock_guard<std::mutex> guard(HandleLock());
        Handles().insert(handle);
    }
    // As on Windows, opening what exists under CREATE_ALWAYS or OPEN_ALWAYS says so.
    const bool says =
        existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(says ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    const int fd = DescriptorOf(hFile);
    if (fd < 0) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead))
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        const ssize_t n = ::read(fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SetErrno(), FALSE;
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    const int fd = DescriptorOf(hFile);
    if (fd < 0) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite))
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        const ssize_t n =
            ::write(fd, static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return SetErrno(), FALSE;
        done += static_cast<DWORD>(n);
        if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    const int fd = DescriptorOf(hFile);
    if (fd < 0) return SetLastError(ERROR_INVALID_HANDLE), INVALID_SET_FILE_POINTER;
    const int whence = dwMoveMethod == FILE_BEGIN     ? SEEK_SET
                       : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
                       : dwMoveMethod == FILE_END     ? SEEK_END
                                                      : -1;
    if (whence < 0) return SetLastError(ERROR_INVALID_PARAMETER), INVALID_SET_FILE_POINTER;
    long long distance = lDistanceToMove;
    if (lpDistanceToMoveHigh)
        distance = static_cast<long long>(
            (static_cast<unsigned long long>(static_cast<ULONG>(*lpDistanceToMoveHigh)) << 32) |
            static_cast<ULONG>(lDistanceToMove));
    const off_t at = ::lseek(fd, static_cast<off_t>(distance), whence);
    if (at < 0)
        return SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno)),
               INVALID_SET_FILE_POINTER;
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<unsigned long long>(at) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(at);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    const int fd = DescriptorOf(hFile);
    if (fd < 0) return SetLastError(ERROR_INVALID_HANDLE), INVALID_FILE_SIZE;
    struct stat st;
    if (::fstat(fd, &st) != 0) return SetErrno(), INVALID_FILE_SIZE;
    const unsigned long long size = static_cast<unsigned long long>(st.st_size);
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE hFile) {
    const int fd = DescriptorOf(hFile);
    if (fd < 0) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    if (::fsync(fd) != 0) return SetErrno(), FALSE;
    return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
    FileHandle* handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(HandleLock());
        auto it = Handles().find(static_cast<FileHandle*>(hObject));
        if (it == Handles().end()) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
        handle = *it;
        Handles().erase(it);
    }
    const int rc = ::close(handle->fd);
    delete handle;
    if (rc != 0) return SetErrno(), FALSE;
    return TRUE;
}

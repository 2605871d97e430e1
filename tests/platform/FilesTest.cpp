// Files and folders with Windows path rules, file handles, and the environment.
#include <gtest/gtest.h>

#include <string>

#include "platform/LinuxHooks.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

// A path of the test's folder written the Windows way: '\' after the leading '/' (which keeps it a
// Linux absolute path rather than one on the drive).
std::string Win(const std::string& path) {
    std::string out = path;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i] == '/') out[i] = '\\';
    return out;
}

std::string CurrentFolder() {
    char buffer[4096];
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    return std::string(buffer, n);
}

// Restores the current folder at the end of a test.
struct KeepCurrentFolder {
    std::string saved = CurrentFolder();
    ~KeepCurrentFolder() { SetCurrentDirectoryA(saved.c_str()); }
};

bool WriteText(const std::string& path, const std::string& text, DWORD disposition,
               DWORD access = GENERIC_WRITE) {
    HANDLE h = CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (disposition == OPEN_ALWAYS && access == GENERIC_WRITE) SetFilePointer(h, 0, nullptr, FILE_END);
    DWORD written = 0;
    const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == text.size();
}

}  // namespace

TEST(PlatformFiles, NamesMatchWithoutRegardToCase) {
    TempDir dir;
    dir.Write("Sub Dir/calvcore.dll", "x");
    dir.Write("case.oppdf", "y");
    dir.Write("Exact.txt", "upper");
    dir.Write("exact.txt", "lower");
    struct Case {
        std::string path;  // below the folder, Windows style
        DWORD attributes;
    } cases[] = {
        {"\\SUB DIR\\CalvCore.DLL", FILE_ATTRIBUTE_NORMAL},
        {"/sub dir", FILE_ATTRIBUTE_DIRECTORY},
        {"\\case.OPPDF", FILE_ATTRIBUTE_NORMAL},
        {"\\sub dir\\.\\..\\CASE.oppdf", FILE_ATTRIBUTE_NORMAL},
    };
    for (const auto& c : cases) {
        const std::string path = Win(dir.Path()) + c.path;
        EXPECT_EQ(GetFileAttributesA(path.c_str()), c.attributes) << path;
    }
    // The exact name wins over another spelling.
    EXPECT_EQ(ReadFileText(NativePath(Win(dir / "exact.txt"))), "lower");
    EXPECT_EQ(ReadFileText(NativePath(Win(dir / "Exact.txt"))), "upper");
    EXPECT_EQ(NativePath(Win(dir / "SUB DIR/new file.txt")), dir / "Sub Dir/new file.txt");

    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA((dir / "nothing.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA((dir / "no folder/nothing.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA(""), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST(PlatformFiles, DrivePathsLiveBelowTheDriveRoot) {
    TempDir root;
    ScopedEnv env(kDriveRootVariable, root.Path());
    EXPECT_EQ(DriveRoot(), root.Path());
    struct Case {
        const char* path;
        std::string native;
    } cases[] = {
        {"\\LMERROR.LOG", root / "LMERROR.LOG"},
        {"C:\\Users\\me\\case.bkp", root / "Users/me/case.bkp"},
        {"d:/a/../b.txt", root / "b.txt"},
        {"\\..\\..\\escape.txt", root / "escape.txt"},  // never above the root
        {"\\\\?\\C:\\long\\x", root / "long/x"},
        {"/tmp/posix", "/tmp/posix"},  // a Linux path stays one
        {"relative\\file", "relative/file"},
    };
    for (const auto& c : cases) EXPECT_EQ(NativePath(c.path), c.native) << c.path;

    ASSERT_TRUE(WriteText("\\LMERROR.LOG", "WARNING  : x\n", CREATE_ALWAYS));
    EXPECT_EQ(ReadFileText(root / "LMERROR.LOG"), "WARNING  : x\n");
    EXPECT_EQ(GetFileAttributesA("c:\\lmerror.log"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));

    ScopedEnv noRoot(kDriveRootVariable, std::nullopt);
    ScopedEnv home("HOME", root / "home");
    EXPECT_EQ(DriveRoot(), root / "home");
}

TEST(PlatformFiles, LongPathsKeepEveryComponent) {
    TempDir dir;
    dir.Write("Deep/x.txt", "x");
    // A path far longer than any file name: the existing part is matched, the rest kept as given.
    std::string tail;
    for (int i = 0; i < 100000; ++i) tail += "\\c" + std::to_string(i % 10);
    const std::string native = NativePath(Win(dir / "DEEP") + tail + "\\..\\end");
    std::string expected = dir / "Deep";
    for (int i = 0; i < 99999; ++i) expected += "/c" + std::to_string(i % 10);
    EXPECT_EQ(native, expected + "/end");
}

TEST(PlatformFiles, CopyAndDelete) {
    TempDir dir;
    const std::string from = dir.Write("Problem.for", "contents");
    const std::string to = dir / "copy.for";
    ASSERT_TRUE(CopyFileA(Win(dir / "PROBLEM.FOR").c_str(), to.c_str(), TRUE));
    EXPECT_EQ(ReadFileText(to), "contents");

    dir.Write("copy.for", "older");
    EXPECT_FALSE(CopyFileA(from.c_str(), to.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadFileText(to), "older");
    ASSERT_TRUE(CopyFileA(from.c_str(), (dir / "COPY.FOR").c_str(), FALSE));  // replaces copy.for itself
    EXPECT_EQ(ReadFileText(to), "contents");
    EXPECT_FALSE(FileExists(dir / "COPY.FOR"));

    // A file copied onto itself is refused rather than emptied.
    EXPECT_FALSE(CopyFileA(from.c_str(), (dir / "problem.for").c_str(), FALSE));
    EXPECT_EQ(ReadFileText(from), "contents");
    EXPECT_FALSE(CopyFileA((dir / "missing").c_str(), to.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(DeleteFileA(Win(dir / "Copy.For").c_str()));
    EXPECT_FALSE(FileExists(to));
    EXPECT_FALSE(DeleteFileA(to.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileA(dir.Path().c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    EXPECT_TRUE(CreateDirectoryA(Win(dir / "made").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA((dir / "made").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryA((dir / "no/such").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(PlatformFiles, HandlesCreateTruncateAppendAndRead) {
    TempDir dir;
    const std::string log = dir / "LMERROR.LOG";
    ASSERT_TRUE(WriteText(log, "first\n", CREATE_ALWAYS));
    ASSERT_TRUE(WriteText(log, "second\n", OPEN_ALWAYS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(WriteText(log, "third\n", OPEN_ALWAYS, FILE_APPEND_DATA));
    EXPECT_EQ(ReadFileText(log), "first\nsecond\nthird\n");
    ASSERT_TRUE(WriteText(log, "new\n", CREATE_ALWAYS));
    EXPECT_EQ(ReadFileText(log), "new\n");

    HANDLE h = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD high = 1;
    EXPECT_EQ(GetFileSize(h, &high), 4u);
    EXPECT_EQ(high, 0u);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "new\n");
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReadFile(h, buffer, 1, &read, nullptr));

    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExA(log.c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, 4u);
    EXPECT_EQ(CreateFileA(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(CreateFileA((dir / "none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateFileA(dir.Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

// A name that exists as written and one found without regard to case open the same file and say
// the same; a folder is refused for reading and for writing alike.
TEST(PlatformFiles, OpeningAnswersAlikeHoweverTheNameIsFound) {
    TempDir dir;
    dir.Write("Logs/LMERROR.LOG", "old\n");
    dir.MakeDir("Logs/Folder");
    const struct {
        std::string path;
        DWORD access, disposition;
        bool opens;
        DWORD error;
        std::string after;  // the file's text after "x\n" was written through the handle
    } cases[] = {
        {"Logs/LMERROR.LOG", FILE_APPEND_DATA, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old\nx\n"},
        {"LOGS\\lmerror.log", FILE_APPEND_DATA, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old\nx\n"},
        {"Logs/LMERROR.LOG", GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, "x\n"},
        {"logs/Lmerror.Log", GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, "x\n"},
        {"Logs/LMERROR.LOG", GENERIC_WRITE, OPEN_EXISTING, true, ERROR_SUCCESS, "x\nd\n"},
        {"Logs/LMERROR.LOG", GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, ""},
        {"Logs/Folder", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, ""},
        {"Logs/Folder", FILE_APPEND_DATA, OPEN_ALWAYS, false, ERROR_ACCESS_DENIED, ""},
        {"LOGS/FOLDER", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_ACCESS_DENIED, ""},
        {"Logs/none/LMERROR.LOG", FILE_APPEND_DATA, OPEN_ALWAYS, false, ERROR_PATH_NOT_FOUND, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WriteText(dir / "Logs/LMERROR.LOG", "old\n", CREATE_ALWAYS);
        HANDLE h = CreateFileA((dir / c.path).c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        ASSERT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (!c.opens) continue;
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, "x\n", 2, &written, nullptr));
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(ReadFileText(dir / "Logs/LMERROR.LOG"), c.after);
    }
}

TEST(PlatformFiles, CurrentFolderAndFullPaths) {
    KeepCurrentFolder keep;
    TempDir dir;
    dir.MakeDir("Engine/Xeq");
    char small[2];
    EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), keep.saved.size() + 1);  // the size needed

    ASSERT_TRUE(SetCurrentDirectoryA(Win(dir / "ENGINE\\xeq").c_str()));
    EXPECT_EQ(CurrentFolder(), dir / "Engine/Xeq");
    EXPECT_FALSE(SetCurrentDirectoryA((dir / "missing").c_str()));

    char full[4096];
    LPSTR title = nullptr;
    const DWORD n = GetFullPathNameA("sub\\..\\case.bkp", sizeof full, full, &title);
    EXPECT_EQ(std::string(full, n), dir / "Engine/Xeq/case.bkp");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string(title), "case.bkp");
    EXPECT_EQ(GetFullPathNameA("x", 2, full, nullptr), (dir / "Engine/Xeq/x").size() + 1);
}

TEST(PlatformFiles, ShortNamesAndFileTitles) {
    TempDir dir;
    const std::string file = Win(dir.Write("Long Name.bkp", "x"));
    char buffer[4096];
    EXPECT_EQ(GetShortPathNameA(file.c_str(), buffer, sizeof buffer), file.size());
    EXPECT_EQ(std::string(buffer), file);
    EXPECT_EQ(GetShortPathNameA(file.c_str(), buffer, 4), file.size() + 1);
    std::string same = file;  // one buffer for both is allowed
    EXPECT_EQ(GetShortPathNameA(same.c_str(), same.data(), static_cast<DWORD>(same.size() + 1)), file.size());
    EXPECT_EQ(GetShortPathNameA((dir / "missing").c_str(), buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    struct Case {
        const char* path;
        short result;
        const char* title;
    } cases[] = {
        {"C:\\cases\\column.bkp", 0, "column.bkp"},
        {"/home/user/case.oppdf", 0, "case.oppdf"},
        {"mixed\\folder/last.txt", 0, "last.txt"},
        {"bare", 0, "bare"},
        {"ends\\", -1, ""},
        {"wild*.bkp", -1, ""},
    };
    for (const auto& c : cases) {
        char title[64] = {};
        EXPECT_EQ(GetFileTitleA(c.path, title, sizeof title), c.result) << c.path;
        EXPECT_EQ(std::string(title), c.title) << c.path;
    }
    char tiny[3];
    EXPECT_EQ(GetFileTitleA("C:\\x\\abcd.e", tiny, sizeof tiny), 7);
}

TEST(PlatformFiles, EnvironmentVariables) {
    ScopedEnv clean("QO_TEST_VARIABLE", std::nullopt);
    char buffer[64];
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableA("QO_TEST_VARIABLE", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    ASSERT_TRUE(SetEnvironmentVariableA("QO_TEST_VARIABLE", "/opt/ostrel/xeq:/usr/lib"));
    EXPECT_EQ(GetEnvironmentVariableA("qo_test_variable", buffer, sizeof buffer), 24u);  // any letter case
    EXPECT_EQ(std::string(buffer), "/opt/ostrel/xeq:/usr/lib");
    EXPECT_EQ(GetEnvironmentVariableA("QO_TEST_VARIABLE", buffer, 5), 25u);  // the size needed
    ASSERT_TRUE(SetEnvironmentVariableA("Qo_Test_Variable", "changed"));  // sets the same variable
    EXPECT_EQ(GetEnvironmentVariableA("QO_TEST_VARIABLE", buffer, sizeof buffer), 7u);
    ASSERT_TRUE(SetEnvironmentVariableA("QO_TEST_VARIABLE", ""));
    EXPECT_EQ(GetEnvironmentVariableA("QO_TEST_VARIABLE", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(SetEnvironmentVariableA("QO_TEST_VARIABLE", nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("QO_TEST_VARIABLE", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
}

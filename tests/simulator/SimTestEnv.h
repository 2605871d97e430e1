// What the simulator-access tests share: COM initialised, a registry of their own with a user
// folder (so the error log lands there and can be read back), a scratch folder, captured
// message boxes, and the stand-in simulator registered for its case files.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/MessageBoxCapture.h"
#include "tests/support/ScopedRegistry.h"
#include "tests/support/TempDir.h"

class SimTestEnv {
public:
    SimTestEnv();
    ~SimTestEnv();
    SimTestEnv(const SimTestEnv&) = delete;
    SimTestEnv& operator=(const SimTestEnv&) = delete;

    const std::string& Folder() const { return m_folder.Path(); }

    // The lines of LMERROR.LOG in the user folder (none when it does not exist).
    std::vector<std::string> LogLines() const;
    std::vector<std::string> Boxes() const { return m_boxes.Texts(); }
    const std::vector<CapturedBox>& BoxDetails() const { return m_boxes.Boxes(); }

    // Registry writes (name null: the key's default value); keys are made as needed.
    static void SetText(HKEY root, const std::string& key, const char* name, const std::string& value);
    static void SetDword(HKEY root, const std::string& key, const char* name, DWORD value);
    static void CreateKey(HKEY root, const std::string& key);
    // Registers the stand-in simulator module for its case files (in the current registry).
    static void RegisterStandIn();
    // The stand-in simulator module beside this test program.
    static std::string StandInPath();

private:
    HRESULT m_com;
    ScopedRegistry m_registry;
    ScopedUserFolder m_user;
    TempDir m_folder;
    ScopedMessageBoxCapture m_boxes;
};

// A file with the given bytes (folders on the way are made).
void WriteTestFile(const std::string& path, const std::string& bytes);

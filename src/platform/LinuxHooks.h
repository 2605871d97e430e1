// Linux only: the knobs of the platform layer that tests and the stand-in peers use. The platform
// is one shared library, so a hook set here is seen by every module of the process.
#pragma once

#if defined(_WIN32)
#error "platform/LinuxHooks.h is for the Linux build only"
#endif

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Platform.h"

// ---- message boxes ----
// Shows a message box: returns the button pressed (IDOK, IDYES ...). The default handler writes
// "caption: text" to stderr and answers the box's default button (IDOK for MB_OK); it never blocks.
using MessageBoxHandler = std::function<int(const std::string& caption, const std::string& text, UINT type)>;
// Installs a handler (an empty one brings the default back) and returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// ---- the registry file ----
// The file is named by the environment variable QO_REGISTRY; without it,
// $XDG_CONFIG_HOME/queryostrel/registry.json or ~/.config/queryostrel/registry.json.
inline constexpr const char* kRegistryVariable = "QO_REGISTRY";
// The file the registry functions use now.
std::string RegistryFilePath();

// ---- the thread's message queue ----
// Posts a message to the calling thread's queue whose DispatchMessageA runs the task.
void PostThreadTask(std::function<void()> task);
// The same for another thread of the process; FALSE when that thread has no queue.
BOOL PostThreadTask(DWORD threadId, std::function<void()> task);
// Messages waiting in the calling thread's queue.
size_t PendingThreadMessages();

// ---- paths ----
// Drive paths ("C:\x", "C:/x", "\x") are placed below this folder: the environment variable
// QO_DRIVE_ROOT, else the user's home folder, else /tmp. All drive letters share the one root.
// A path that starts with '/' is a Linux absolute path and stays one.
inline constexpr const char* kDriveRootVariable = "QO_DRIVE_ROOT";
std::string DriveRoot();
// The Linux path that the file functions use for a Windows-style path: separators turned into '/',
// drive paths placed below DriveRoot(), and every component that does not exist under its exact
// name matched without regard to case. Components that match nothing stay as given.
std::string NativePath(const std::string& path);

// ---- dynamic libraries ----
// The loader's message for the last LoadLibraryA/LoadLibraryExA of this thread that failed.
std::string LastLoaderError();

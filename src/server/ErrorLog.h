// The error log in the user's folder and the user folder itself.
#pragma once

#include <string>

// The client application's user folder from the registry, or the empty string.
std::string UserFolder();

// Writes one line "ERROR    : ..." (level != 0) or "WARNING  : ..." (level 0) to LMERROR.LOG in the
// user folder. The first message of a run truncates the file, later ones append. The format is
// always a constant; outside text only ever goes in as an argument.
void LogMessage(const void* owner, int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Process-wide: cleared by the destruction of a query object, so the next message starts a new log.
void ResetLogStarted();
bool IsLogStarted();

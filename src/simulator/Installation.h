// Finding what the client does not hand over: the property system's folder (from the registry)
// and whether a folder or file exists. Nothing is reported here; callers decide what a missing
// folder means.
#pragma once

#include <cstdint>
#include <string>

// The property system's calculation folder: the install root of the current (or else the highest
// installed) version + "\xeq", or the empty string when it cannot be found or does not exist.
std::string PropertySystemFolder();

// True for an existing folder (only when fileOnly is false) or an existing file of size > 0.
bool PathExists(const std::string& path, bool fileOnly);

// "11.1" -> 1110, "10.1-0" -> 1010, "9.3" -> 9300: '.' and '-' dropped, padded on the right with
// '0' to four characters, then the leading decimal number (0 when there is none).
int32_t VersionNumber(const std::string& name);

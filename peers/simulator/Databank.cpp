#include "peers/simulator/Databank.h"

#include <cctype>
#include <filesystem>
#include <sstream>

#include "peers/simulator/Files.h"
#include "platform/Platform.h"

namespace ostrelsim {
namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string LocateDatabank() {
    char buf[4096];
    DWORD n = GetEnvironmentVariableA("QO_DATABANK", buf, sizeof buf);
    if (n > 0 && n < sizeof buf) return NativePath(std::string(buf, n));
    std::string nextToModule = ThisModuleFolder() + "/databank.oppdb";
    std::error_code ec;
    if (std::filesystem::exists(nextToModule, ec)) return nextToModule;
    return {};
}

bool ReadDatabank(const std::string& path, Databank& out, std::string& error) {
    out = Databank();
    out.path = path;
    std::string content, fault;
    if (!ReadWholeFile(path, content, fault)) {
        error = "component databank " + path + ": " + fault;
        return false;
    }
    std::istringstream in(content);
    std::string line;
    std::vector<std::string>* section = nullptr;  // the component being read, or null
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        auto fail = [&](const std::string& what) {
            error = "component databank " + path + ", line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (t[0] == '[') {
            if (t.back() != ']') return fail("a section header must end with ']'");
            std::string inner = Trim(t.substr(1, t.size() - 2));
            size_t blank = inner.find_first_of(" \t");
            std::string kind = Upper(inner.substr(0, blank));
            section = nullptr;
            if (kind != "COMPONENT") continue;  // other sections are not the simulator's business
            std::string name = blank == std::string::npos ? std::string() : Upper(Trim(inner.substr(blank)));
            if (name.empty()) return fail("a component section needs a name");
            auto [it, fresh] = out.components.try_emplace(name);
            if (!fresh) return fail("component " + name + " is defined twice");
            section = &it->second;
            continue;
        }
        if (!section) continue;
        if (t.find('=') == std::string::npos || t[0] == '=') return fail("expected key = value");
        section->push_back(t);
    }
    return true;
}

}  // namespace ostrelsim

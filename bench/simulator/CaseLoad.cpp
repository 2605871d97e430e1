// caseload CASE: loads CASE with the stand-in simulator's loader, then prints the number of
// nodes (table cells included), the load time in seconds and the process's memory once the case
// is loaded and at its peak (from /proc/self/status).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "peers/simulator/CaseLoader.h"

namespace {

size_t CountNodes(const ostrelsim::Node& root) {
    size_t count = 0;
    std::vector<const ostrelsim::Node*> pending{&root};
    while (!pending.empty()) {
        const ostrelsim::Node* n = pending.back();
        pending.pop_back();
        ++count;
        for (const ostrelsim::Node* child : n->children) pending.push_back(child);
        if (const ostrelsim::Table* table = n->GetTable())
            for (const ostrelsim::Node* cell : table->present) pending.push_back(cell);
    }
    return count;
}

// A "Vm..." line of /proc/self/status in MB, or -1.
long MemoryMB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1)) / 1024;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: caseload CASE\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    ostrelsim::LoadResult result = ostrelsim::LoadCaseFile(argv[1]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.doc) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    std::printf("nodes %zu, load %.2f s, resident %ld MB, peak %ld MB\n", CountNodes(*result.doc->root),
                seconds, MemoryMB("VmRSS"), MemoryMB("VmHWM"));
    return 0;
}

// The case loader on any text. A case is either refused with one line of message, or loaded; a
// loaded case's tree answers every node's path and full name, and its problem-definition file is
// one the engine reads (the loader refuses what the engine would refuse later). The tree is read
// while the text is parsed, and the answer is the one of the whole document read first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "peers/simulator/CaseLoader.h"
#include "peers/simulator/Oppdf.h"
#include "peers/thermo/Problem.h"

namespace {

void Walk(const ostrelsim::Node& n, size_t& count) {
    ++count;
    (void)n.Path();
    (void)n.FullName();
    for (const auto& child : n.children) {
        if (child->parent != &n) std::abort();
        Walk(*child, count);
    }
    if (const ostrelsim::Table* table = n.GetTable())
        for (const ostrelsim::Node* cell : table->present) (void)cell->real;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QO_DATABANK", QO_FUZZ_DATABANK, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ostrelsim::LoadResult loaded = ostrelsim::LoadCaseText(text, "fuzz.osc", "fuzz");
    // The tree is read while the text is parsed; the whole document must give the same answer.
    ostrelsim::JValue json;
    std::string fault;
    ostrelsim::LoadResult whole;
    if (ostrelsim::ParseJson(text, json, fault))
        whole = ostrelsim::LoadCaseJson(std::move(json), "fuzz.osc", "fuzz");
    else
        whole.error = loaded.error.rfind("fuzz.osc: malformed JSON: ", 0) == 0 ? loaded.error : fault;
    if (whole.error != loaded.error || !whole.doc != !loaded.doc) {
        std::fprintf(stderr, "read while parsing: %s\nread as a document: %s\n", loaded.error.c_str(),
                     whole.error.c_str());
        std::abort();
    }
    if (!loaded.doc) {
        if (loaded.error.empty() || loaded.error.find('\n') != std::string::npos ||
            loaded.error.rfind("fuzz.osc: ", 0) != 0)
            std::abort();  // a refusal is one line naming the file
        return 0;
    }
    size_t count = 0, wholeCount = 0;
    Walk(*loaded.doc->root, count);
    Walk(*whole.doc->root, wholeCount);
    if (count != wholeCount) std::abort();
    const std::string oppdf = ostrelsim::OppdfText(*loaded.doc);
    if (!loaded.doc->properties.components.empty()) {
        auto problem = thermo::ReadProblemText(oppdf, "fuzz.oppdf");
        if (!problem) {
            std::fprintf(stderr, "the engine refuses a loaded case: %s\n", problem.error().message.c_str());
            std::abort();
        }
    }
    return 0;
}

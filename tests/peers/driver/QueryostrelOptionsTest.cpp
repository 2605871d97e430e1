// The driver's option verbs on the sample case, run as users run them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;

namespace {

class QueryostrelOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "home");
        fs::copy_file(QO_SAMPLE_CASE, dir / "plant.osc");
    }

    // Runs the program in the test folder; its standard output, or "" when it failed.
    // env: more VAR=value words before the program.
    std::string Run(const std::vector<std::string>& args, int expectedExit = 0, const std::string& env = "") {
        std::string cmd = "cd " + ShellQuote(dir.string()) + " && " + env +
                          " HOME=" + ShellQuote((dir / "home").string()) +
                          " QO_REGISTRY=" + ShellQuote((dir / "registry.json").string()) + " " +
                          ShellQuote(QUERYOSTREL_EXE);
        for (const auto& a : args) cmd += " " + ShellQuote(a);
        cmd += " >" + ShellQuote((dir / "out.txt").string()) + " 2>/dev/null";
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, expectedExit);
        std::ifstream in(dir / "out.txt");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir temp;
    fs::path dir = temp.Path();
};

json Row(const json& rows, const std::string& name, const std::string& side = "") {
    for (const json& r : rows)
        if (r["name"] == name && r.value("side", "") == side) return r;
    ADD_FAILURE() << "no row " << name << "/" << side;
    return json::object();
}

TEST_F(QueryostrelOptionsTest, OptionsShowWhatTheServerResolvesForBlocksSidesAndStreams) {
    const json doc = json::parse(Run({"options", "plant.osc", "--json"}));
    const json& blocks = doc["blocks"];
    const json& streams = doc["streams"];
    EXPECT_EQ(Row(blocks, "FEHX", "HOT")["henry"], "HC1");
    EXPECT_EQ(Row(blocks, "FEHX", "COLD")["waterSolubility"], 2);
    EXPECT_EQ(Row(blocks, "MHX", "CW1")["chemistry"], "CHEM1");
    EXPECT_EQ(Row(blocks, "FLASH")["optionSet"], "NRTL1");
    EXPECT_EQ(Row(blocks, "STABIL")["validPhases"], "V-L-W");
    EXPECT_EQ(Row(blocks, "PRODSEC.P1")["result"], "E_FAIL");
    EXPECT_EQ(Row(streams, "VAP")["validPhases"], "V-L");
    EXPECT_EQ(Row(streams, "F1")["trueComponents"], 1);
    // A stream with only a source: its valid phases and nothing else.
    EXPECT_TRUE(Row(streams, "LIGHTS")["optionSet"].is_null());
    EXPECT_EQ(Row(streams, "LIGHTS")["result"], "S_OK");
    EXPECT_THAT(doc["log"].dump(), HasSubstr("Block PRODSEC.P1 not found.  Using global property options"));

    const std::string table = Run({"options", "plant.osc"});
    EXPECT_THAT(table, HasSubstr("block   FEHX"));
    EXPECT_THAT(table, HasSubstr("Error log:"));
    Run({"options"}, 2);
}

TEST_F(QueryostrelOptionsTest, OptionListsHoldWhatTheLibraryKnows) {
    const json doc = json::parse(Run({"option-lists", "plant.osc", "--json"}));
    EXPECT_EQ(doc["lists"]["PROP"], json::array({"PR1", "SRK1", "NRTL1"}));
    EXPECT_EQ(doc["lists"]["FREE"], json::array({"PR1", "SRK1"}));
    EXPECT_EQ(doc["lists"]["CHEM"], json::array({"CHEM1"}));
    EXPECT_EQ(doc["lists"]["HENR"], json::array({"HC1"}));
    // A case named without a folder has its problem file in the (driver's) user folder.
    EXPECT_FALSE(fs::exists(dir / "plant.OPPDF"));
    EXPECT_THAT(Run({"option-lists", "./plant.osc"}), HasSubstr("PROP: PR1 SRK1 NRTL1\n"));
    EXPECT_TRUE(fs::exists(dir / "plant.OPPDF"));
    EXPECT_THAT(Run({"help", "options"}), HasSubstr("GetStreamPropertyOptions for every material stream"));
}

// A simulator that fails part-way: what was read is shown, and the run fails.
TEST_F(QueryostrelOptionsTest, ARunWithAFailedCallShowsWhatItReadAndFails) {
    const struct {
        const char* env;
        std::vector<std::string> args;
        const char* shown;
    } cases[] = {
        {"QO_FAULT_SIM=22", {"option-lists", "plant.osc"}, "FREE: PR1 SRK1\n"},
        {"QO_FAULT_SIM=22", {"option-lists", "plant.osc", "--json"}, "\"FREE\""},
        {"QO_FAULT_SIM=100", {"record", "plant.osc"}, "{\"dispid\":21,\"op\":\"InitializeData\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.env) + " " + c.args[0]);
        EXPECT_THAT(Run(c.args, 1, c.env), HasSubstr(c.shown));
    }
}

// A level's blocks are counted once: when that count fails, the level has no blocks, however many
// times the walk needs the number. The failing count is found by its warning.
TEST_F(QueryostrelOptionsTest, AFailedCountOfTheBlocksLeavesTheLevelWithoutBlocks) {
    ASSERT_THAT(Run({"record", "plant.osc"}), HasSubstr("\"op\":\"AddBlock"));
    bool found = false;
    for (int n = 1; n <= 8 && !found; ++n) {
        const fs::path work = dir / ("work" + std::to_string(n));
        const std::string out = Run({"record", "plant.osc", "--workdir", work.string()}, 1,
                                    "QO_FAULT_SIM=" + std::to_string(n) + " QO_FAULT_SIM_SITE=HNodeCollection::get_Count");
        std::ifstream in(work / "user" / "LMERROR.LOG");
        std::ostringstream log;
        log << in.rdbuf();
        if (log.str().find("HNodeCollection::get_Count failed for Data\\Blocks (") == std::string::npos) continue;
        found = true;
        EXPECT_THAT(out, HasSubstr("\"op\":\"AddStream\""));
        EXPECT_THAT(out, ::testing::Not(HasSubstr("\"op\":\"AddBlock")));
    }
    EXPECT_TRUE(found);
}

}  // namespace

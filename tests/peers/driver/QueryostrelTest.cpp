// The driver as users run it: the built program, in a folder of its own, with a home folder and
// a registry file of the user's that it must leave alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/simulator/CaseBuilder.h"
#include "tests/support/Command.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

using Result = CommandResult;

class QueryostrelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "home");
        std::ofstream(dir / "user-registry.json") << "{}";
    }
    void TearDown() override {
        // The user's registry file and home folder are untouched.
        EXPECT_EQ(ReadFileText(dir / "user-registry.json"), "{}");
        EXPECT_TRUE(fs::is_empty(dir / "home"));
    }

    // The environment of the user's shell and the program, for a command line.
    // command: the program, quoted, or a command line that starts one ("exec PROGRAM").
    std::string Program(const std::string& command = ShellQuote(QUERYOSTREL_EXE)) const {
        return " HOME=" + ShellQuote((dir / "home").string()) +
               " XDG_CONFIG_HOME=" + ShellQuote((dir / "home" / ".config").string()) +
               " QO_REGISTRY=" + ShellQuote((dir / "user-registry.json").string()) + " " + command;
    }

    // env: more VAR=value words before the program.
    Result Run(const std::vector<std::string>& args, const std::string& env = "") {
        Result r = RunInFolder(dir.string(), env + Program(), args);
        fs::remove(dir / "out.txt");
        fs::remove(dir / "err.txt");
        return r;
    }

    // A small case: a feed heated in B1; the product has no temperature result.
    std::string WriteCase() {
        ostrelsim::CaseBuilder b;
        b.RunStatus(8).TimeStamp("Mon Jan  6 10:00:00 2025").ServerType("Local PC");
        b.Component("WATER");
        ostrelsim::StreamConditions feed;
        feed.temperature = 300.0;
        feed.pressure = 2e5;
        feed.vaporFraction = 0.0;
        feed.enthalpy = -2.85e8;
        feed.massFlow = 1.5;
        feed.molecularWeight = 18.015;
        b.Stream("S1").Conditions(feed).Composition("MOLEFLOW", {{"WATER", 0.0833}});
        ostrelsim::StreamConditions product;
        product.pressure = 1.9e5;
        product.massFlow = 1.5;
        b.Stream("S2").Conditions(product);
        b.Block("B1", "HEATER").Folder("Input").Duty(2.5e5);
        b.Link("S1", "", "", "B1", "F(IN)");
        b.Link("S2", "B1", "P(OUT)", "", "");
        std::string path = (dir / "small.osc").string();
        b.Save(path);
        return path;
    }

    TempDir temp;
    fs::path dir = temp.Path();
};

TEST_F(QueryostrelTest, HelpForTheToolAndEveryVerb) {
    struct Case {
        std::vector<std::string> args;
        const char* shows;
    };
    const Case cases[] = {
        {{"--help"}, "queryostrel call [CASE] METHOD [ARG...] [--then METHOD [ARG...]]..."},
        {{"help"}, "queryostrel extract CASE [-o FILE] [--json]"},
        {{"call", "--help"}, "28  GetStreamPropertyOptions(BSTR bName, [in, out] BSTR* bOpsetName"},
        {{"help", "call"}, "1  InitQueryOstrel(BSTR bFileName, IDispatch* lpDataExtractDisp)"},
        {{"record", "-h"}, "one JSON object per line"},
        {{"extract", "--help"}, "\"not available\""},
        {{"help", "help"}, "queryostrel help [VERB]"},
        {{"--version"}, "queryostrel 11.1\n"},
        {{"call", "--help"}, "--check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Result r = Run(c.args);
        EXPECT_EQ(r.exit, 0);
        EXPECT_THAT(r.out, HasSubstr(c.shows));
        EXPECT_THAT(r.err, IsEmpty());
    }
}

TEST_F(QueryostrelTest, MistakesGiveOneLineOnStderrAndAFailingExit) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* line;
    };
    const Case cases[] = {
        {{"frobnicate"}, 2, "queryostrel: unknown verb \"frobnicate\"; queryostrel --help lists the verbs"},
        {{"call"}, 2, "queryostrel: call needs a METHOD"},
        {{"call", "GetFlowSheetDat"}, 2, "queryostrel: unknown method GetFlowSheetDat"},
        {{"call", "PutVisible", "on"}, 2, "queryostrel: argument bVisFlag: \"on\" is not a whole number"},
        {{"call", "ClearHighLight", "--then"}, 2, "queryostrel: call needs a METHOD"},
        {{"call", "ClearHighLight", "--verbose"}, 2, "queryostrel: unknown option --verbose"},
        {{"call", "missing.osc", "GetFlowSheetData"}, 1, "queryostrel: case file not found: missing.osc"},
        {{"record"}, 2, "queryostrel: record needs exactly one CASE"},
        {{"record", "missing.osc"}, 1, "queryostrel: case file not found: missing.osc"},
        {{"extract", "a.osc", "b.osc"}, 2, "queryostrel: extract takes one CASE; \"b.osc\" is one too many"},
        {{"extract", "a.osc", "-o"}, 2, "queryostrel: -o needs a file name"},
        {{"extract", "a.osc", "-o", ""}, 2, "queryostrel: -o needs a file name"},
        {{"hcurve", "a.osc", "STABIL", "--svg", ""}, 2, "queryostrel: --svg needs a file name"},
        {{"hcurve", "a.osc", "STABIL", "--column", "0"},
         2,
         "queryostrel: columns are numbered from 1; --column 0 names none"},
        {{"hcurve", "a.osc", "NAPSPLIT", "--connecting", "-5"},
         2,
         "queryostrel: connecting streams are numbered from 1; --connecting -5 names none"},
        {{"hcurve", "a.osc", "STABIL", "--stage", "-4"},
         2,
         "queryostrel: stages are numbered from 1; --stage -4 names none"},
        {{"extract", "home"}, 1, "queryostrel: the case home is a folder, not a file"},
        {{"extract", "/dev/zero"}, 1, "queryostrel: the case /dev/zero is not a regular file"},
        {{"call", "PutVisible", "bogusName=1"}, 2, "queryostrel: PutVisible has no parameter bogusName"},
        {{"call", "PutVisible", "1", "2"},
         2,
         "queryostrel: PutVisible takes at most 1 argument; \"2\" is one too many"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Result r = Run(c.args);
        EXPECT_EQ(r.exit, c.exit);
        EXPECT_THAT(r.err, StartsWith(c.line));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_THAT(r.out, IsEmpty());
    }
}

// The other programs of the build answer --help and --version on stdout with status 0.
TEST_F(QueryostrelTest, EveryProgramHasHelpAndVersion) {
    const fs::path bin = fs::path(QUERYOSTREL_EXE).parent_path();
    struct Case {
        std::string command;
        const char* shows;
    } cases[] = {
        {"casegen --help", "casegen synthetic --items N"},
        {"casegen synthetic --help", "casegen synthetic --items N"},
        {"casegen --version", "casegen 11.1\n"},
        {"thermocalc --version", "thermocalc 11.1\n"},
        {"thermocalc --help", "thermocalc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string cmd = ShellQuote((bin / c.command.substr(0, c.command.find(' '))).string()) +
                                c.command.substr(c.command.find(' ')) + " >" +
                                ShellQuote((dir / "out.txt").string()) + " 2>" +
                                ShellQuote((dir / "err.txt").string());
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_THAT(ReadFileText(dir / "out.txt"), HasSubstr(c.shows));
        EXPECT_THAT(ReadFileText(dir / "err.txt"), IsEmpty());
    }
    fs::remove(dir / "out.txt");
    fs::remove(dir / "err.txt");
}

// A case that exists but cannot be opened: the driver's line leads with the cause the simulator
// gave; a file of another extension has no simulator at all.
TEST_F(QueryostrelTest, ACaseThatCannotBeLoadedSaysWhy) {
    std::ofstream(dir / "empty.osc").close();
    std::ofstream(dir / "newer.osc") << R"({"format": "ostrelplus-case/2", "tree": {}})";
    fs::copy_file(WriteCase(), dir / "small.txt");
    struct Case {
        std::string file;
        std::string line;
    } cases[] = {
        {"empty.osc",
         "queryostrel: cannot open empty.osc: the file exists but could not be opened: malformed JSON: line "
         "1, column 1"},
        {"newer.osc",
         "queryostrel: cannot open newer.osc: the file exists but could not be opened: top level: not an "
         "Ostrel Plus case"},
        {"small.txt", "queryostrel: no simulator is registered for the extension .txt: small.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result r = Run({"extract", c.file});
        EXPECT_EQ(r.exit, 1);
        // After the simulator's own line, when it could try the file.
        EXPECT_THAT(r.err, HasSubstr((c.file == "small.txt" ? "" : "\n") + c.line)) << r.err;
        EXPECT_THAT(r.out, IsEmpty());
    }
}

// Without the simulator's module nothing can open a case: the line says so and where it was
// looked for.
TEST_F(QueryostrelTest, WithoutASimulatorTheLineSaysWhereItWasLookedFor) {
    const fs::path bin = fs::path(QUERYOSTREL_EXE).parent_path();
    fs::create_directories(dir / "bin");
    for (const char* file : {"queryostrel", "QueryOstrel.so", "libqo_platform.so", "libqo_client_module.so",
                             "calvcore.so", "databank.oppdb"})
        if (fs::exists(bin / file)) fs::copy_file(bin / file, dir / "bin" / file);
    WriteCase();
    const Result r = RunInFolder(dir.string(), Program(ShellQuote((dir / "bin" / "queryostrel").string())),
                                 {"extract", "small.osc"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.err,
                StartsWith("queryostrel: cannot open small.osc: no simulator is registered or loadable for "
                           ".osc cases (the stand-in simulator was looked for as " +
                           (dir / "bin" / "libostrelsim.so").string()))
        << r.err;
    // Without the property library the case opens and extracts, and a calculation says what is missing.
    fs::copy_file(bin / "libostrelsim.so", dir / "bin" / "libostrelsim.so");
    fs::remove(dir / "bin" / "calvcore.so");
    const Result flash = RunInFolder(dir.string(), Program(ShellQuote((dir / "bin" / "queryostrel").string())),
                                     {"flash", "small.osc", "S1", "--T", "300", "--P", "1e5"});
    EXPECT_EQ(flash.exit, 1);
    EXPECT_THAT(flash.err, StartsWith("queryostrel: FlashStream failed: no property library could be loaded (it "
                                      "was looked for as " +
                                      (dir / "bin" / "calvcore.so").string() + ") (the server answered 0xFFFFFF9C"))
        << flash.err;
    fs::remove_all(dir / "bin");
}

// A case whose full path is longer than the system opens is named as such, not as missing; named
// from a folder nearer to it, it opens.
TEST_F(QueryostrelTest, ACaseBeyondTheSystemsPathLengthIsNamedAsSuch) {
    WriteCase();
    const std::string text = ReadFileText(dir / "small.osc");
    // 45 folders of 99 characters, made one below the other.
    const std::string step(99, 'd');
    std::string relative;
    int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 45; ++i) {
        ASSERT_EQ(mkdirat(at, step.c_str(), 0755), 0);
        const int next = openat(at, step.c_str(), O_RDONLY | O_DIRECTORY);
        close(at);
        at = next;
        relative += step + "/";
    }
    const int fd = openat(at, "plant.osc", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    close(at);
    const std::string path = relative + "plant.osc";
    ASSERT_GT((dir / path).string().size(), 4500u);
    const Result r = Run({"extract", (dir / path).string()});
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.err, HasSubstr("characters long, and the system opens paths of at most 4095 characters"));
    // From a folder nearer the case (reached in steps the system can take), a short name is enough.
    const std::string twenty = relative.substr(0, 20 * 100);
    const Result near = RunInFolder(dir.string(), "cd " + twenty + " && cd " + twenty + " &&" + Program(),
                                    {"extract", relative.substr(0, 5 * 100) + "plant.osc", "--json"});
    EXPECT_EQ(near.exit, 0) << near.err;
    EXPECT_THAT(near.out, HasSubstr("\"format\": \"queryostrel-flowsheet/1\""));
    fs::remove_all(dir / step);
}

// A drive path is read once, in the user's own setting, and the server is given that file.
TEST_F(QueryostrelTest, ADrivePathIsTheSameFileForTheDriverAndTheServer) {
    WriteCase();
    Result r = Run({"extract", "C:\\small.osc", "--json"}, "QO_DRIVE_ROOT=" + ShellQuote(dir.string()));
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["simulationFile"], (dir / "small.osc").string());
}

// The output never replaces an input, and is written whole or not at all.
TEST_F(QueryostrelTest, ExtractRefusesToWriteOverItsCaseAndWritesWholeFiles) {
    const std::string path = WriteCase();
    const std::string before = ReadFileText(path);
    Result same = Run({"extract", "small.osc", "-o", path});
    EXPECT_EQ(same.exit, 1);
    EXPECT_THAT(same.err, StartsWith("queryostrel: the output " + path + " is the input"));
    EXPECT_EQ(ReadFileText(path), before);

    std::ofstream(dir / "flowsheet.json") << "old";
    Result missingFolder = Run({"extract", "small.osc", "-o", "no-folder/flowsheet.json"});
    EXPECT_EQ(missingFolder.exit, 1);
    EXPECT_THAT(missingFolder.err, StartsWith("queryostrel: cannot write no-folder/flowsheet.json"));
    Result good = Run({"extract", "small.osc", "-o", "flowsheet.json"});
    ASSERT_EQ(good.exit, 0) << good.err;
    EXPECT_EQ(json::parse(ReadFileText(dir / "flowsheet.json"))["streams"].size(), 2u);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// A character device node with the numbers of the system's node `system`, made in folder (never
// the system's node itself); "" when nodes cannot be made here (not root).
std::string DeviceLike(const fs::path& folder, const std::string& name, const char* system) {
    struct stat st;
    if (geteuid() != 0 || stat(system, &st) != 0 || !S_ISCHR(st.st_mode)) return {};
    const std::string path = (folder / name).string();
    return mknod(path.c_str(), S_IFCHR | 0666, st.st_rdev) == 0 ? path : std::string();
}

// Every verb that writes files refuses its inputs and a second output of the same name, before the
// run; devices stay devices, links stay links.
TEST_F(QueryostrelTest, NoOutputReplacesAnInputADeviceOrALink) {
    fs::copy_file(QO_SAMPLE_CASE, dir / "plant.osc");
    const std::string plant = ReadFileText(dir / "plant.osc");
    const std::string table = R"({"streams": [{"name": "H1", "supply": 170, "target": 60, "cp": 3.0},
                                              {"name": "C1", "supply": 20, "target": 135, "cp": 2.0}]})";
    std::ofstream(dir / "t.json") << table;
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"pinch", "plant.osc", "-o", "plant.osc"}, "the output plant.osc is the input plant.osc"},
        {{"pinch", "plant.osc", "--csv", "./plant.osc"}, "the output ./plant.osc is the input plant.osc"},
        {{"curve", "plant.osc", "PRODUCT", "--to-T", "600", "--svg", "plant.osc"}, "the output plant.osc is"},
        {{"hcurve", "plant.osc", "STABIL", "--svg", "plant.osc"}, "the output plant.osc is the input"},
        {{"extract", "plant.osc", "-o", "home/../plant.osc"}, "the output home/../plant.osc is the input"},
        {{"pinch", "--streams", "t.json", "-o", "t.json"}, "the output t.json is the input t.json"},
        {{"pinch", "--streams", "t.json", "-o", "x", "--csv", "x"}, "--csv x and -o x are the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        Result r = Run(c.args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_THAT(r.err, StartsWith("queryostrel: " + c.line)) << r.err;
        EXPECT_THAT(r.out, IsEmpty());
    }
    EXPECT_EQ(ReadFileText(dir / "plant.osc"), plant);
    EXPECT_EQ(ReadFileText(dir / "t.json"), table);
    EXPECT_FALSE(fs::exists(dir / "x"));

    // casegen never writes its case over the databank it reads.
    const fs::path bin = fs::path(QUERYOSTREL_EXE).parent_path();
    fs::copy_file(bin / "databank.oppdb", dir / "bank.oppdb");
    const std::string bank = ReadFileText(dir / "bank.oppdb");
    Result gen = RunInFolder(dir.string(), ShellQuote((bin / "casegen").string()),
                             {"sample", "--databank", "bank.oppdb", "-o", "./bank.oppdb"});
    EXPECT_EQ(gen.exit, 1);
    EXPECT_THAT(gen.err, StartsWith("casegen: the output ./bank.oppdb is the input bank.oppdb"));
    EXPECT_EQ(ReadFileText(dir / "bank.oppdb"), bank);
    fs::remove(dir / "bank.oppdb");
    // An empty output name is a mistake, not standard output.
    Result unnamed = RunInFolder(dir.string(), ShellQuote((bin / "casegen").string()), {"sample", "-o", ""});
    EXPECT_EQ(unnamed.exit, 2);
    EXPECT_THAT(unnamed.err, StartsWith("casegen: -o needs a file"));
    EXPECT_THAT(unnamed.out, IsEmpty());

    // A link to a regular file: the target is written, the link stays.
    fs::create_directories(dir / "reports");
    fs::create_symlink("reports/flowsheet.json", dir / "latest.json");
    Result linked = Run({"extract", "plant.osc", "-o", "latest.json"});
    ASSERT_EQ(linked.exit, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir / "latest.json"));
    EXPECT_EQ(json::parse(ReadFileText(dir / "reports/flowsheet.json"))["format"], "queryostrel-flowsheet/1");

    // A link to the program's own standard output (as /dev/stdout is): written through it, in place.
    fs::create_symlink("/proc/self/fd/1", dir / "own-stdout");
    Result own = Run({"extract", "plant.osc", "-o", "own-stdout"});
    ASSERT_EQ(own.exit, 0) << own.err;
    EXPECT_EQ(json::parse(own.out)["format"], "queryostrel-flowsheet/1");
    EXPECT_TRUE(fs::is_symlink(dir / "own-stdout"));

    const std::string null = DeviceLike(dir, "null", "/dev/null"),
                      full = DeviceLike(dir, "full", "/dev/full");
    if (null.empty() || full.empty()) GTEST_SKIP() << "device nodes can only be made as root";
    fs::create_symlink("null", dir / "to-null");
    for (const char* node : {"null", "to-null"}) {
        Result r = Run({"extract", "plant.osc", "-o", node});
        EXPECT_EQ(r.exit, 0) << r.err;
    }
    Result svg = Run({"hcurve", "plant.osc", "STABIL", "--svg", "full"});
    EXPECT_EQ(svg.exit, 1);
    EXPECT_THAT(svg.err, HasSubstr("queryostrel: cannot write full: No space left on device"));
    EXPECT_THAT(svg.out, IsEmpty());  // the picture fails the run before the table is shown
    Result csv = Run({"pinch", "--streams", "t.json", "--csv", "full"});
    EXPECT_EQ(csv.exit, 1);
    EXPECT_THAT(csv.err, HasSubstr("queryostrel: cannot write full: No space left on device"));
    EXPECT_TRUE(fs::is_character_file(null));
    EXPECT_TRUE(fs::is_character_file(full));
    EXPECT_TRUE(fs::is_symlink(dir / "to-null"));
    fs::remove(null);
    fs::remove(full);
    fs::remove(dir / "to-null");
}

// Standard output that does not reach its reader fails the run with the reason, for every
// program; a reader that stopped reading ends the run quietly.
TEST_F(QueryostrelTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
    const std::string full = DeviceLike(dir, "full", "/dev/full");
    const fs::path bin = fs::path(QUERYOSTREL_EXE).parent_path();
    WriteCase();
    struct Case {
        std::string program, args, line;
    } cases[] = {
        {QUERYOSTREL_EXE, "extract small.osc --json", "queryostrel: cannot write to standard output: "},
        {QUERYOSTREL_EXE, "--help", "queryostrel: cannot write to standard output: "},
        {(bin / "thermocalc").string(), "flash --comp WATER=1 --T 300 --P 1e5",
         "thermocalc: cannot write to standard output: "},
        {(bin / "casegen").string(), "synthetic --items 20", "casegen: cannot write to standard output: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.args);
        if (!full.empty()) {
            const std::string line = "cd " + ShellQuote(dir.string()) + " &&" +
                                     Program(ShellQuote(c.program)) + " " + c.args + " >full 2>err.txt";
            const int status = std::system(line.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
            EXPECT_THAT(ReadFileText(dir / "err.txt"), HasSubstr(c.line + "No space left on device\n"));
        }
        // A pipe whose reader is gone before the first byte: no message, the status of SIGPIPE.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        const std::string line = "cd " + ShellQuote(dir.string()) + " &&" + Program(ShellQuote(c.program)) +
                                 " " + c.args + " >&3 3>&- 2>err.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(ends[1], 3);
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 141) << status;
        EXPECT_EQ(ReadFileText(dir / "err.txt").find("standard output"), std::string::npos);
    }
    // A standard output that was never open.
    const std::string closed = "cd " + ShellQuote(dir.string()) + " &&" + Program() + " --help >&- 2>err.txt";
    const int status = std::system(closed.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(ReadFileText(dir / "err.txt"),
              "queryostrel: cannot write to standard output: Bad file descriptor\n");
    fs::remove(dir / "err.txt");
    if (!full.empty()) fs::remove(full);
}

// An interrupted run leaves no temporary working folder behind and ends by the signal.
TEST_F(QueryostrelTest, AnInterruptedRunRemovesItsWorkingFolder) {
    WriteCase();
    fs::create_directories(dir / "tmp");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // Writing to a pipe that nobody reads: the run waits with its working folder in place.
        const std::string line =
            "cd " + ShellQuote(dir.string()) + " && TMPDIR=" + ShellQuote((dir / "tmp").string()) +
            Program("exec " + ShellQuote(QUERYOSTREL_EXE)) + " extract small.osc -o pipe 2>err.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            // A shell started in the background would ignore SIGINT.
            signal(SIGINT, SIG_DFL);
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        bool started = false;
        for (int i = 0; i < 400 && !started; ++i) {
            usleep(25000);
            started = !fs::is_empty(dir / "tmp");
        }
        EXPECT_TRUE(started);
        usleep(200000);
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    }
    fs::remove_all(dir / "tmp");
    fs::remove(dir / "pipe");
    fs::remove(dir / "err.txt");
}

// A server that cannot write its error log gives no reason for a failure: the driver says where
// and why the log could not be written.
TEST_F(QueryostrelTest, ALogThatCannotBeWrittenIsReported) {
    ostrelsim::CaseBuilder b;
    b.RunStatus(7).ServerType("Local PC");  // no results: the extraction fails with a log line
    b.Stream("S1").Composition("MOLEFLOW", {{"WATER", 1.0}});
    b.Save((dir / "norun.osc").string());
    fs::create_directories(dir / "work" / "user" / "LMERROR.LOG");
    const std::string log = (dir / "work" / "user" / "LMERROR.LOG").string();
    Result failed = Run({"--workdir", "work", "extract", "norun.osc"});
    EXPECT_EQ(failed.exit, 1);
    EXPECT_THAT(failed.err, StartsWith("queryostrel: GetFlowSheetData failed: 0x80004005 (E_FAIL); "
                                       "the error log could not be written: " +
                                       log + " is a folder"));

    fs::remove_all(dir / "work" / "user");
    std::ofstream(dir / "work" / "user") << "not a folder";
    Result call = Run({"--workdir", "work", "call", "ClearHighLight"});
    EXPECT_EQ(call.exit, 0);
    EXPECT_THAT(call.err, HasSubstr("queryostrel: the server could not write its error log " + log +
                                    ": the user folder " + (dir / "work" / "user").string() + " is a file"));
    fs::remove_all(dir / "work");
}

// A failing HRESULT is reported with exit status 0, or 1 with --check.
TEST_F(QueryostrelTest, CheckMakesAFailingCallFailTheRun) {
    EXPECT_EQ(Run({"call", "GetFlowSheetData"}).exit, 0);
    Result checked = Run({"call", "GetFlowSheetData", "--check"});
    EXPECT_EQ(checked.exit, 1);
    EXPECT_EQ(json::parse(checked.out)["calls"][0]["result"], "E_FAIL");
    // The run's one line on stderr names the call that failed.
    EXPECT_EQ(checked.err, "queryostrel: --check: GetFlowSheetData answered 0x80004005 (E_FAIL)\n");
    Result two = Run({"call", "ClearHighLight", "--then", "IsFlowSheetChanged", "_", "--then", "ClearHighLight",
                      "--check"});
    EXPECT_EQ(two.exit, 1);  // unconnected: E_FAIL as well
    EXPECT_EQ(two.err, "queryostrel: --check: ClearHighLight answered 0x80004005 (E_FAIL) (and 2 more)\n");
}

TEST_F(QueryostrelTest, CallsOnAnUnconnectedObjectReportResultsBoxesAndLog) {
    Result r = Run({"call", "GetFlowSheetData", "--then", "PutVisible", "1", "--then", "IsFlowSheetChanged"});
    ASSERT_EQ(r.exit, 0) << r.err;
    json report = json::parse(r.out);
    EXPECT_EQ(report["case"], nullptr);
    ASSERT_EQ(report["calls"].size(), 3u);
    const json& extract = report["calls"][0];
    if (extract["result"] == "E_NOTIMPL") GTEST_SKIP() << "the server's frame is not wired yet";

    EXPECT_EQ(extract["method"], "GetFlowSheetData");
    EXPECT_EQ(extract["hresult"], "0x80004005");
    EXPECT_EQ(extract["result"], "E_FAIL");
    ASSERT_EQ(extract["messageBoxes"].size(), 1u);
    EXPECT_EQ(extract["messageBoxes"][0]["text"], "Connection to QueryOstrel is not available.!");

    const json& visible = report["calls"][1];
    EXPECT_EQ(visible["arguments"], json::parse(R"({"bVisFlag":1})"));
    EXPECT_EQ(visible["result"], "E_FAIL");
    EXPECT_TRUE(visible["messageBoxes"].empty());

    const json& changed = report["calls"][2];
    if (changed["result"] == "E_NOTIMPL") GTEST_SKIP() << "IsFlowSheetChanged is not wired yet";
    EXPECT_EQ(changed["result"], "E_FAIL");
    EXPECT_TRUE(changed["messageBoxes"].empty());
    EXPECT_TRUE(changed["outputs"].contains("bChange"));
    EXPECT_EQ(changed["log"],
              json::parse(R"(["WARNING  : Could not get the new time stamp from the simulation"])"));
}

// Each call reports what it cost the simulator and the log lines it wrote, each line once.
TEST_F(QueryostrelTest, CallsReportTheirSimulatorCallsAndOnlyTheirOwnLogLines) {
    Result unconnected = Run({"call", "IsFlowSheetChanged", "--then", "IsFlowSheetChanged"});
    ASSERT_EQ(unconnected.exit, 0) << unconnected.err;
    const json report = json::parse(unconnected.out);
    for (const json& call : report["calls"]) {
        EXPECT_EQ(call["simulatorCalls"], 0);
        EXPECT_EQ(call["simulatorReleases"], 0);
        EXPECT_EQ(call["log"].size(), 1u) << call.dump();
    }

    std::string path = WriteCase();
    Result r = Run({"call", path, "GetFlowSheetData", "--then", "GetFlowSheetData"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const json calls = json::parse(r.out)["calls"];
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_GT(calls[1]["simulatorCalls"].get<int>(), 0);
    EXPECT_GT(calls[1]["simulatorReleases"].get<int>(), 0);
    // The product has no temperature: each extraction logs it again.
    EXPECT_FALSE(calls[1]["log"].empty());
    EXPECT_EQ(calls[1]["log"], calls[2]["log"]);
}

// A calculation repeated on an unchanged case answers the same from what the first one read:
// the run stamp is all it reads of the simulator.
TEST_F(QueryostrelTest, ARepeatedCalculationReadsOnlyTheRunStamp) {
    const std::string path = (dir / "plant.osc").string();
    fs::copy_file(QO_SAMPLE_CASE, path);
    const std::vector<std::vector<std::string>> methods = {
        {"FlashStream", "F1", "313.15", "1.2e6", "0", "0", "0", "2"},
        {"ComputeStreamProp", "F1", "313.15", "500", "1.2e6", "1.2e6", "0", "0", "0", "0", "20", "_", "_", "_",
         "_", "[3,3,3,3,1]", "_"},
        {"MixStreams", "2", "[F1H,F2]", "[363.15,313.15]", "[1.17e6,1.2e6]", "[0,0]", "[8,2]"},
        {"GetHCurve", "STABIL", "1", "0", "0"},
        {"GetFlowSheetData"},
        {"RetrieveStageInfo", "STABIL", "1", "2", "V", "-1", ""},
        {"StreamCriticalProp", "PRODUCT", "TEMP"},
    };
    for (const auto& method : methods) {
        if (method[0] == "GetFlowSheetData") continue;
        std::vector<std::string> args = {"call", path};
        if (method[0] == "RetrieveStageInfo") args.insert(args.end(), {"GetFlowSheetData", "--then"});
        args.insert(args.end(), method.begin(), method.end());
        args.push_back("--then");
        args.insert(args.end(), method.begin(), method.end());
        Result r = Run(args);
        ASSERT_EQ(r.exit, 0) << r.err;
        const json calls = json::parse(r.out)["calls"];
        const json& first = calls[calls.size() - 2];
        const json& again = calls.back();
        EXPECT_EQ(first["result"], "S_OK") << first.dump();
        EXPECT_EQ(again["result"], first["result"]) << method[0];
        EXPECT_EQ(again["outputs"], first["outputs"]) << method[0];
        EXPECT_EQ(again["log"], first["log"]) << method[0];
        EXPECT_LE(again["simulatorCalls"].get<int>(), 3) << method[0];
        EXPECT_GT(first["simulatorCalls"].get<int>(), 3) << method[0];
    }
}

// The calculations on streams and the heating curves do without the case's component list: the
// first one costs the simulator about as many calls whether an extraction came before it or not
// (reading the list would be some twenty more).
TEST_F(QueryostrelTest, StreamAndCurveCalculationsReadAsMuchWithoutAnExtraction) {
    const std::string path = (dir / "plant.osc").string();
    fs::copy_file(QO_SAMPLE_CASE, path);
    const std::vector<std::vector<std::string>> methods = {
        {"FlashStream", "F1", "313.15", "1.2e6", "0", "0", "0", "2"},
        {"ComputeStreamProp", "F1", "313.15", "500", "1.2e6", "1.2e6", "0", "0", "0", "0", "20", "_", "_", "_",
         "_", "[3,3,3,3,1]", "_"},
        {"MixStreams", "2", "[F1H,F2]", "[363.15,313.15]", "[1.17e6,1.2e6]", "[0,0]", "[8,2]"},
        {"GetHCurve", "STABIL", "1", "0", "0"},
        {"StreamCriticalProp", "PRODUCT", "TEMP"},
        {"CheckStreamFlashCodes", "F1", "313.15", "1.2e6", "0", "0", "2", "313.15", "1.2e6", "0", "0", "2", "1"},
    };
    for (const auto& method : methods) {
        std::vector<std::string> alone = {"call", path};
        alone.insert(alone.end(), method.begin(), method.end());
        std::vector<std::string> extracted = {"call", path, "GetFlowSheetData", "--then"};
        extracted.insert(extracted.end(), method.begin(), method.end());
        Result a = Run(alone), e = Run(extracted);
        ASSERT_EQ(a.exit, 0) << a.err;
        ASSERT_EQ(e.exit, 0) << e.err;
        const json first = json::parse(a.out)["calls"].back();
        const json afterExtraction = json::parse(e.out)["calls"].back();
        EXPECT_EQ(first["result"], "S_OK") << first.dump();
        EXPECT_EQ(first["outputs"], afterExtraction["outputs"]) << method[0];
        EXPECT_EQ(first["log"], afterExtraction["log"]) << method[0];
        EXPECT_LE(first["simulatorCalls"].get<int>(), afterExtraction["simulatorCalls"].get<int>() + 2)
            << method[0];
    }
}

// The first calculation on the sample reads what it needs of the simulator and no more: at most
// so many calls, whether an extraction came before it or not. The curve of the stabiliser's
// condenser reads 48 values of 3 calls each (the item, its unit index, its value).
TEST_F(QueryostrelTest, FirstCalculationsStayWithinTheirSimulatorCalls) {
    const std::string path = (dir / "plant.osc").string();
    fs::copy_file(QO_SAMPLE_CASE, path);
    const struct {
        std::vector<std::string> method;
        int most;
    } cases[] = {
        {{"FlashStream", "F1", "313.15", "1.2e6", "0", "0", "0", "2"}, 70},
        {{"ComputeStreamProp", "F1", "313.15", "500", "1.2e6", "1.2e6", "0", "0", "0", "0", "20", "_", "_", "_",
          "_", "[3,3,3,3,1]", "_"},
         70},
        {{"MixStreams", "2", "[F1H,F2]", "[363.15,313.15]", "[1.17e6,1.2e6]", "[0,0]", "[8,2]"}, 80},
        {{"GetHCurve", "STABIL", "1", "1", "0"}, 162},
        {{"StreamCriticalProp", "PRODUCT", "TEMP"}, 40},
    };
    for (const auto& c : cases) {
        for (bool extractFirst : {false, true}) {
            SCOPED_TRACE(c.method[0] + (extractFirst ? " after an extraction" : " alone"));
            std::vector<std::string> args = {"call", path};
            if (extractFirst) args.insert(args.end(), {"GetFlowSheetData", "--then"});
            args.insert(args.end(), c.method.begin(), c.method.end());
            Result r = Run(args);
            ASSERT_EQ(r.exit, 0) << r.err;
            const json call = json::parse(r.out)["calls"].back();
            EXPECT_EQ(call["result"], "S_OK") << call.dump();
            EXPECT_LE(call["simulatorCalls"].get<int>(), c.most);
        }
    }
}

// --simulator-stats: one JSON line on stderr, the calls by operation adding up to the total.
TEST_F(QueryostrelTest, SimulatorStatsAreOneJsonLineOnStderr) {
    std::string path = WriteCase();
    Result r = Run({"extract", path, "--json", "--simulator-stats"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(json::accept(r.out));
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const json stats = json::parse(r.err);
    EXPECT_EQ(stats["items"], 3);  // S1, S2 and B1
    int64_t sum = 0;
    for (const auto& [kind, n] : stats["byKind"].items()) sum += n.get<int64_t>();
    EXPECT_EQ(stats["simulatorCalls"].get<int64_t>(), sum);
    EXPECT_GT(stats["simulatorReleases"].get<int64_t>(), 0);
    EXPECT_DOUBLE_EQ(stats["callsPerItem"].get<double>(), static_cast<double>(sum) / 3);
    EXPECT_EQ(Run({"options", path, "--simulator-stats"}).exit, 2);  // not a verb that counts
}

TEST_F(QueryostrelTest, KeepsItsWorkingFolderWhenAskedTo) {
    Result r = Run({"--workdir", "work", "call", "ClearHighLight"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "work" / "registry.json"));
    EXPECT_TRUE(fs::is_directory(dir / "work" / "user"));
    EXPECT_THAT(ReadFileText(dir / "work" / "registry.json"), HasSubstr("Lumarid.QueryOstrel"));
}

TEST_F(QueryostrelTest, OpensACaseAndCallsOnTheSameObject) {
    std::string path = WriteCase();
    Result r = Run({"call", path, "IsFlowSheetChanged", "--then", "GetOPPDFpath"});
    ASSERT_EQ(r.exit, 0) << r.err;
    json report = json::parse(r.out);
    const json& open = report["calls"][0];
    if (open["result"] == "E_NOTIMPL") GTEST_SKIP() << "the open is not wired yet";
    EXPECT_EQ(open["method"], "InitQueryOstrel");
    EXPECT_EQ(open["arguments"]["bFileName"], path);
    EXPECT_TRUE(open["messageBoxes"].empty());
    // Without a property library in the build the case opens with -105.
    EXPECT_THAT(open["result"].get<std::string>(), ::testing::AnyOf("S_OK", StartsWith("-105")));
    const json& changed = report["calls"][1];
    EXPECT_EQ(changed["result"], "S_OK");
    EXPECT_EQ(changed["outputs"]["bChange"], 0);
    EXPECT_TRUE(report["calls"][2]["outputs"].contains("bOPPDFloc"));
}

TEST_F(QueryostrelTest, RecordsEveryDataExtractCallInOrder) {
    std::string path = WriteCase();
    Result r = Run({"record", path});
    if (r.exit != 0 && r.err.find("E_NOTIMPL") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<json> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0]["format"], "queryostrel-record/1");
    EXPECT_EQ(lines[0]["case"], path);
    EXPECT_EQ(lines[0]["calls"], lines.size() - 1);
    lines.erase(lines.begin());
    EXPECT_EQ(lines[0], json::parse(R"({"dispid":21,"op":"InitializeData","kind":"method","args":[]})"));
    EXPECT_EQ(lines[1],
              json::parse(R"({"dispid":1,"op":"SimulatorName","kind":"put","args":["OSTRELPLUS"]})"));
    EXPECT_EQ(lines[2],
              json::parse(R"({"dispid":23,"op":"SetSimulator","kind":"method","args":["OSTRELPLUS"]})"));
    EXPECT_EQ(lines[3]["op"], "SimulationFile");
    EXPECT_EQ(lines[3]["args"][0], path);
    EXPECT_EQ(lines[4]["op"], "AddStream");
    EXPECT_EQ(lines[4]["args"], json::parse(R"(["S1","","B1",300.0,200000.0,0.0,-2.85e8,1,1.5,0.0,18.015])"));
    // The product has no temperature result: 1e35 in that place.
    auto s2 = std::find_if(lines.begin(), lines.end(),
                           [](const json& l) { return l["op"] == "AddStream" && l["args"][0] == "S2"; });
    ASSERT_NE(s2, lines.end());
    EXPECT_EQ((*s2)["args"][3], 1e35);
}

TEST_F(QueryostrelTest, ExtractsTheFlowsheetAsTablesOrJson) {
    std::string path = WriteCase();
    Result doc = Run({"extract", path, "--json"});
    if (doc.exit != 0 && doc.err.find("E_NOTIMPL") != std::string::npos) GTEST_SKIP() << doc.err;
    ASSERT_EQ(doc.exit, 0) << doc.err;
    json m = json::parse(doc.out);
    EXPECT_EQ(m["format"], "queryostrel-flowsheet/1");
    ASSERT_EQ(m["streams"].size(), 2u);
    EXPECT_EQ(m["streams"][0]["to"], "B1");
    EXPECT_EQ(m["streams"][1]["from"], "B1");
    EXPECT_EQ(m["streams"][1]["temperature"], nullptr);
    ASSERT_EQ(m["blocks"].size(), 1u);
    EXPECT_EQ(m["blocks"][0]["type"], "HEATER");
    EXPECT_EQ(m["blocks"][0]["duty"], 2.5e5);
    EXPECT_EQ(m["blocks"][0]["feeds"], json::parse(R"(["S1"])"));

    Result file = Run({"extract", path, "-o", "flowsheet.json"});
    ASSERT_EQ(file.exit, 0) << file.err;
    EXPECT_THAT(file.out, IsEmpty());
    EXPECT_EQ(json::parse(ReadFileText(dir / "flowsheet.json")), m);

    EXPECT_THAT(file.err, IsEmpty()) << "no progress line where stderr is no terminal";

    Result table = Run({"extract", path});
    ASSERT_EQ(table.exit, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr("Material streams"));
    EXPECT_THAT(table.out, HasSubstr("2 streams, 1 block, 0 hierarchy connections"));
    EXPECT_THAT(table.out, HasSubstr("not available"));
    EXPECT_THAT(table.out, ::testing::Not(HasSubstr("e+3")));
}

// Tables fit the width of the terminal (COLUMNS where there is none): a wide table is shown as
// narrower ones that repeat its first column.
TEST_F(QueryostrelTest, TablesFitTheWidthTheyAreGiven) {
    // The longest line of the stream tables (whose cells are all short).
    auto longest = [](const std::string& text) {
        size_t most = 0;
        const size_t begin = text.find("Material streams"), end = text.find("Heat and work streams");
        std::istringstream in(text.substr(begin, end - begin));
        for (std::string line; std::getline(in, line);) most = std::max(most, line.size());
        return most;
    };
    Result wide = Run({"extract", QO_SAMPLE_CASE});
    ASSERT_EQ(wide.exit, 0) << wide.err;
    ASSERT_GT(longest(wide.out), 100u);
    Result narrow = Run({"extract", QO_SAMPLE_CASE}, "COLUMNS=72");
    ASSERT_EQ(narrow.exit, 0) << narrow.err;
    EXPECT_LE(longest(narrow.out), 72u);
    // Every stream still has its temperature and its molecular weight, in two parts of the table.
    EXPECT_THAT(narrow.out, ::testing::ContainsRegex("\nstream +from +to +T \\[C\\]"));
    EXPECT_THAT(narrow.out, ::testing::ContainsRegex("\nstream +[^\n]*MW \\[kg/kmol\\]"));
    EXPECT_THAT(narrow.out, ::testing::ContainsRegex("\nFEED +- +SPLIT +40.00 "));
}

TEST_F(QueryostrelTest, ExtractShowsTheSampleColumnsWithTheirStagesAndCurves) {
    Result doc = Run({"extract", QO_SAMPLE_CASE, "--json"});
    ASSERT_EQ(doc.exit, 0) << doc.err;
    json m = json::parse(doc.out);
    std::map<std::string, json> columns;
    for (const json& b : m["blocks"])
        if (b.contains("column")) columns[b["name"]] = b;
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns["STABIL"]["type"], "RADFRAC");
    EXPECT_EQ(columns["NAPSPLIT"]["type"], "MULTIFRAC");

    // Stage counts and curve counts of every column, of the pumparound and of the connecting streams.
    auto sections = [&](const std::string& block) {
        std::vector<std::array<int, 3>> out;
        for (const json& c : columns[block]["column"]["columns"]) {
            out.push_back({c["stageCount"].get<int>(), c["condenserCurves"].get<int>(),
                           c["reboilerCurves"].get<int>()});
            EXPECT_EQ(c["stages"].size(), c["stageCount"].get<size_t>()) << block;
        }
        return out;
    };
    using Counts = std::vector<std::array<int, 3>>;
    EXPECT_EQ(sections("STABIL"), (Counts{{12, 2, 1}}));
    EXPECT_EQ(sections("NAPSPLIT"), (Counts{{16, 2, 1}, {6, 0, 1}}));
    const json& stabiliser = columns["STABIL"]["column"];
    ASSERT_EQ(stabiliser["pumparounds"].size(), 1u);
    EXPECT_EQ(stabiliser["pumparounds"][0]["heatingCurves"], 1);
    ASSERT_EQ(stabiliser["decanters"].size(), 1u);
    EXPECT_EQ(stabiliser["decanters"][0]["decanterStage"], 1);
    const json& connects = columns["NAPSPLIT"]["column"]["connectStreams"];
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0]["heatingCurves"], 1);
    EXPECT_EQ(connects[0]["vapour"], false);
    EXPECT_EQ(connects[1]["heatingCurves"], 0);
    EXPECT_EQ(connects[1]["vapour"], true);

    // The same on the terminal.
    Result table = Run({"extract", QO_SAMPLE_CASE});
    ASSERT_EQ(table.exit, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr("Column STABIL (RADFRAC, 1 column, stages top-down)"));
    EXPECT_THAT(table.out,
                HasSubstr("Column NAPSPLIT (MULTIFRAC, 2 columns, 2 connecting streams, stages top-down)"));
    EXPECT_THAT(table.out, ::testing::ContainsRegex(
                               "stages +condenser curves +reboiler curves\n[- ]+\n +1 +12 +2 +1\n"));
    EXPECT_THAT(table.out, ::testing::ContainsRegex("\n +1 +16 +2 +1\n +2 +6 +0 +1\n"));
    EXPECT_THAT(table.out, ::testing::ContainsRegex("\nP-1 +1 +4 +2 [^\n]* L +1\n"));
    EXPECT_THAT(table.out, ::testing::ContainsRegex(
                               "\n +1 +1/6 +2/1 +liquid [^\n]* 1\n +2 +2/1 +1/5 +vapour [^\n]* 0\n"));
}

}  // namespace

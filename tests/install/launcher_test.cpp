// The installed commands choose the folder the programs run in: the player's own folder, made
// and filled on first use, or the one named with --folder. A tree laid out like an
// installation holds the real command and, in place of the program, a probe that notes the
// folder it was started in and its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The table's text only has to differ from what the cases write as a player's own ("my results",
// "mine"), so comparing contents tells a delivered copy from a file left alone.
const std::string kTable = "the delivered table";
// The length is given because the second byte is zero: built from the literal alone, the string
// would end after \x0A.
const std::string kPace("\x0A\x00", 2);

// Gives nullopt for a file that cannot be opened and an empty string for one that is there but
// empty, so a comparison with expected bytes also fails when the file is absent.
std::optional<std::string> contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the parent folders first, so a case can place a file deep in a home that does not exist
// yet. An existing file is replaced, and the stream closes at the end of the statement, before the
// command is run.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// What one run left behind, gathered by InstalledTree::run() from the exit status, the error file
// and the probe file.
struct Outcome {
    // The exit code, or 128 + the signal. 120 and 121 come from run()'s own child, when it could
    // not set itself up or could not start the command; no case expects them.
    int code = -1;
    std::string errors;
    std::optional<std::string> ranIn;  // the probe's folder, when the program was started
    // The probe's lines after the first, one for each argument; an empty argument stays as an
    // empty string.
    std::vector<std::string> arguments;
};

// A fresh installation tree under the test's own folder, and a way to run its command.
class InstalledTree {
public:
    // Taken from the working directory, so the relative names the tests remove ("home", "tree")
    // are folders under base. It must stay the first member, as the paths below are built from it.
    const fs::path base = fs::current_path();
    // The install directories must be relative, since an absolute right side would replace
    // everything before it in the path. They must also be string literals, because the cases join
    // them to the expected messages.
    const fs::path command = base / "tree" / ZARB_INSTALL_GAMESDIR / "zarb";
    const fs::path program = base / "tree" / ZARB_INSTALL_PROGRAMDIR / "zarb";
    const fs::path table = base / "tree" / ZARB_INSTALL_DATADIR / "zarbdata.dat";

    // copy_file() throws when the command is already there, so an earlier tree in the same folder
    // has to be removed before another is built.
    InstalledTree() {
        fs::create_directories(command.parent_path());
        fs::copy_file(ZARB_LAUNCHER_PATH, command);
        // Writes the working folder, then each argument on its own line, to the file named by
        // ZARB_PROBE. That variable has to come through the command for the probe to leave any
        // note.
        put(program, "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$ZARB_PROBE\"\n");
        // put() makes a plain file; without the owner's execute bit the command could not start
        // it.
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        put(table, kTable);
        fs::create_directories(base / "elsewhere");
    }

    // Runs the command from base/elsewhere with only the given environment; "@" in a value
    // stands for the test's folder.
    Outcome run(const std::vector<std::string>& environment, const std::vector<std::string>& arguments) const {
        // An earlier run on the same tree may have left its note; if it stayed, a refused start
        // would look like a program that ran.
        const fs::path probe = base / "probe";
        const fs::path errors = base / "errors";
        fs::remove(probe);
        // The environment is built from nothing, so a HOME or XDG_DATA_HOME of whoever runs the
        // tests cannot change which folder is chosen.
        std::vector<std::string> env{"ZARB_PROBE=" + probe.string(), "PATH=/usr/bin:/bin"};
        for (std::string entry : environment) {
            // Only the first "@" of an entry is replaced: with base /tmp/t, "HOME=@/home" becomes
            // "HOME=/tmp/t/home".
            if (auto at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, base.string());
            env.push_back(entry);
        }
        std::vector<std::string> args{command.string()};
        for (std::string a : arguments) {
            if (auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, base.string());
            args.push_back(a);
        }
        pid_t pid = fork();
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // _exit() ends the child without running the exit handlers it shares with the test
            // program, and without going on with the tests as a second copy.
            if (in < 0 || err < 0 || chdir((base / "elsewhere").c_str()) != 0) _exit(120);
            // With /dev/null as input, anything that reads an answer meets the end of input
            // instead of waiting for ever. Standard output is left as the tests have it.
            dup2(in, 0);
            dup2(err, 2);
            // The pointers lead into the strings of args and env, which must not change from here
            // to execve(); a null pointer has to end each array.
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            for (auto& e : env) envp.push_back(e.data());
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            // Reached only when execve() fails, as it returns only then.
            _exit(121);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome out;
        // A program ended by signal 11 gives 139, in the manner of a shell.
        out.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        out.errors = contents(errors).value_or("");
        // No probe file means the program was never started; ranIn then stays nullopt, which is
        // how the cases recognise a refusal.
        if (auto noted = contents(probe)) {
            std::vector<std::string> lines;
            std::string line;
            for (char c : *noted) {
                // The comma keeps both actions under the if. Text after the last newline would be
                // dropped, but echo and pwd end every line with one.
                if (c == '\n') lines.push_back(line), line.clear();
                else line += c;
            }
            // relative() resolves symbolic links on both sides, so base and the folder printed by
            // pwd agree even when one is reached through a link. /tmp/t/home/.local/share/zarb
            // becomes "home/.local/share/zarb".
            out.ranIn = fs::relative(lines.at(0), base).string();
            out.arguments.assign(lines.begin() + 1, lines.end());
        }
        return out;
    }
};

// One row of the table below: the state before the start, how the command is called, and what must
// hold afterwards.
struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    // Called once the tree is complete and before the command runs, so it can take parts of the
    // installation away as well as add a player's files.
    std::function<void(const InstalledTree&)> before;
    int code;
    std::optional<std::string> ranIn;                      // relative to the test's folder
    std::map<std::string, std::optional<std::string>> files;  // afterwards; nullopt: absent
    // Empty means that nothing at all may be written to standard error. Otherwise this text must
    // be in the single line written there; its first "@" stands for the test's folder.
    std::string errorHas;
    // What must reach the program, compared only when it was started. From "--window --folder
    // @/mine --scale 2" the command keeps the folder for itself, leaving "--window --scale 2".
    std::vector<std::string> passedOn = {};
};

// The loop calls before in every row, and calling an empty std::function would throw.
void noSetUp(const InstalledTree&) {}

TEST(InstalledCommand, ChoosesAndPreparesTheFolder) {
    // Relative to the test's folder, so it serves as the expected ranIn, as a key in files and,
    // after "@/", in the messages.
    const std::string players = "home/.local/share/zarb";
    const std::vector<Case> cases = {
        {"first start: the player's folder is made with both files", {"HOME=@/home"}, {}, noSetUp, 0, players,
         {{players + "/zarbdata.dat", kTable}, {players + "/zarbset.dat", kPace}, {"elsewhere/zarbset.dat", std::nullopt}}, ""},
        {"an absolute XDG_DATA_HOME holds the folder", {"HOME=@/home", "XDG_DATA_HOME=@/data"}, {}, noSetUp, 0,
         "data/zarb", {{"data/zarb/zarbdata.dat", kTable}, {"data/zarb/zarbset.dat", kPace}, {players, std::nullopt}}, ""},
        {"an empty XDG_DATA_HOME is ignored", {"HOME=@/home", "XDG_DATA_HOME="}, {}, noSetUp, 0, players,
         {{players + "/zarbset.dat", kPace}}, ""},
        {"a relative XDG_DATA_HOME is ignored", {"HOME=@/home", "XDG_DATA_HOME=data"}, {}, noSetUp, 0, players,
         {{players + "/zarbset.dat", kPace}, {"elsewhere/data", std::nullopt}}, ""},
        {"without HOME an absolute XDG_DATA_HOME still serves", {"XDG_DATA_HOME=@/data"}, {}, noSetUp, 0, "data/zarb",
         {{"data/zarb/zarbset.dat", kPace}}, ""},
        {"HOME unset", {}, {}, noSetUp, 1, std::nullopt, {}, "zarb: no folder for the player's files: HOME is not set"},
        {"HOME empty and XDG_DATA_HOME relative", {"HOME=", "XDG_DATA_HOME=data"}, {}, noSetUp, 1, std::nullopt,
         {{"elsewhere/data", std::nullopt}}, "HOME is not set"},
        {"a relative HOME", {"HOME=home"}, {}, noSetUp, 1, std::nullopt, {{"elsewhere/home", std::nullopt}},
         "HOME is not an absolute path"},
        {"only the missing settings file is added", {"HOME=@/home"}, {},
         [&](const InstalledTree& t) { put(t.base / players / "zarbdata.dat", "my results"); }, 0, players,
         {{players + "/zarbdata.dat", "my results"}, {players + "/zarbset.dat", kPace}}, ""},
        {"only the missing table is added", {"HOME=@/home"}, {},
         [&](const InstalledTree& t) { put(t.base / players / "zarbset.dat", "\xE8\x03"); }, 0, players,
         {{players + "/zarbdata.dat", kTable}, {players + "/zarbset.dat", "\xE8\x03"}}, ""},
        {"the delivered table is missing", {"HOME=@/home"}, {}, [](const InstalledTree& t) { fs::remove(t.table); },
         1, std::nullopt, {{players + "/zarbdata.dat", std::nullopt}},
         "zarb: cannot read the delivered high-score table @/tree/" ZARB_INSTALL_DATADIR "/zarbdata.dat: No such file or directory"},
        {"the table is not needed when the player has one", {"HOME=@/home"}, {},
         [&](const InstalledTree& t) { fs::remove(t.table); put(t.base / players / "zarbdata.dat", "mine"); }, 0,
         players, {{players + "/zarbdata.dat", "mine"}, {players + "/zarbset.dat", kPace}}, ""},
        {"a file where the folder should be", {"HOME=@/home"}, {},
         [&](const InstalledTree& t) { put(t.base / players, "a file"); }, 1, std::nullopt, {},
         "zarb: cannot use the folder @/" + players + ": Not a directory"},
        {"a file where a parent folder should be", {"HOME=@/home"}, {},
         [](const InstalledTree& t) { put(t.base / "home/.local", "a file"); }, 1, std::nullopt, {},
         "zarb: cannot use the folder @/" + players + ": Not a directory"},
        {"--folder: used as it is, nothing added, the other options passed on", {"HOME=@/home"},
         {"--window", "--folder", "@/mine", "--scale", "2"},
         [](const InstalledTree& t) { fs::create_directories(t.base / "mine"); }, 0, "mine",
         {{"mine/zarbset.dat", std::nullopt}, {"home/.local", std::nullopt}}, "", {"--window", "--scale", "2"}},
        {"--folder relative to where it is started", {}, {"--folder", "."}, noSetUp, 0, "elsewhere",
         {{"elsewhere/zarbset.dat", std::nullopt}}, ""},
        {"--folder to a missing path", {"HOME=@/home"}, {"--folder", "@/none"}, noSetUp, 1, std::nullopt,
         {{"none", std::nullopt}, {"home/.local", std::nullopt}}, "zarb: cannot use the folder @/none: No such file or directory"},
        {"--folder to a file", {"HOME=@/home"}, {"--folder", "@/plain"},
         [](const InstalledTree& t) { put(t.base / "plain", "x"); }, 1, std::nullopt, {},
         "zarb: cannot use the folder @/plain: Not a directory"},
        {"--folder without a folder", {"HOME=@/home"}, {"--folder"}, noSetUp, 64, std::nullopt,
         {{"home/.local", std::nullopt}}, "zarb: --folder needs a folder"},
        {"--folder=DIR as --folder DIR: relative to where it is started, the player's folder untouched",
         {"HOME=@/home"}, {"--folder=.", "--mute"}, noSetUp, 0, "elsewhere",
         {{"elsewhere/zarbset.dat", std::nullopt}, {"home/.local", std::nullopt}}, "", {"--mute"}},
        {"--folder= without a folder", {"HOME=@/home"}, {"--folder="}, noSetUp, 64, std::nullopt,
         {{"home/.local", std::nullopt}}, "zarb: --folder needs a folder"},
        {"--help and --version need no folder", {"HOME=@/home"}, {"--version"}, noSetUp, 0, "elsewhere",
         {{"home/.local", std::nullopt}}, "", {"--version"}},
        {"the program missing from the installation", {"HOME=@/home"}, {},
         [](const InstalledTree& t) { fs::remove(t.program); }, 1, std::nullopt, {},
         "zarb: cannot start @/tree/" ZARB_INSTALL_PROGRAMDIR "/zarb: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous row left, so that each starts without a home. This has to come
        // before the tree is built, which makes "tree" and "elsewhere" anew.
        for (const char* stale : {"home", "data", "mine", "plain", "elsewhere", "tree"}) fs::remove_all(stale);
        InstalledTree tree;
        c.before(tree);
        Outcome out = tree.run(c.environment, c.arguments);
        EXPECT_EQ(out.code, c.code) << out.errors;
        // Two optionals are compared: a program started against expectation fails here just as one
        // started in the wrong folder does.
        EXPECT_EQ(out.ranIn, c.ranIn);
        if (c.ranIn) {
            EXPECT_EQ(out.arguments, c.passedOn);
        }
        for (const auto& [path, bytes] : c.files) {
            if (bytes) {
                EXPECT_EQ(contents(tree.base / path), bytes) << path;
            } else {
                EXPECT_FALSE(fs::exists(tree.base / path)) << path;
            }
        }
        std::string expected = c.errorHas;
        // The messages hold full paths, and the test's folder is known only at run time.
        if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, tree.base.string());
        if (expected.empty()) {
            EXPECT_EQ(out.errors, "");
        } else {  // one line that says it
            EXPECT_NE(out.errors.find(expected), std::string::npos) << out.errors;
            // One newline in all, and that one at the very end, makes it a single complete line.
            EXPECT_EQ(std::count(out.errors.begin(), out.errors.end(), '\n'), 1) << out.errors;
            EXPECT_EQ(out.errors.back(), '\n');
        }
    }
}

TEST(InstalledCommand, ARecordingIsNamedFromWhereTheCommandIsTyped) {
    InstalledTree tree;
    // The program runs in the player's folder, where a relative name would mean another file. The
    // command therefore has to complete the name with the folder it was typed in before it passes
    // it on.
    const std::string typedIn = (tree.base / "elsewhere").string();
    Outcome recorded = tree.run({"HOME=@/home"}, {"--record", "mine.zarbreplay", "--terminal"});
    EXPECT_EQ(recorded.ranIn, "home/.local/share/zarb");
    EXPECT_EQ(recorded.arguments, (std::vector<std::string>{"--record", typedIn + "/mine.zarbreplay", "--terminal"}));

    // A playback takes its files from the recording: no folder is made for it.
    fs::remove_all(tree.base / "home");
    // The joined form --replay=FILE reaches the program as two arguments, the name completed in
    // the same way; the options after it keep their order.
    Outcome played = tree.run({"HOME=@/home"}, {"--replay=mine.zarbreplay", "--speed", "2", "--check"});
    EXPECT_EQ(played.ranIn, "elsewhere");
    EXPECT_EQ(played.arguments,
              (std::vector<std::string>{"--replay", typedIn + "/mine.zarbreplay", "--speed", "2", "--check"}));
    // Tells something only because the home made by the recording run above was removed first.
    EXPECT_FALSE(fs::exists(tree.base / "home/.local"));
    // A name holding "#replay=" is passed on as typed, without the folder put before it.
    EXPECT_EQ(tree.run({"HOME=@/home"}, {"--replay", "index.html#replay=AAAA"}).arguments,
              (std::vector<std::string>{"--replay", "index.html#replay=AAAA"}));
}

TEST(InstalledCommand, TheGameKeepsTheLastSessionInThePlayersFolder) {
    InstalledTree tree;
    // This probe prints a variable in place of the arguments, so in this test Outcome::arguments
    // holds one entry, the value of ZARB_LAST_GAME.
    put(tree.program, "#!/bin/sh\n{ pwd; echo \"$ZARB_LAST_GAME\"; } > \"$ZARB_PROBE\"\n");
    fs::permissions(tree.program, fs::perms::owner_all);
    Outcome out = tree.run({"HOME=@/home"}, {});
    EXPECT_EQ(out.ranIn, "home/.local/share/zarb");
    EXPECT_EQ(out.arguments, (std::vector<std::string>{(tree.base / "home/.local/share/zarb/last-game.zarbreplay").string()}));
    fs::remove_all(tree.base / "home");
    // For a playback the variable is empty or unset; echo prints an empty line for both, hence one
    // empty string and not an empty list.
    EXPECT_EQ(tree.run({"HOME=@/home"}, {"--replay", "x.zarbreplay"}).arguments, (std::vector<std::string>{""}));
}

TEST(InstalledCommand, MakesThePlayersFolderPrivateAndTheFilesReadable) {
    InstalledTree tree;
    ASSERT_EQ(tree.run({"HOME=@/home"}, {}).code, 0);
    // The mask drops the set-id and sticky bits, leaving the nine permission bits. Equality with
    // owner_all thus means that group and others have no access.
    auto mode = [&](const char* path) { return fs::status(tree.base / path).permissions() & fs::perms::all; };
    EXPECT_EQ(mode("home/.local/share/zarb"), fs::perms::owner_all);
    // The folders made on the way to the player's folder are held to the same mode, not just the
    // last one.
    EXPECT_EQ(mode("home/.local"), fs::perms::owner_all);
    EXPECT_NE(mode("home/.local/share/zarb/zarbdata.dat") & fs::perms::owner_write, fs::perms::none);
    // The two entries are the table and the settings. The iterator leaves out "." and ".." but
    // counts other hidden files, so a temporary file would show.
    EXPECT_EQ(std::distance(  // no file of the making left behind
fs::directory_iterator(tree.base / "home/.local/share/zarb"), fs::directory_iterator()), 2);
}

TEST(InstalledCommand, ProgramsStartedAtOnceMakeOneWholeFolder) {
    InstalledTree tree;
    std::vector<pid_t> starts;
    // run() waits for its command to end, so the starts are forked here by hand to let them
    // overlap.
    for (int i = 0; i < 8; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each its own probe file, so that only the folder is shared.
            fs::path own = tree.base / ("start-" + std::to_string(i));
            // Set in the child only. Unlike in run(), the rest of the environment is inherited,
            // which is why XDG_DATA_HOME has to be unset: a value from outside would lead away
            // from this home.
            setenv("ZARB_PROBE", own.c_str(), 1);
            setenv("HOME", (tree.base / "home").c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            // The null pointer that ends the list needs its type, as execl() takes a variable
            // number of arguments.
            execl(tree.command.c_str(), tree.command.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        starts.push_back(pid);
    }
    // Waiting begins only after all eight have been started. The order of waiting does not matter,
    // as a child that has ended keeps its status until it is asked for.
    for (pid_t pid : starts) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const fs::path players = tree.base / "home/.local/share/zarb";
    // Comparing the full contents catches a table cut short or written twice over by starts that
    // met.
    EXPECT_EQ(contents(players / "zarbdata.dat"), kTable);
    EXPECT_EQ(contents(players / "zarbset.dat"), kPace);
    EXPECT_EQ(std::distance(fs::directory_iterator(players), fs::directory_iterator()), 2);
}

// Real permissions stop no write for root; the suite runs this once more as an ordinary user.
TEST(InstalledCommand, APlayersFolderThatMayNotBeWrittenIsRefusedPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    struct Case {
        const char* what;
        const char* readOnly;
        bool filesThere;
    };
    for (const Case& c : {Case{"a read-only home", "home", false},
                          Case{"a read-only player's folder", "home/.local/share/zarb", false},
                          Case{"a read-only player's folder that has both files", "home/.local/share/zarb", true}}) {
        SCOPED_TRACE(c.what);
        // Relies on the previous pass having given the folder its write permission back; otherwise
        // its contents could not be removed.
        fs::remove_all("home");
        fs::remove_all("tree");
        InstalledTree tree;
        fs::create_directories(tree.base / c.readOnly);
        // The files have to be there before the permissions change, since afterwards this user
        // could not create them either.
        if (c.filesThere) {
            std::ofstream(tree.base / c.readOnly / "zarbdata.dat") << std::string(3900, '\0');
            std::ofstream(tree.base / c.readOnly / "zarbset.dat") << std::string("\x0A\x00", 2);
        }
        // Read and execute let the folder be listed and entered, but nothing can be made in it.
        fs::permissions(tree.base / c.readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        Outcome out = tree.run({"HOME=@/home"}, {});
        // Restored before the checks, so that the folder can be cleared whatever their result.
        fs::permissions(tree.base / c.readOnly, fs::perms::owner_all);
        EXPECT_EQ(out.code, 1);
        EXPECT_EQ(out.ranIn, std::nullopt);
        // The whole text is compared, and it names the player's folder in each case, even where
        // the home above it is what may not be written. With both files present the start is
        // refused all the same.
        EXPECT_EQ(out.errors, "zarb: cannot use the folder " + (tree.base / "home/.local/share/zarb").string() +
                                  ": Permission denied\n");
    }
}

}  // namespace

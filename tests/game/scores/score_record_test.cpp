// The 260-byte record of zarbdata.dat, and the build tool that writes the delivered file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "score_files.h"

namespace zarb::testing {
namespace {

// Checks the score record from both sides: first the encoder and decoder byte by byte at fixed
// offsets, then the command-line tool that turns a text table into a whole file of such records.
// The tool tests build their input with linesOf, pass it through runTool and read out.dat back
// with the same helpers as the game's tests. in.txt, out.dat and err.txt in the current folder are
// shared by these tests and overwritten from run to run, and the tool must be built beforehand.
TEST(ScoreRecord, LaysOutLengthNameZerosScoreAndLevel) {
    ScoreRecord r = encodeScoreEntry({"ABC", -2, 11});
    EXPECT_EQ(r[0], 3);
    EXPECT_EQ(std::string(r.begin() + 1, r.begin() + 4), "ABC");
    for (std::size_t i = 4; i < 256; ++i) ASSERT_EQ(r[i], 0) << "filler byte " << i;
    EXPECT_EQ(r[256], 0xFE);  // -2, little-endian
    EXPECT_EQ(r[257], 0xFF);
    EXPECT_EQ(r[258], 11);
    EXPECT_EQ(r[259], 0);

    // Each number has two different bytes, so a swapped byte order would show in the level as well
    // as the score.
    ScoreRecord big = encodeScoreEntry({"", 0x1234, 0x0102});
    EXPECT_EQ(big[256], 0x34);
    EXPECT_EQ(big[257], 0x12);
    EXPECT_EQ(big[258], 0x02);
    EXPECT_EQ(big[259], 0x01);
}

// Only the first two of the 255 name bytes count here, because the length byte says 2; the 0x55
// filler must not reach the name. The numbers are signed and little-endian, so 00 80 reads as
// 0x8000, which is -32768.
TEST(ScoreRecord, DecodesOnlyTheNamesLengthAndSignedNumbers) {
    ScoreRecord r;
    r.fill(0x55);  // filler a writer may have left; it means nothing
    r[0] = 2;
    r[1] = 'O';
    r[2] = 'K';
    r[256] = 0x00;
    r[257] = 0x80;  // -32768
    r[258] = 0xFF;
    r[259] = 0xFF;  // -1
    EXPECT_EQ(decodeScoreEntry(r), (ScoreEntry{"OK", -32768, -1}));

    const std::string full(255, '\xDB');
    ScoreRecord longest = encodeScoreEntry({full, 7, 3});
    EXPECT_EQ(longest[0], 255);
    EXPECT_EQ(decodeScoreEntry(longest).name, full);
    // 259 characters go in and the last four are cut off.
    EXPECT_EQ(decodeScoreEntry(encodeScoreEntry({full + "MORE", 7, 3})).name, full);
}

// --- make_score_file --------------------------------------------------------------------------

const std::string kTool = std::string(ZARB_BINARY_DIR) + "/make_score_file";

// Runs the tool on `text`; the exit code, with stderr kept in `message`.
int runTool(const std::string& text, std::string* message = nullptr) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts. Binary mode keeps the line ends as given.
    std::ofstream("in.txt", std::ios::binary) << text;
    int status = std::system((kTool + " in.txt out.dat 2> err.txt").c_str());
    if (message) {
        std::ostringstream err;
        err << std::ifstream("err.txt").rdbuf();
        *message = err.str();
    }
    // -1 means the command did not exit normally, so it matches none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string linesOf(const std::vector<ScoreEntry>& entries) {
    std::string text;
    for (const ScoreEntry& e : entries) text += e.name + "|" + std::to_string(e.score) + "|" + std::to_string(e.level) + "\n";
    return text;
}

TEST(MakeScoreFile, TheDeliveredTableBecomesFifteenRecordsOf260Bytes) {
    ASSERT_TRUE(std::filesystem::exists(kTool)) << "build the make_score_file tool first";
    std::ifstream in(std::string(ZARB_SOURCE_DIR) + "/content/highscores.txt");
    std::ostringstream text;
    text << in.rdbuf();
    ASSERT_EQ(runTool(text.str()), 0);

    // The text read independently of the tool: name|score|level, '#' lines are comments.
    std::vector<ScoreEntry> expected;
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The fields are split from the right, so a name may itself hold bars: A|B|1400|3 gives
        // the name A|B, score 1400 and level 3.
        std::size_t b = line.rfind('|'), a = line.rfind('|', b - 1);
        expected.push_back({line.substr(0, a), static_cast<int16_t>(std::stoi(line.substr(a + 1, b - a - 1))),
                            static_cast<int16_t>(std::stoi(line.substr(b + 1)))});
    }
    ASSERT_EQ(fileBytes("out.dat").size(), 3900u);
    EXPECT_EQ(readScoreFile("out.dat"), expected);
    for (const ScoreEntry& e : expected) {
        EXPECT_LE(e.name.size(), 13u) << e.name << " should fit its column";
        EXPECT_GE(e.level, 1);
        EXPECT_LE(e.level, 11);
    }
    // The file the build delivers is the same.
    EXPECT_EQ(fileBytes(std::string(ZARB_BINARY_DIR) + "/zarbdata.dat"), fileBytes("out.dat"));
}

TEST(MakeScoreFile, AcceptsTiesCommentsBarsInNamesAndTheLongestName) {
    std::vector<ScoreEntry> entries = steppedTable();
    entries[0].name = std::string(255, 'N');
    entries[1].name = "A|B";
    entries[2].name = "";
    entries[4].score = entries[3].score;  // a tie
    entries[5].score = -1;
    // The scores must keep falling after the -1 before them: index 6 gets -8 and index 14 gets
    // -16.
    for (std::size_t i = 6; i < 15; ++i) entries[i].score = static_cast<int16_t>(-2 - static_cast<int>(i));
    std::string text = "# comment\n\n" + linesOf(entries);
    // Lines ended the Windows way are read the same.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    for (const std::string& input : {text, crlf}) {
        std::string message;
        ASSERT_EQ(runTool(input, &message), 0) << message;
        EXPECT_EQ(readScoreFile("out.dat"), entries);
    }
}

TEST(MakeScoreFile, RefusesATableTheGameCouldNotUse) {
    std::vector<ScoreEntry> good = steppedTable();
    // Each change works on a fresh copy of the valid table, so one case's fault cannot leak into
    // the next.
    auto with = [&](auto change) {
        std::vector<ScoreEntry> e = good;
        change(e);
        return linesOf(e);
    };
    // Cases that bring their own line X first drop an entry, which keeps the count at 15 and
    // leaves the bad line as the one reason to refuse. The sixteenth entry has score 0, below the
    // last 100, so its order is right and its number is the fault.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"14 entries", with([](auto& e) { e.pop_back(); })},
        {"16 entries", with([](auto& e) { e.push_back({"DALSI", 0, 1}); })},
        {"not best first", with([](auto& e) { e[9].score = 2000; })},
        {"a name of 256 characters", with([](auto& e) { e[3].name = std::string(256, 'N'); })},
        {"a control character in a name", with([](auto& e) { e[3].name = "A\tB"; })},
        {"a score too large for 16 bits", "X|40000|1\n" + with([](auto& e) { e.pop_back(); })},
        {"a score that is no number", with([](auto& e) { e.pop_back(); }) + "X|12a|1\n"},
        {"a level above 11", with([](auto& e) { e[0].level = 12; })},
        {"a level of 0", with([](auto& e) { e[0].level = 0; })},
        {"a line without its level", with([](auto& e) { e.pop_back(); }) + "X|10\n"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A file left by an earlier run would make the check for a missing out.dat fail.
        std::filesystem::remove("out.dat");
        std::string message;
        EXPECT_EQ(runTool(c.text, &message), 1);
        EXPECT_NE(message.find("make_score_file: "), std::string::npos) << message;
        EXPECT_FALSE(std::filesystem::exists("out.dat"));
        EXPECT_FALSE(std::filesystem::exists("out.dat.tmp"));
    }
}

}  // namespace
}  // namespace zarb::testing

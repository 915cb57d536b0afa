// The hashes that name a recording: SHA-256 as its standard gives it, and the session's hash,
// which stays when only what the game was not given changes and moves with anything it was.
#include <gtest/gtest.h>

#include <string>

#include "board/session_hash.h"
#include "content/delivered_table.h"
#include "tests/board/runs.h"

namespace zarb::board {
namespace {

using recording::Event;
using recording::Recording;
using Kind = Event::Kind;
using testing::run;

TEST(Sha256, GivesTheStandardsHashes) {
    const std::string million(1'000'000, 'a');
    const struct {
        std::string text;
        const char* hash;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The length labels a failure, as the last text is too long to print.
    for (const auto& c : cases) EXPECT_EQ(hexOf(sha256(c.text.data(), c.text.size())), c.hash) << c.text.size();

    // Fed in uneven pieces, across the blocks' edges.
    Sha256 pieces;
    // The piece sizes run 1, 2, up to 97 and then start again at 1, so the cuts fall at shifting
    // places within the blocks; the minimum trims the last piece to what is left.
    for (std::size_t at = 0, n = 1; at < million.size(); at += n, n = n % 97 + 1)
        pieces.add(million.data() + at, std::min(n, million.size() - at));
    EXPECT_EQ(hexOf(pieces.finish()), cases[3].hash);
}

// Spells out as stored files what the deliveredFiles flag stands for, so the game starts from the
// same contents either way. With `reversed` only the order of the two entries changes.
Recording withFilesWrittenOut(Recording r, bool reversed) {
    r.deliveredFiles = false;
    r.files = {{"zarbset.dat", 0, recording::deliveredSettings()}, {"zarbdata.dat", 0, deliveredTable()}};
    if (reversed) std::swap(r.files[0], r.files[1]);
    return r;
}

TEST(SessionHash, StaysWhenOnlyWhatTheGameWasNotGivenChanges) {
    const Hash plain = sessionHash(run(7));
    // The check events fall between no-key runs that are split into 40 and 60 even without them,
    // so the key checks themselves stay the same.
    Recording otherInterval = run(7, {.checks = true});
    otherInterval.checkInterval = 100;
    const struct {
        const char* what;
        Recording recording;
    } same[] = {
        {"another game version", run(7, {.gameVersion = "1.0.1"})},
        {"waits before the keys", run(7, {.waitMs = 1234})},
        {"check values between the key checks", otherInterval},
        {"the delivered files written out", withFilesWrittenOut(run(7), false)},
        {"the files in another order", withFilesWrittenOut(run(7), true)},
        {"another end", [] {
             Recording r = run(7);
             // The last event is kEnd, and only its value changes here.
             r.events.back().value = recording::kEndedWaiting;
             return r;
         }()},
    };
    for (const auto& c : same) {
        EXPECT_EQ(sessionHash(c.recording), plain) << c.what;
        // Guards the test itself: a variant that encoded to the same bytes would keep its session
        // hash without proving anything.
        EXPECT_NE(recording::encode(c.recording), recording::encode(run(7))) << c.what << " changes the bytes";
    }
}

// Each case makes one change to the same run and must give another hash. The indexes follow the
// order in which run() adds events: 0 is the seed, 1 the first key (13), 2 the no-key run of 40, 3
// the one of 60 and 4 the key found ready. Adding an event to run() ahead of these would make the
// cases change something else.
TEST(SessionHash, MovesWithAnythingTheGameWasGiven) {
    const Hash plain = sessionHash(run(7));
    const auto changed = [](auto change) {
        Recording r = run(7);
        change(r);
        return r;
    };
    const struct {
        const char* what;
        Recording recording;
    } other[] = {
        {"another seed", run(8)},
        {"another key", changed([](Recording& r) { r.events[1].value = 75; })},
        {"a key taken as an extended key", changed([](Recording& r) { r.events[1].kind = Kind::kExtended; })},
        {"one key check more without a key", changed([](Recording& r) { r.events[2].value += 1; })},
        {"a key check finding a key instead", changed([](Recording& r) {
             // Replaces the no-key run of 60, so a key is found ready where those checks had found
             // none.
             r.events[3] = {Kind::kKeyReady};
         })},
        {"Ctrl+Break pressed", changed([](Recording& r) { r.events.insert(r.events.end() - 1, {Kind::kBreak, 3}); })},
        {"another settings file", changed([](Recording& r) {
             // Writing the files out leaves the hash alone, as the test above shows, so the
             // difference must come from the new bytes: 0x64 0x00 is a delay unit of 100.
             r = withFilesWrittenOut(r, false);
             r.files[0].bytes = {0x64, 0x00};
         })},
        {"a missing file", changed([](Recording& r) {
             r = withFilesWrittenOut(r, false);
             // An open error of -2 is -ENOENT, the file not being there, and so it has no bytes.
             r.files[1] = {"zarbdata.dat", -2, {}};
         })},
        {"the setup program", changed([](Recording& r) { r.program = recording::Program::kZarbset; })},
        {"stored random draws", changed([](Recording& r) { r.randomDrawsStored = true; })},
    };
    for (const auto& c : other) EXPECT_NE(sessionHash(c.recording), plain) << c.what;
}

TEST(SessionHash, OfBytesNeedsARecording) {
    const std::vector<uint8_t> bytes = testing::runBytes(7);
    const std::optional<RecordingHashes> h = hashesOf(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->bytes, sha256(bytes.data(), bytes.size()));
    // The hash taken from the encoded bytes must equal that of the recording they were made from,
    // so encoding loses nothing the session hash depends on.
    EXPECT_EQ(h->session, sessionHash(run(7)));
    // Empty input and bytes that are no recording give no hashes at all, not even the one of the
    // plain bytes.
    EXPECT_FALSE(hashesOf({}));
    EXPECT_FALSE(hashesOf({'n', 'o', 't', '\n'}));
}

}  // namespace
}  // namespace zarb::board

// The game's files in browser storage: a rewrite reaches the storage whole, in one
// transaction, or not at all; storage that refuses gives the run-time error stop; the first
// visit provides the delivered table and the designed pace.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/console.h"
#include "frontends/headless/headless.h"
#include "console/record_file.h"
#include "frontends/web/browser_files.h"
#include "content/missing_files.h"
#include "setup/setup.h"

namespace zarb::web {
namespace {

// The page's storage as a map, each commit one transaction; fails every commit with `error`
// when that is set.
class FakeStore final : public FileStore {
public:
    int commit(const std::vector<StoreChange>& changes) override {
        if (error != 0) return -error;
        transactions.push_back(changes);
        for (const StoreChange& c : changes) {
            if (c.content) files[c.name] = *c.content; else files.erase(c.name);
        }
        return 0;
    }
    // The lock every tab shares: at most one holds it; the file read afresh.
    Locked lock(const std::string& name, int) override {
        if (held) return {-ETIMEDOUT, false, std::nullopt};
        held = true;
        auto it = files.find(name);
        return {7, true, it == files.end() ? std::nullopt : std::optional<Bytes>(it->second)};
    }
    void unlock(int handle) override {
        EXPECT_EQ(handle, 7);
        held = false;
    }
    std::map<std::string, Bytes> files;
    std::vector<std::vector<StoreChange>> transactions;
    int error = 0;
    bool held = false;
};

// A Console on headless devices over the browser's files.
struct Page {
    explicit Page(FakeStore& store) : files(store, store.files) {}
    headless::VirtualClock clock;
    headless::ScriptedKeyboard keys{clock};
    headless::ToneLog tones{clock};
    headless::RecordingDisplay display;
    headless::FixedRandom random;
    BrowserFileSystem files;
    Console console{display, keys, tones, clock, random, files};

    std::string row(int r) const {
        std::string text;
        for (int c = 1; c <= kColumns; ++c) text += static_cast<char>(display.lastGrid.at(c, r).glyph);
        return text;
    }
};

const Bytes kTable(3900, 0x41);

void rewrite(Console& console, const std::string& name, const Bytes& bytes) {
    RecordFile file;
    bindRecordFile(file, name);
    createRecordFile(console, file, bytes.size());
    writeRecord(console, file, bytes.data());
    closeRecordFile(console, file);
}

// Two tabs of one site, each opened with the same table, rank one after the other: the second
// builds on what the first stored, not on the table it opened with, and each ranking is one
// storage transaction.
TEST(BrowserFiles, TwoTabsRankingEachKeepTheOthersResult) {
    FakeStore store;
    store.files["zarbdata.dat"] = Bytes(3900, 0x11);
    Page first(store), second(store);
    auto rank = [&](Page& tab, std::size_t at, uint8_t mark) {
        RecordFile file;
        bindRecordFile(file, "zarbdata.dat");
        RecordFileLock writers(tab.console, file);
        Bytes table(3900);
        openRecordFile(tab.console, file, table.size());
        readRecord(tab.console, file, table.data());
        closeRecordFile(tab.console, file);
        table[at] = mark;
        rewrite(tab.console, "zarbdata.dat", table);
    };
    rank(first, 0, 0xAA);
    rank(second, 1, 0xBB);
    ASSERT_EQ(store.transactions.size(), 2u);
    const Bytes& stored = store.files["zarbdata.dat"];
    EXPECT_EQ(stored[0], 0xAA) << "the first tab's result was lost";
    EXPECT_EQ(stored[1], 0xBB);
    EXPECT_FALSE(store.held);
}

TEST(BrowserFiles, RewriteReachesTheStorageWholeInOneTransaction) {
    FakeStore store;
    store.files["zarbdata.dat"] = Bytes(3900, 0x11);
    Page page(store);
    rewrite(page.console, "zarbdata.dat", kTable);

    ASSERT_EQ(store.transactions.size(), 1u);
    EXPECT_EQ(store.transactions[0], (std::vector<StoreChange>{{"zarbdata.dat", kTable}}));
    EXPECT_EQ(store.files.size(), 1u);  // the new file's own name never reaches the storage
    EXPECT_FALSE(page.files.exists("zarbdata.dat.new"));

    // Read back as the game reads it.
    RecordFile file;
    bindRecordFile(file, "zarbdata.dat");
    openRecordFile(page.console, file, 260);
    std::vector<uint8_t> record(260);
    readRecord(page.console, file, record.data());
    EXPECT_EQ(record, Bytes(260, 0x41));
    closeRecordFile(page.console, file);
    EXPECT_EQ(store.transactions.size(), 1u);  // reading stores nothing
}

TEST(BrowserFiles, RefusedStorageStopsWithItsCodeAndKeepsTheOldContent) {
    struct Case {
        int error;
        const char* message;
        int code;
    };
    for (const Case& c : {Case{ENOSPC, "Runtime error 101 at ", 101}, Case{EACCES, "Runtime error 005 at ", 5}}) {
        SCOPED_TRACE(c.code);
        FakeStore store;
        const Bytes old(3900, 0x11);
        store.files["zarbdata.dat"] = old;
        Page page(store);
        store.error = c.error;
        EXPECT_EQ(headless::runUntilEnd([&] { rewrite(page.console, "zarbdata.dat", kTable); }), c.code);
        EXPECT_EQ(page.row(1).substr(0, 21), c.message);
        EXPECT_EQ(store.files["zarbdata.dat"], old);
        ASSERT_NE(page.files.content("zarbdata.dat"), nullptr);
        EXPECT_EQ(*page.files.content("zarbdata.dat"), old);
        EXPECT_FALSE(page.files.exists("zarbdata.dat.new"));
    }
}

TEST(BrowserFiles, StoredFileWrittenInPlaceIsStoredWhenClosed) {
    FakeStore store;
    store.files["zarbset.dat"] = {10, 0};
    Page page(store);
    int handle = page.files.openReadWrite("zarbset.dat");
    ASSERT_GE(handle, 0);
    uint8_t one[2] = {1, 0};
    EXPECT_EQ(page.files.write(handle, one, 2), 2);
    EXPECT_TRUE(store.transactions.empty());
    EXPECT_EQ(page.files.close(handle), 0);
    EXPECT_EQ(store.files["zarbset.dat"], (Bytes{1, 0}));
    EXPECT_EQ(page.files.openReadWrite("missing.dat"), -ENOENT);
    EXPECT_EQ(page.files.read(handle, one, 2), -EBADF);
}

TEST(BrowserFiles, FirstVisitProvidesTheTableAndTheDesignedPaceOnce) {
    FakeStore store;
    {
        Page page(store);
        provideMissingFiles(page.console, kTable);
    }
    EXPECT_EQ(store.files["zarbdata.dat"], kTable);
    EXPECT_EQ(store.files["zarbset.dat"], (Bytes{10, 0}));

    // A later visit keeps what is there.
    store.files["zarbset.dat"] = {1, 0};
    store.transactions.clear();
    Page again(store);
    provideMissingFiles(again.console, Bytes(3900, 0x22));
    EXPECT_TRUE(store.transactions.empty());
    EXPECT_EQ(store.files["zarbset.dat"], (Bytes{1, 0}));
    EXPECT_EQ(store.files["zarbdata.dat"], kTable);
}

TEST(BrowserFiles, BlockedStorageStopsTheFirstVisitWithAccessDenied) {
    FakeStore store;
    store.error = EACCES;
    Page page(store);
    EXPECT_EQ(headless::runUntilEnd([&] { provideMissingFiles(page.console, kTable); }), 5);
    EXPECT_EQ(page.row(1).substr(0, 18), "Runtime error 005 ");
    EXPECT_TRUE(store.files.empty());
}

TEST(BrowserFiles, SetupStoresTheChosenPace) {
    FakeStore store;
    store.files["zarbset.dat"] = {10, 0};
    Page page(store);
    page.keys.down().down().down().enter().esc();
    EXPECT_EQ(headless::runUntilEnd([&] { runSetup(page.console); }), 0);
    EXPECT_EQ(store.files["zarbset.dat"], (Bytes{1, 0}));
    EXPECT_EQ(store.transactions.size(), 1u);
}

}  // namespace
}  // namespace zarb::web

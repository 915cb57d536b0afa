#include "game/scores/high_scores.h"

#include <string>

#include "console/picture.h"
#include "game/scores/high_score_pictures.h"
#include "game/game.h"

namespace zarb {

namespace {

// Where each entry line stands: place, name and the level-and-score part.
constexpr int kPlaceColumn = 25;
constexpr int kLevelColumn = 45;
constexpr int rowOfEntry(int k) { return 2 * k + 14; }

void readEntry(Game& game, int k) {
    ScoreRecord record;
    readRecord(game.console, game.highScoreFile, record.data());
    game.highScoreTable.slot[k] = decodeScoreEntry(record);
}

void drawEntryLine(Console& console, int k, const ScoreEntry& entry) {
    console.moveCursor(kPlaceColumn, rowOfEntry(k));
    if (k < 10) console.writeText(" ");
    console.writeText(" ");
    console.writeNumber(k);
    console.writeText(".   ");
    // Written whole: a long name runs on under the level part and past the end of the row.
    console.writeText(entry.name);

    console.moveCursor(kLevelColumn, rowOfEntry(k));
    console.writeText("L ");
    if (entry.level < 10) console.writeText(" ");
    console.writeNumber(entry.level);
    console.writeText("   ");
    // Right-aligned in five columns for 0..32767; a negative score is below every limit.
    for (int limit : {10000, 1000, 100, 10}) {
        if (entry.score < limit) console.writeText(" ");
    }
    console.writeNumber(entry.score);
}

void drawTrophies(Console& console) {
    for (std::size_t i = 0; i < kTrophy.size(); ++i) {
        int row = kTrophyTopRow + static_cast<int>(i);
        std::string glyphs = blockRow(kTrophy[i]);
        console.moveCursor(7, row);
        console.writeText(glyphs);
        console.moveCursor(62, row);
        console.writeText(glyphs);
    }
}

}  // namespace

void recordResult(Game& game, const std::string& name, int16_t score, int16_t level) {
    Console& console = game.console;
    HighScoreTable& table = game.highScoreTable;

    // Another program ranking into the same table waits from our read to our rewrite, and
    // this one for it: each ranks into the table the other left.
    {
        RecordFileLock writers(console, game.highScoreFile);
        openRecordFile(console, game.highScoreFile, kScoreRecordSize);
        for (int k = 1; k <= kStoredScores; ++k) readEntry(game, k);
        closeRecordFile(console, game.highScoreFile);

        const ScoreEntry entry{name.substr(0, kMaxScoreNameLength), score, level};
        table.slot[16] = entry;
        sortHighScores(table);
        // Equal entries keep their order, so the new one is the lowest of any like it: in slot
        // 16 it made no place in the table.
        int place = 0;
        for (int k = 1; k <= kStoredScores + 1; ++k)
            if (table.slot[k] == entry) place = k;
        if (place > kStoredScores) place = 0;

        // The new content replaces the old file only once it is wholly written (RecordFile).
        createRecordFile(console, game.highScoreFile, kScoreRecordSize);
        for (int k = 1; k <= kStoredScores; ++k) {
            ScoreRecord record = encodeScoreEntry(table.slot[k]);
            writeRecord(console, game.highScoreFile, record.data());
        }
        closeRecordFile(console, game.highScoreFile);

        GameEvent ended{GameEvent::Kind::kCampaignEnded};
        ended.name = entry.name;
        ended.level = level;
        ended.score = score;
        ended.place = place;
        console.tell(ended);
    }

    showHighScores(game);

    game.menuRow = kMenuRowHighScores;
    game.menuColumn = kMenuColumn;
    console.setBackColour(kBlack);
    console.clearScreen();
}

void showHighScores(Game& game) {
    Console& console = game.console;

    console.setBackColour(kLightGrey);
    console.clearScreen();
    console.setTextColour(kRed);
    for (std::string_view row : kHighScoreBanner) {
        console.writeText(blockRow(row));
        console.newLine();
    }
    console.newLine();  // row 9 stays empty
    console.writeText(std::string(kColumns, static_cast<char>(kGlyphBlock)));

    console.setTextColour(kYellow);
    openRecordFile(console, game.highScoreFile, kScoreRecordSize);
    for (int k = 1; k <= kStoredScores; ++k) {
        // Each record is read just before its line, so a short file stops with the lines
        // before it on the screen.
        readEntry(game, k);
        if (k == 2) console.setTextColour(kWhite);
        if (k == 3) console.setTextColour(kBrown);
        if (k == 4) console.setTextColour(kLightBlue);
        drawEntryLine(console, k, game.highScoreTable.slot[k]);
    }
    closeRecordFile(console, game.highScoreFile);

    console.setTextColour(kYellow);
    drawTrophies(console);
    console.setTextColour(kLightMagenta);
    console.setBackColour(kGreen);
    console.moveCursor(10, 25);
    console.writeText("ZARB");
    console.moveCursor(65, 25);
    console.writeText("ZARB");

    // One key value: the scan code of an arrow is left for whoever reads keys next.
    console.readKey();

    console.setBackColour(128);  // black
    console.clearScreen();
}

}  // namespace zarb

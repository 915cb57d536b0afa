// zarbset: the ZARB SETUP banner, a red and green frame, the question and four speeds in a
// box the arrow keys move. Enter writes the chosen delay unit to zarbset.dat; Esc ends.
#include "setup/setup.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/picture.h"
#include "console/record_file.h"
#include "content/game_files.h"
#include "content/pictures.h"
#include "content/settings.h"

namespace zarb {

namespace {

// The word SETUP, written right after each row of ZARB: two blanks, then five letters six
// wide. The P's last two rows are only its stem, so those rows are 32 glyphs, the others 36.
constexpr std::array<std::string_view, 5> kSetupBanner = {
    "   ##### ###### ###### ##  ## ##### ",
    "  ##     ##       ##   ##  ## ##  ##",
    "   ####  #####    ##   ##  ## ##### ",
    "      ## ##       ##   ##  ## ##",
    "  #####  ######   ##    ####  ##",
};
static_assert(kSetupBanner[0].size() == 36 && kSetupBanner[1].size() == 36 &&
              kSetupBanner[2].size() == 36 && kSetupBanner[3].size() == 32 &&
              kSetupBanner[4].size() == 32);

constexpr int kBannerColumn = 9;
constexpr int kLowerBannerTop = 46;

struct Choice {
    int16_t boxRow;  // choiceRow: the top row of the selection box
    std::string_view text;
    int16_t delayUnit;
};
constexpr std::array<Choice, 4> kChoices = {{
    {25, "Super rychly pocitac", kDelayUnitChoices[0]},
    {27, "Rychly pocitac", kDelayUnitChoices[1]},
    {29, "Normalni pocitac", kDelayUnitChoices[2]},
    {31, "Pomaly pocitac", kDelayUnitChoices[3]},
}};
constexpr int16_t kFirstChoiceRow = 25;
constexpr int16_t kLastChoiceRow = 31;

constexpr std::string_view kQuestion = "Vyber si svou rychlost pocitace";
constexpr int kAreaTop = 25;
constexpr int kAreaBottom = 33;
constexpr int kAreaLeft = 30;
constexpr int kAreaWidth = 22;  // columns 30 to 51
constexpr int kTextColumn = 31;
constexpr int kLeftMarkerColumn = 29;
constexpr int kRightMarkerColumn = 52;

constexpr int kBoxInnerWidth = 20;

void block(Console& c, int colour, int column, int row) {
    c.setTextColour(colour);
    writeBlockAt(c, column, row);
}

void drawBanner(Console& c) {
    // Top and bottom copies row by row, alternating: 1, 46, 2, 47, ...
    for (std::size_t i = 0; i < kTitleBanner.size(); ++i) {
        for (int row : {1 + static_cast<int>(i), kLowerBannerTop + static_cast<int>(i)}) {
            c.moveCursor(kBannerColumn, row);
            c.setTextColour(kRed);
            c.writeText(blockRow(kTitleBanner[i]));
            c.setTextColour(kGreen);
            c.writeText(blockRow(kSetupBanner[i]));
        }
    }
}

// Red on the left half, green on the right, one block at a time so that the lines grow as
// the screen is built: the long rows from both ends inward, the box rows from the middle out.
void drawFrame(Console& c) {
    for (int i = 1; i <= 40; ++i) {
        block(c, kRed, i, 7);
        block(c, kRed, i, 44);
        block(c, kGreen, 81 - i, 7);
        block(c, kGreen, 81 - i, 44);
    }
    for (int i = 8; i <= 10; ++i) {
        block(c, kRed, 40, i);
        block(c, kGreen, 41, i);
        block(c, kRed, 40, 51 - i);
        block(c, kGreen, 41, 51 - i);
        block(c, kRed, 40, i + 8);
        block(c, kGreen, 41, i + 8);
    }
    for (int i = 1; i <= 20; ++i) {
        for (int row : {11, 40, 15, 19}) {
            block(c, kRed, 41 - i, row);
            block(c, kGreen, 40 + i, row);
        }
    }
    for (int i = 1; i <= 5; ++i) {
        block(c, kRed, 20, 10 + i);
        block(c, kGreen, 61, 10 + i);
    }
    for (int i = 1; i <= 22; ++i) {
        block(c, kRed, 20, 18 + i);
        block(c, kGreen, 61, 18 + i);
    }
}

void drawBoxRow(Console& c, int row, uint8_t left, uint8_t fill, uint8_t right) {
    c.moveCursor(kAreaLeft, row);
    c.writeGlyph(left);
    for (int i = 0; i < kBoxInnerWidth; ++i) c.writeGlyph(fill);
    c.writeGlyph(right);
}

void drawChoices(Console& c, int16_t choiceRow) {
    c.setBackColour(kCyan);
    c.setTextColour(kBlue);
    c.moveCursor(25, 13);
    c.writeText(kQuestion);
    // Blanking the whole area wipes the box of the previous pass.
    for (int row = kAreaTop; row <= kAreaBottom; ++row) {
        c.moveCursor(kAreaLeft, row);
        c.writeText(std::string(kAreaWidth, ' '));
    }
    for (const Choice& choice : kChoices) {
        c.moveCursor(kTextColumn, choice.boxRow + 1);
        c.writeText(choice.text);
    }
    c.setTextColour(kYellow);
    drawBoxRow(c, choiceRow, kGlyphLineDownRight, kGlyphLineHorizontal, kGlyphLineDownLeft);
    c.moveCursor(kAreaLeft, choiceRow + 1);
    c.writeGlyph(kGlyphLineVertical);
    c.moveCursor(kAreaLeft + kAreaWidth - 1, choiceRow + 1);
    c.writeGlyph(kGlyphLineVertical);
    drawBoxRow(c, choiceRow + 2, kGlyphLineUpRight, kGlyphLineHorizontal, kGlyphLineUpLeft);
}

const Choice& choiceAt(int16_t choiceRow) {
    for (const Choice& choice : kChoices) {
        if (choice.boxRow == choiceRow) return choice;
    }
    return kChoices.front();  // choiceRow is always one of the four
}

// Writes the chosen unit as the file's one record and moves the markers to its row. The
// record file writes a new file and puts it in place at the close, so a failure on the way
// stops the program with the old settings still there.
void takeChoice(Console& c, RecordFile& settings, const Choice& choice) {
    writeDelayUnit(c, settings, choice.delayUnit);

    c.setTextColour(kBlack);
    for (int row = kAreaTop; row <= kAreaBottom; ++row) {
        c.moveCursor(kLeftMarkerColumn, row);
        c.writeGlyph(kGlyphSpace);
        c.moveCursor(kRightMarkerColumn, row);
        c.writeGlyph(kGlyphSpace);
    }
    c.setTextColour(kMagenta);
    c.moveCursor(kLeftMarkerColumn, choice.boxRow + 1);
    c.writeGlyph(kGlyphArrowRight);
    c.moveCursor(kRightMarkerColumn, choice.boxRow + 1);
    c.writeGlyph(kGlyphArrowLeft);

    closeRecordFile(c, settings);
}

}  // namespace

void runSetup(Console& c) {
    int16_t choiceRow = kFirstChoiceRow;
    c.setTextMode(TextMode::Text80x50);
    RecordFile settings;
    bindRecordFile(settings, kSettingsFileName);
    removeUnfinishedRewrites(c.files(), kSettingsFileName);  // left by a rewrite that was killed

    for (;;) {
        // Every pass draws the whole screen again over the last one.
        drawBanner(c);
        drawFrame(c);
        drawChoices(c, choiceRow);

        // One key value a pass: an arrow's 0 only redraws; P and H move like the arrows.
        const uint8_t key = c.readKey();
        if (key == kKeyDown) {
            choiceRow = static_cast<int16_t>(choiceRow + 2);
            if (choiceRow > kLastChoiceRow) choiceRow = kFirstChoiceRow;
        }
        if (key == kKeyUp) {
            choiceRow = static_cast<int16_t>(choiceRow - 2);
            if (choiceRow < kFirstChoiceRow) choiceRow = kLastChoiceRow;
        }
        c.setBackColour(kBlack);
        if (key == kKeyEnter) takeChoice(c, settings, choiceAt(choiceRow));
        if (key == kKeyEsc) break;
    }

    c.setTextMode(TextMode::Text80x25);
    c.setBackColour(kBlack);
    c.setTextColour(kLightGrey);
    c.endProgram(0);
}

}  // namespace zarb

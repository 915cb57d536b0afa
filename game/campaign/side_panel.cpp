#include "game/campaign/side_panel.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "console/console.h"
#include "game/game.h"

namespace zarb {

namespace {

// Attributes written straight into the panel's cells.
constexpr TextAttribute kPupilFill = 34;   // green on green
constexpr TextAttribute kBlankFill = 255;  // blinking white on light grey: light grey on spaces

// The panel as every set-up leaves it before the texts and the pupils: columns 51 to 79 of
// rows 1 to 50. Each character is an ink of kInks: '#' and the capitals are blocks, ' ', '-',
// ':' and '~' only recolour a cell and keep its glyph (a space of the cleared screen), '.'
// leaves a cell as it is. The frame and the lines of the two boxes take the worm's colour.
constexpr int kPanelLeft = 51;
constexpr std::array<std::string_view, 50> kPanel = {
    "#############################",  // 1
    "#---------------------------#",  // 2
    "#---------------------------#",  // 3
    "#---------------------------#",  // 4
    "#VVVVVVVVVVVVVVVVVVVVVVVVVVV#",  // 5
    "#---------------------------#",  // 6
    "#---------------------------#",  // 7
    "#---------------------------#",  // 8
    "#---------------------------#",  // 9
    "#---------------------------#",  // 10
    "#---------------------------#",  // 11
    "#---------------------------#",  // 12
    "#---------------------------#",  // 13
    "#---------------------------#",  // 14
    "#VVVVVVVVVVVVVVVVVVVVVVVVVVV#",  // 15
    "#...........................#",  // 16
    "#....MMMMMMMMMMMMMMMMMMM....#",  // 17
    "#..KM                   MK..#",  // 18
    "#..M  KKKKKK     KKKKKK  M..#",  // 19
    "#.M  K::::::K   K::::::K  M.#",  // 20
    "#.M K::::::::K K::::::::K M.#",  // 21
    "#.M K::::::::K K::::::::K M.#",  // 22
    "#.M K::::::::K K::::::::K M.#",  // 23
    "#.M K::::::::K K::::::::K M.#",  // 24
    "#.M K::::::::K K::::::::K M.#",  // 25
    "#.M K::::::::K K::::::::K M.#",  // 26
    "#.M  K::::::K   K::::::K  M.#",  // 27
    "#.M   KKKKKK     KKKKKK   M.#",  // 28
    "#.M                       M.#",  // 29
    "#.M   RRRRRRRRRRRRRRRRR   M.#",  // 30
    "#.M  R~K~~K~~~K~~~K~~K~R  M.#",  // 31
    "#.M R~~K~~K~~~K~~~K~~K~~R M.#",  // 32
    "#.M R~~K~~K~~~K~~~K~~K~~R M.#",  // 33
    "#.M R~~K~~K~~~K~~~K~~K~~R M.#",  // 34
    "#.M RKKKKKKKKKKKKKKKKKKKR M.#",  // 35
    "#.M R~~K~~K~~~K~~~K~~K~~R M.#",  // 36
    "#.M R~~K~~K~~~K~~~K~~K~~R M.#",  // 37
    "#.M  R~K~~K~~~K~~~K~~K~R  M.#",  // 38
    "#..M  RRRRRRRRRRRRRRRRR  M..#",  // 39
    "#..KM                   MK..#",  // 40
    "#....MMMMMMMMMMMMMMMMMMM....#",  // 41
    "#.....LLLLLLLLLLLLLLLLL.....#",  // 42
    "#....L                 L....#",  // 43
    "#....L                 L....#",  // 44
    "#....L                 L....#",  // 45
    "#....L                 L....#",  // 46
    "#.....LLLLLLLLLLLLLLLLL.....#",  // 47
    "#....L                 L....#",  // 48
    "#....L                 L....#",  // 49
    "#....L                 L....#",  // 50
};

// A block in `attribute`, or the attribute alone under the cell's glyph. Where the worm's colour
// is the foreground it is added to the background's byte. The blocks of the face keep the
// value box's green as their background, which a block never shows.
struct Ink {
    char symbol;
    bool block;
    bool wormColoured;
    TextAttribute attribute;
};
constexpr std::array<Ink, 10> kInks = {{
    {'#', true, true, 0x00},          // the frame: the worm's colour on black
    {'V', true, true, 0x20},          // the frame inside the value box: on green
    {'L', true, true, 0x50},          // the level box's lines: on magenta
    {'M', true, false, 0x25},         // the face's outline: magenta
    {'K', true, false, 0x20},         // black: the face's corners, the eyes' rims, teeth, jaws
    {'R', true, false, 0x24},         // the lips: red
    {'-', false, true, 0x20},         // the value box: the worm's colour on green
    {' ', false, false, 85},          // the face and the level box: magenta on magenta
    {':', false, false, 119},         // the eyes: light grey on light grey
    {'~', false, false, kBlankFill},  // the mouth
}};

constexpr const Ink* inkOf(char symbol) {
    for (const Ink& ink : kInks)
        if (ink.symbol == symbol) return &ink;
    return nullptr;
}

// Every row spans the panel's 29 columns, and every character is an ink or '.'.
constexpr bool panelIsWhole() {
    for (std::string_view row : kPanel) {
        if (row.size() != 29) return false;
        for (char symbol : row)
            if (symbol != '.' && inkOf(symbol) == nullptr) return false;
    }
    return true;
}
static_assert(panelIsWhole());

void drawPanelPicture(Console& console, int16_t wormColour) {
    for (std::size_t r = 0; r < kPanel.size(); ++r) {
        for (std::size_t c = 0; c < kPanel[r].size(); ++c) {
            const Ink* ink = inkOf(kPanel[r][c]);
            if (ink == nullptr) continue;
            const int column = kPanelLeft + static_cast<int>(c);
            const int row = 1 + static_cast<int>(r);
            const int attribute = ink->attribute + (ink->wormColoured ? wormColour : 0);
            if (ink->block) console.setCellGlyph(column, row, kGlyphBlock);
            console.setCellAttribute(column, row, static_cast<TextAttribute>(attribute));
        }
    }
}

// A pupil is a square of 4 x 4 cells; the right one stands 11 columns right of the left one.
constexpr int kPupilSize = 4;
constexpr int kRightPupilOffset = 11;

void fillPupils(Console& console, int column, int row, TextAttribute attribute) {
    for (int left : {column, column + kRightPupilOffset})
        for (int r = row; r < row + kPupilSize; ++r)
            for (int c = left; c < left + kPupilSize; ++c)
                console.setCellAttribute(c, r, attribute);
}

// The name, cut at the value box's edge so that it never runs over the frame or the playfield.
void writeName(Console& console, const std::string& name) {
    console.moveCursor(61, 3);
    console.writeText(std::string_view(name).substr(0, kPanelNameWidth));
}

void writeValues(Console& console, const AttemptState& attempt, int16_t shownScore) {
    console.moveCursor(53, 7);
    console.writeText("RYCHLOST : ");
    console.writeNumber(attempt.stepPause);
    console.moveCursor(53, 9);
    console.writeText("DELKA    : ");
    console.writeNumber(attempt.wormLength);
    console.moveCursor(53, 11);
    console.writeText("CAS      : ");
    console.writeNumber(attempt.timeCounter / 10);
    console.moveCursor(53, 13);
    console.writeText("SCORE    : ");
    console.writeNumber(shownScore);
}

// "ZIVOTY " in the worm's colour on the level box's magenta, then the lives.
void writeLives(Console& console, int16_t wormColour, int16_t lives) {
    console.setTextColour(wormColour);
    console.setBackColour(kMagenta);
    console.moveCursor(61, 49);
    console.writeText("ZIVOTY ");
    drawLives(console, lives);
}

// The pupils look two cells from straight ahead toward the heading.
void placePupils(AttemptState& attempt, Heading heading) {
    const Step toward = stepOf(heading);
    attempt.pupilColumn = static_cast<int16_t>(kPupilColumnAhead + 2 * toward.column);
    attempt.pupilRow = static_cast<int16_t>(kPupilRowAhead + 2 * toward.row);
}

// The level and the score the panel now shows, for those outside the game.
void tellShown(Console& console, int16_t level, int16_t score) {
    GameEvent shown{GameEvent::Kind::kPanelShown};
    shown.level = level;
    shown.score = score;
    console.tell(shown);
}

}  // namespace

void drawLives(Console& console, int16_t lives) {
    console.setTextColour(kRed);
    if (lives <= 0) return;
    if (lives <= 3) {
        for (int i = 0; i < lives; ++i) console.writeGlyph(kGlyphHeart);
        return;
    }
    console.writeNumber(lives);
    console.writeGlyph('x');
    console.writeGlyph(kGlyphHeart);
}

void drawSidePanel(Game& game, const CampaignState& campaign, AttemptState& attempt) {
    Console& console = game.console;
    drawPanelPicture(console, game.wormColour1);

    attempt.pupilColumn = kPupilColumnAhead;
    attempt.pupilRow = kPupilRowAhead;
    fillPupils(console, attempt.pupilColumn, attempt.pupilRow, kPupilFill);

    console.setTextColour(game.wormColour1);
    console.setBackColour(kGreen);
    writeName(console, game.playerName1);
    writeValues(console, attempt, campaign.score);

    console.setTextColour(game.wormColour1);
    console.setBackColour(kMagenta);
    console.moveCursor(62, 45);
    console.writeText("LEVEL ");
    console.writeNumber(campaign.level);
    writeLives(console, game.wormColour1, campaign.lives);
    tellShown(console, campaign.level, campaign.score);
}

void refreshSidePanel(Game& game, const CampaignState& campaign, const AttemptState& attempt) {
    Console& console = game.console;
    writeLives(console, game.wormColour1, campaign.lives);

    console.setTextColour(game.wormColour1);
    console.setBackColour(kGreen);
    writeName(console, game.playerName1);
    const int16_t shown = chargedScore(campaign.score, attempt.timeCounter);
    writeValues(console, attempt, shown);
    tellShown(console, campaign.level, shown);
}

void lookToward(Console& console, AttemptState& attempt, Heading heading) {
    const int16_t column = attempt.pupilColumn, row = attempt.pupilRow;
    placePupils(attempt, heading);
    // Pupils that stay where they were are filled again over themselves: the same cells as
    // blanking them first.
    if (attempt.pupilColumn != column || attempt.pupilRow != row) fillPupils(console, column, row, kBlankFill);
    fillPupils(console, attempt.pupilColumn, attempt.pupilRow, kPupilFill);
}

}  // namespace zarb

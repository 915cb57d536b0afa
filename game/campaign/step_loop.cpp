#include "game/campaign/step_loop.h"

#include <algorithm>

#include "console/console.h"
#include "game/campaign/side_panel.h"
#include "game/game.h"

namespace zarb {

namespace {

constexpr int16_t kBonusLifeStep = 1000;  // a life for passing each thousand ...
constexpr int16_t kBonusLives = 9;        // ... up to 9000

// The head may stand in the playfield's interior only; beyond lies the border. Only the edge
// the worm travels toward is looked at.
bool pastTheEdge(const AttemptState& attempt) {
    switch (attempt.heading) {
        case Heading::Right:
        case Heading::Right2: return attempt.headColumn > kInteriorLast;
        case Heading::Left:
        case Heading::Left2: return attempt.headColumn < kInteriorFirst;
        case Heading::Up:
        case Heading::Up2: return attempt.headRow < kInteriorFirst;
        case Heading::Down:
        case Heading::Down2: return attempt.headRow > kInteriorLast;
    }
    return false;
}

void steer(AttemptState& attempt) {
    switch (attempt.lastKey) {
        case kKeyRight: attempt.heading = Heading::Right; break;
        case kKeyLeft: attempt.heading = Heading::Left; break;
        case kKeyUp: attempt.heading = Heading::Up; break;
        case kKeyDown: attempt.heading = Heading::Down; break;
        default: break;
    }
}

// The body slots that name the cell of `slot`, or nothing for a cell off the grid.
uint16_t* bodySlotsNaming(AttemptState& attempt, const TrailSlot& slot) {
    if (!ScreenGrid::inside(slot.column, slot.row)) return nullptr;
    return &attempt.bodySlotsNaming[ScreenGrid::indexOf(slot.column, slot.row)];
}

// The rule itself: each slot's cell is recoloured, from the oldest slot to the newest, so a cell
// named by a body slot and by an older slot ends in the worm's colour. The body slots are
// counted for the steps after.
void paintWholeTrail(Console& console, AttemptState& attempt, int body, TextAttribute bodyAttribute) {
    for (int k = kTrailSlots; k > body; --k) {
        const TrailSlot& slot = attempt.slot(k);
        console.setCellAttribute(slot.column, slot.row, kLeftAttribute);
    }
    for (int k = body; k >= 1; --k) {
        const TrailSlot& slot = attempt.slot(k);
        console.setCellAttribute(slot.column, slot.row, bodyAttribute);
    }
    attempt.bodySlotsNaming.fill(0);
    for (int k = 1; k <= body; ++k)
        if (uint16_t* naming = bodySlotsNaming(attempt, attempt.slot(k))) ++*naming;
    attempt.countedBody = static_cast<int16_t>(body);
    attempt.countedColour = bodyAttribute;
}

// Every slot moves one place back, the head's cell entering slot 1; then the trail is painted
// by the rule above. Shifting first and painting after gives the very cells of a pass that
// shifts and paints slot by slot, since each slot is painted with its new value.
//
// Painted so, a cell a slot names is in the worm's colour when a body slot names it and black
// otherwise. From one step to the next that changes for two cells at most: the head's cell,
// now slot 1, and the cell of the body's last slot when the body did not grow, which turns
// black unless another body slot names it too. Between two steps nothing else paints a cell
// that a slot names (a cell of the playfield: a head past it has crashed) but the head on the
// cell that becomes slot 1. So once the trail is painted whole, a step paints those two cells
// alone, the very cells the rule gives. A body of another length or colour (set from outside
// the steps) brings back the whole rule.
void moveTrail(Console& console, AttemptState& attempt, TextAttribute bodyAttribute) {
    const TrailSlot head{attempt.headRow, attempt.headColumn};
    attempt.pushSlot(head);
    const int body = std::clamp<int>(attempt.wormLength, 0, kTrailSlots);
    const int counted = attempt.countedBody;
    const bool grew = body == counted + 1;
    if (counted > 0 && (grew || body == counted) && body < kTrailSlots && bodyAttribute == attempt.countedColour) {
        if (uint16_t* naming = bodySlotsNaming(attempt, head)) ++*naming;
        if (!grew) {
            const TrailSlot& left = attempt.slot(body + 1);  // the body's last slot before the step
            uint16_t* naming = bodySlotsNaming(attempt, left);
            if (naming && --*naming == 0) console.setCellAttribute(left.column, left.row, kLeftAttribute);
        }
        console.setCellAttribute(head.column, head.row, bodyAttribute);
        attempt.countedBody = static_cast<int16_t>(body);
    } else {
        paintWholeTrail(console, attempt, body, bodyAttribute);
    }
    console.setCellGlyph(head.column, head.row, kGlyphBlock);
}

// Falls by 10 to 250, rises by 10 to 300, and so on; the first step's 800 (and an apple's rise
// to 790) drops straight into that band at 280.
void sweepTone(AttemptState& attempt) {
    attempt.stepTone = static_cast<int16_t>(attempt.stepTone + (attempt.toneRising ? 10 : -10));
    if (attempt.stepTone == 250) attempt.toneRising = true;
    if (attempt.stepTone == 300) attempt.toneRising = false;
    if (attempt.stepTone == 790) attempt.stepTone = 280;
}

}  // namespace

// The order of what a step does is the game's own: each part reads the cells and values the
// parts before it left.
bool playStep(Game& game, CampaignState& campaign, AttemptState& attempt) {
    Console& console = game.console;

    // The panel shows the values as the previous step left them.
    refreshSidePanel(game, campaign, attempt);

    const Step ahead = stepOf(attempt.heading);
    const int aheadColumn = attempt.headColumn + ahead.column;
    const int aheadRow = attempt.headRow + ahead.row;
    const uint8_t aheadGlyph = console.cellGlyph(aheadColumn, aheadRow);

    // An apple ahead is eaten: the worm grows by one, scores 10 and the tone jumps to 400 Hz.
    if (aheadGlyph == kGlyphApple) {
        attempt.wormLength = static_cast<int16_t>(attempt.wormLength + 1);
        campaign.score = saturated(long{campaign.score} + 10);
        attempt.stepTone = 400;
    }

    // An extra life for each thousand from 1000 to 9000, each once a campaign, on the first
    // step the score is above it.
    for (int16_t k = 1; k <= kBonusLives; ++k) {
        if (campaign.score > kBonusLifeStep * k && campaign.bonusLivesGiven == k - 1) {
            campaign.bonusLivesGiven = k;
            campaign.lives = static_cast<int16_t>(campaign.lives + 1);
        }
    }

    // A crash costs a life: a wall ahead or a block of the worm's own body. A block the tail
    // has left (black) is free, and so is every other glyph.
    if (aheadGlyph == kGlyphBlock) {
        const TextAttribute attribute = console.cellAttribute(aheadColumn, aheadRow);
        if (attribute == kWallAttribute || attribute == game.wormColour1) {
            campaign.lives = static_cast<int16_t>(campaign.lives - 1);
            attempt.crashed = true;
        }
    }

    // The worm moves, also in the step in which it crashed, so its head covers what it ran
    // into. A head beyond the interior is a crash as well, one that takes no life of its own.
    moveTrail(console, attempt, static_cast<TextAttribute>(game.wormColour1));
    attempt.headColumn = static_cast<int16_t>(aheadColumn);
    attempt.headRow = static_cast<int16_t>(aheadRow);
    console.setCellGlyph(attempt.headColumn, attempt.headRow, kGlyphFace);
    if (pastTheEdge(attempt)) attempt.crashed = true;
    console.setCellAttribute(attempt.headColumn, attempt.headRow, kHeadAttribute);
    if (attempt.crashed) {
        GameEvent crash{GameEvent::Kind::kWormCrashed};
        crash.player = 1;
        console.tell(crash);
    }
    lookToward(console, attempt, attempt.heading);

    // The step's tone sounds through its pause, then sweeps on.
    console.startTone(attempt.stepTone);
    console.pause(static_cast<uint32_t>(attempt.stepPause < 0 ? 0 : attempt.stepPause));
    console.stopTone();
    sweepTone(attempt);

    // Every step adds stepPause / 1000 to the time: only paces of a second or more count.
    attempt.timeCounter = saturated(long{attempt.timeCounter} + attempt.stepPause / 1000);

    // At most one key a step (an extended key's two values), read after the pause; after a
    // crash one is waited for. Only a step that reads a key ends the attempt: after a crash,
    // with every apple eaten, or on Esc.
    if (!attempt.crashed && !console.keyWaiting()) return false;
    attempt.lastKey = console.readKey();
    if (attempt.lastKey == kKeyExtended) attempt.lastKey = console.readKey();
    steer(attempt);
    return attempt.crashed || attempt.wormLength - 1 == attempt.appleCount || attempt.lastKey == kKeyEsc;
}

void runAttempt(Game& game, CampaignState& campaign, AttemptState& attempt) {
    attempt.stepTone = 800;
    attempt.toneRising = false;
    while (!playStep(game, campaign, attempt)) {
    }
}

}  // namespace zarb

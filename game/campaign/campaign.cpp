/*
 * Plays the single-player campaign as a loop of attempts: set-up draws the field and waits for a
 * key, the step loop plays, and the end box decides whether to go round again. The campaign state
 * passes by reference through all three, while the attempt state is rebuilt each round.
 */
#include "game/campaign/campaign.h"

#include "console/console.h"
#include "game/campaign/attempt_end.h"
#include "game/campaign/levels.h"
#include "game/playfield.h"
#include "game/campaign/side_panel.h"
#include "game/campaign/step_loop.h"
#include "game/scores/high_scores.h"
#include "game/game.h"

namespace zarb {

AttemptState setUpAttempt(Game& game, CampaignState& campaign) {
    Console& console = game.console;
    AttemptState attempt;  // every trail slot starts as (row 2, column 2)
    attempt.crashed = false;

    console.setBackColour(kBlack);
    console.clearScreen();
    attempt.headColumn = 2;
    attempt.headRow = 2;
    attempt.wormLength = 1;
    attempt.appleCount = appleCountOf(campaign.level);
    attempt.timeCounter = 0;
    attempt.stepPause = static_cast<int16_t>(10 * game.delayUnit);
    // Comes before drawSidePanel, which prints this score. Replaying level 1 after a lost life
    // also lands here, wiping the time charged for the failed attempt.
    if (campaign.level == 1) campaign.score = 0;

    drawLevelWalls(console, campaign.level);
    drawBorder(console);
    drawSidePanel(game, campaign, attempt);

    console.setCellGlyph(2, 2, kGlyphFace);
    console.setCellAttribute(attempt.headColumn, attempt.headRow, kHeadAttribute);

    console.seedRandom();
    console.moveCursor(2, 2);  // the text cursor stands on the head while the player is waited for
    placeApples(console, attempt.appleCount);

    GameEvent began{GameEvent::Kind::kAttemptBegan};
    began.level = campaign.level;
    began.lives = campaign.lives;
    console.tell(began);
    (void)console.readKey();
    // finishAttempt reads Esc in lastKey as quitting; since the start key is not stored here,
    // starting with Esc does not quit.
    attempt.lastKey = kKeyRight;
    attempt.heading = Heading::Right;
    return attempt;
}

CampaignState playCampaign(Game& game) {
    CampaignState campaign;
    campaign.level = 1;
    campaign.lives = 3;
    campaign.bonusLivesGiven = 0;
    bool goesOn = true;
    while (goesOn) {
        AttemptState attempt = setUpAttempt(game, campaign);
        runAttempt(game, campaign, attempt);
        goesOn = finishAttempt(game, campaign, attempt);
    }
    return campaign;
}

void runCampaign(Game& game) {
    const CampaignState result = playCampaign(game);
    // After a full win the level passed on is 11, not 10.
    recordResult(game, game.playerName1, result.score, result.level);
}

}  // namespace zarb

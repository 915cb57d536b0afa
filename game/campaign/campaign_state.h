// What the single-player campaign remembers: the state kept across all its attempts, and the
// state of one attempt, which every attempt's set-up makes afresh.
#pragma once

#include <array>
#include <cstdint>

#include "console/screen_grid.h"
#include "game/playfield.h"

namespace zarb {

struct CampaignState {
    int16_t level = 1;            // 1..10; 11 once the tenth level is completed
    int16_t lives = 3;
    int16_t bonusLivesGiven = 0;  // how many of the thresholds 1000..9000 gave their life
    int16_t score = 0;            // set to 0 by every set-up at level 1; may go negative
};

// Where the side panel's pupils stand at every set-up, looking straight ahead: the top left
// cell of the left pupil.
constexpr int16_t kPupilColumnAhead = 58;
constexpr int16_t kPupilRowAhead = 22;

struct AttemptState {
    int16_t headColumn = 2;
    int16_t headRow = 2;
    Heading heading = Heading::Right;
    int16_t wormLength = 1;   // body cells behind the head
    int16_t appleCount = 0;   // the level is completed when wormLength - 1 equals it
    int16_t timeCounter = 0;  // the panel's CAS shows a tenth of it
    int16_t stepPause = 0;    // delay ticks of each step: 10 x delayUnit
    bool crashed = false;
    uint8_t lastKey = kKeyRight;
    int16_t stepTone = 800;
    bool toneRising = false;
    int16_t pupilColumn = kPupilColumnAhead;
    int16_t pupilRow = kPupilRowAhead;

    // The head's last 2500 cells, newest first: slot 1 is the cell just behind the head, slots
    // 1..wormLength are the body and slot wormLength + 1 is the cell the tail has just left.
    // A ring, slot 1 at `newestSlot` and slot k k - 1 places after it, so that moving every
    // slot one place back moves slot 1 alone.
    std::array<TrailSlot, kTrailSlots> bodyTrail{};
    int16_t newestSlot = 0;

    TrailSlot& slot(int k) { return bodyTrail[ringIndex(k)]; }
    const TrailSlot& slot(int k) const { return bodyTrail[ringIndex(k)]; }
    // Every slot one place back, `newest` in slot 1; the oldest falls off.
    void pushSlot(TrailSlot newest) {
        newestSlot = static_cast<int16_t>(newestSlot == 0 ? kTrailSlots - 1 : newestSlot - 1);
        bodyTrail[static_cast<std::size_t>(newestSlot)] = newest;
    }

    // Kept by the steps so that each repaints only the cells of the trail whose colour it
    // changes (step_loop.cpp): how many body slots name each cell of the grid, counted with
    // the body `countedBody` long in `countedColour` (0: not counted; the next step paints
    // every slot and counts).
    std::array<uint16_t, kColumns * kRows> bodySlotsNaming{};
    int16_t countedBody = 0;
    TextAttribute countedColour = 0;

private:
    std::size_t ringIndex(int k) const {
        const int at = newestSlot + k - 1;
        return static_cast<std::size_t>(at >= kTrailSlots ? at - kTrailSlots : at);
    }
};

// The score with the attempt's time so far charged: what the panel shows and what the end
// of an attempt leaves.
constexpr int16_t chargedScore(int16_t score, int16_t timeCounter) {
    return saturated(long{score} - timeCounter / 10);
}

}  // namespace zarb

// zarb in a web page: the first visit gets the delivered table and the designed pace, then
// the game starts as it does on a terminal, recorded; with a friend, over the lockstep; or
// against the computer, whose keys the recording keeps.
#include <emscripten.h>

#include <random>

#include "content/delivered_table.h"
#include "content/missing_files.h"
#include "frontends/web/page_recording.h"
#include "frontends/web/run_in_browser.h"
#include "game/game.h"
#include "game/match/computer_player.h"
#include "game/shell/start_up.h"
#include "net/web/page_session.h"
#include "session/second_player_layer.h"

// clang-format off
// Whether the page chose the computer as this run's player two (modules/opponent.js).
EM_JS(int, zarb_js_against_computer, (), { return Module.zarbPage.againstComputer ? 1 : 0; });
// clang-format on

namespace {

// `inside` (the page's recording) over the computer's seat when the page asks for it: the
// second player's layer stands under the recorder, so the recording keeps the computer's keys
// and plays back without it, as the native program's does.
zarb::RunLayer againstComputer(zarb::RunLayer inside) {
    return [inside = std::move(inside)](zarb::Devices& devices, const zarb::RunOn& run) {
        const zarb::RunOn recorded = [&](zarb::Devices& d) { return inside ? inside(d, run) : run(d); };
        if (!zarb_js_against_computer()) return recorded(devices);
        std::random_device entropy;
        zarb::ComputerPlayer player(entropy(), zarb::Skill::person());
        return zarb::secondPlayerLayer(player)(devices, recorded);
    };
}

}  // namespace

int main() {
    return zarb::runInBrowser([](zarb::Console& console) {
        zarb::provideMissingFiles(console, zarb::deliveredTable());
        zarb::Game game(console);
        zarb::startUp(game);
    }, zarb::net::pageFriendLayer(
           againstComputer(zarb::web::pageSessionLayer(zarb::recording::Program::kZarb, zarb::deliveredTable())),
           zarb::deliveredTable()));
}

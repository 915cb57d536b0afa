// zarb in a web page: the first visit gets the delivered table and the designed pace, then
// the game starts as it does on a terminal, recorded; with a friend, over the lockstep.
#include "content/delivered_table.h"
#include "content/missing_files.h"
#include "frontends/web/page_recording.h"
#include "frontends/web/run_in_browser.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "net/web/page_session.h"

int main() {
    return zarb::runInBrowser([](zarb::Console& console) {
        zarb::provideMissingFiles(console, zarb::deliveredTable());
        zarb::Game game(console);
        zarb::startUp(game);
    }, zarb::net::pageFriendLayer(zarb::web::pageSessionLayer(zarb::recording::Program::kZarb, zarb::deliveredTable()),
                                  zarb::deliveredTable()));
}

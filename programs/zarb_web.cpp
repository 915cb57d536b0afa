// zarb in a web page: the first visit gets the delivered table and the designed pace, then
// the game starts as it does on a terminal.
#include "content/first_visit.h"
#include "frontends/web/run_in_browser.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "content/delivered_table.h"

int main() {
    return zarb::runInBrowser([](zarb::Console& console) {
        zarb::web::provideFirstVisitFiles(console, zarb::web::deliveredTable());
        zarb::Game game(console);
        zarb::startUp(game);
    });
}

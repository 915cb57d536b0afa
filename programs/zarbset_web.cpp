// zarbset in a web page, beside the game in the same browser storage.
#include "content/first_visit.h"
#include "frontends/web/run_in_browser.h"
#include "setup/setup.h"
#include "content/delivered_table.h"

int main() {
    return zarb::runInBrowser([](zarb::Console& console) {
        zarb::web::provideFirstVisitFiles(console, zarb::web::deliveredTable());
        zarb::runSetup(console);
    });
}

// zarbset in a web page, beside the game in the same browser storage.
#include "console/web/first_visit.h"
#include "console/web/run_in_browser.h"
#include "setup/setup.h"
#include "web/delivered_table.h"

int main() {
    return zarb::runInBrowser([](zarb::Console& console) {
        zarb::web::provideFirstVisitFiles(console, zarb::web::deliveredTable());
        zarb::runSetup(console);
    });
}

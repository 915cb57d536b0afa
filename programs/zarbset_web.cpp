// zarbset in a web page, beside the game in the same browser storage.
#include "content/delivered_table.h"
#include "content/missing_files.h"
#include "frontends/web/page_recording.h"
#include "frontends/web/run_in_browser.h"
#include "setup/setup.h"

int main() {
    return zarb::runInBrowser([](zarb::Console& console) {
        zarb::provideMissingFiles(console, zarb::deliveredTable());
        zarb::runSetup(console);
    }, zarb::web::pageSessionLayer(zarb::recording::Program::kZarbset, zarb::deliveredTable()));
}

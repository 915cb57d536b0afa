/*
 * Runs the setup program on the terminal until it ends itself.
 */
#include "console/terminal/run_on_terminal.h"
#include "setup/setup.h"

int main() {
    return zarb::runOnTerminal([](zarb::Console& console) { zarb::runSetup(console); });
}

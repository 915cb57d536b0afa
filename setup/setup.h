// zarbset: asks how fast the computer is and writes the delay unit to zarbset.dat.
#pragma once

namespace zarb {

class Console;

// Runs until Esc and ends the program with exit code 0.
[[noreturn]] void runSetup(Console& console);

}  // namespace zarb

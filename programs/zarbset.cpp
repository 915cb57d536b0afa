// zarbset: the setup utility, on the terminal or in a window of its own, as the command line says.
#include "programs/native_start.h"
#include "setup/setup.h"

namespace {

void runSetup(zarb::Console& console) { zarb::runSetup(console); }

}  // namespace

int main(int argc, char** argv) {
    return zarb::runNativeProgram(argc, argv, {"zarbset", "ZARBSET", zarb::recording::Program::kZarbset}, runSetup);
}

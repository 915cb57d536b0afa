#include "console/run_program.h"

namespace zarb {

int runProgram(Devices& devices, const std::function<void(Console&)>& program) {
    int exitCode = 0;
    {
        Console console(devices);
        try {
            program(console);
            console.present();  // a program that simply returns still shows its last screen
        } catch (const ProgramEnd& end) {
            exitCode = end.exitCode;
        }
    }
    devices.speaker.stop();
    return exitCode;
}

}  // namespace zarb

// The key check after a wait, on a pseudo-terminal put in the place of standard input.
#include "frontends/terminal/input_pump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "console/posix/signals.h"

namespace zarb::terminal {
namespace {

// A raw pseudo-terminal as standard input for the test's lifetime; keys are typed on its master.
class KeyboardOnATerminal {
public:
    KeyboardOnATerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        termios modes{};
        tcgetattr(slave, &modes);
        cfmakeraw(&modes);
        tcsetattr(slave, TCSANOW, &modes);
        savedStdin_ = dup(STDIN_FILENO);
        ok_ = savedStdin_ >= 0 && dup2(slave, STDIN_FILENO) == STDIN_FILENO;
        close(slave);
    }
    ~KeyboardOnATerminal() {
        if (savedStdin_ >= 0) {
            dup2(savedStdin_, STDIN_FILENO);
            close(savedStdin_);
        }
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return ok_; }
    void type(const char* bytes) const { ASSERT_EQ(write(master_, bytes, strlen(bytes)), ssize_t(strlen(bytes))); }

private:
    int master_ = -1;
    int savedStdin_ = -1;
    bool ok_ = false;
};

// A stop from outside can fall after the wait's last look at the terminal: on the way out of
// the wait, whose result was already made. What is typed while stopped is there before the
// key check, so the check takes it, whatever ended the wait.
TEST(InputPump, AKeyTypedWhileStoppedAfterTheWaitLookedCountsAtTheKeyCheck) {
    const struct {
        const char* what;
        int signalBefore;  // a signal that ends the wait, or 0: it runs out
    } cases[] = {{"the wait ran out", 0}, {"a signal ended the wait", SIGWINCH}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyboardOnATerminal terminal;
        ASSERT_TRUE(terminal.ok());
        posix::SignalWatch signals;
        InputPump pump(std::nullopt);
        pump.waitAtMost(timespec{0, 1000000});
        ASSERT_FALSE(pump.ready()) << "nothing typed yet";
        if (c.signalBefore != 0) raise(c.signalBefore);
        pump.waitAtMost(timespec{0, 1000000});

        // The wait has looked; the program is stopped, an Esc typed, and it is continued.
        terminal.type("\x1b");
        raise(SIGCONT);

        EXPECT_TRUE(pump.ready());
        EXPECT_EQ(pump.next(), (KeyEvent{27, false}));
    }
}

}  // namespace
}  // namespace zarb::terminal

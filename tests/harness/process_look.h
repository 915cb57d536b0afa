// What a program the tests started is doing, read from /proc, and a stop that catches it where
// it waits: the end-to-end harnesses (terminal and window) wait on these events instead of on
// a guess of time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace zarb::testprocess {

// Its state ('S' asleep, 'T' stopped, 'R' running, ...; '?' when it is gone).
char processState(pid_t pid);
// The system call its main thread is in (SYS_ppoll, SYS_write, ...), -1 while it runs outside
// one, nothing when that cannot be read.
std::optional<long> systemCallOf(pid_t pid);
// Whether it sleeps in a call that waits for input, a signal or time (poll, read, ...).
bool waitingInItsWait(pid_t pid);
// Its first child (a shell's job), or 0.
pid_t childOf(pid_t parent);
// Processor time its main thread has had so far (ns), 0 when that cannot be read.
long long runTimeOf(pid_t pid);

// Stops it (SIGSTOP) at a moment when it sleeps in its wait, not while it works or writes,
// trying again (SIGCONT, then another stop) until then or the timeout; `meanwhile` runs while
// the stop is on its way (reading a terminal, so that a blocked write can go on). What it
// shows then stays until a SIGCONT. False when it could not be caught there (it ended).
bool stopInItsWait(pid_t pid, std::chrono::milliseconds timeout, const std::function<void()>& meanwhile);

}  // namespace zarb::testprocess

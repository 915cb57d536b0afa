// The exit codes of both programs, named once: how a game ends, how a session on two machines
// ends, and what a playback of a recording says about it. The table in programs/options.cpp,
// which --help, the manual pages and docs/command-line.md follow, lists the same.
#pragma once

namespace zarb {

// 128 and the signal's number, as shells give them for a program a signal ended.
constexpr int signalExitCode(int signal) { return 128 + signal; }

constexpr int kNormalExitCode = 0;
// Ctrl+C (Ctrl+Break), or the window closed.
constexpr int kBreakExitCode = 255;
// Told to stop (SIGTERM, 15), and the terminal or the display gone (SIGHUP, 1).
constexpr int kTerminatedExitCode = signalExitCode(15);
constexpr int kHungUpExitCode = signalExitCode(1);
// Not started on a terminal, no display for a window, the player's folder cannot be used.
constexpr int kCannotStartExitCode = 1;
// An error the program did not expect stopped it (its line says which).
constexpr int kUnexpectedErrorExitCode = 1;
// A bad command line (the BSD convention for a usage error).
constexpr int kUsageExitCode = 64;

// A playback that differs from its recording or runs out of it; a file that is no playable
// recording of this program; one that cannot be read; a recording of part of a session (a
// test's); a playback the viewer ended with Esc.
constexpr int kReplayDiffersExitCode = 1;
constexpr int kNotARecordingExitCode = 65;
constexpr int kNoRecordingExitCode = 66;
constexpr int kPartialSessionExitCode = 69;
constexpr int kViewerEndedExitCode = 75;

// A session on two machines that the network layer had to end (a line says why and at which
// step): the two machines' screens differed; the session could not go on (the server was lost
// or refused it, or player one left).
constexpr int kDesyncExitCode = 76;
constexpr int kSessionLostExitCode = 74;

// The world's table (--submit, --world, --daily): the server refused the recording (a line
// says why); no answer from the server, or one that is no world's table's.
constexpr int kWorldRefusedExitCode = 78;
constexpr int kWorldUnreachableExitCode = 79;

}  // namespace zarb

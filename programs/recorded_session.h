// Recorded sessions on the command line: what --record, --replay and --replay --check say, and
// where. The session layer (session/) records, plays and checks; this prints its verdicts,
// "zarb: " and the line on stderr, a check's "replay ok" line on standard output.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "session/layers.h"

namespace zarb {

// `--replay FILE --check`: the one line of the result on `out` (exit 0) or the reason on
// `err` (the exit codes of console/exit_codes.h).
int checkRecording(const std::string& fileOrLink, recording::Program program,
                   const std::function<void(Console&)>& run, const std::vector<uint8_t>* deliveredTable,
                   std::FILE* out, std::FILE* err);

// --record FILE: the session recorded through `devices` and written to FILE through their
// files when it ends, also after Ctrl+Break, an error stop or an end signal. Returns the
// program's exit code; a recording that cannot be written is said on `err`.
int recordSession(const std::string& path, recording::Program program, Devices devices,
                  const std::vector<uint8_t>* deliveredTable, const RunOn& run, std::FILE* err);

// --replay FILE (or a link): the recording played on the frontend's devices at `speed`. Exit
// code 0 when it played to its end, 75 with a line on `err` when the viewer ended it, the code
// of a game ended that way (and no line) when a signal, Ctrl+C or a closed window ended it,
// else one of the recordings' exit codes with its line on `err`.
int replaySession(const std::string& fileOrLink, recording::Program program, double speed, Devices devices,
                  const std::vector<uint8_t>* deliveredTable, const RunOn& run, std::FILE* err);

// The line a verdict prints, "zarb: " and verdictLine, or nothing where none is said (the
// recorded session, one ended from outside).
std::string verdictMessage(recording::Program program, const Verdict& verdict);

}  // namespace zarb

// A session that is over, made into one recording: its stream replayed with the game's own code
// on headless devices, as a spectator's machine would play it, with a recorder around it. A
// session broken off before the program's end ends in a Ctrl+Break where its keys end, which a
// playback reproduces, so the recording passes --check either way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "session/recording.h"
#include "server/relay.h"

namespace zarb::server {

// The frames a server sends a spectator that joins once the session is over: the Welcome, both
// players' keys, their ends.
std::vector<net::Frame> framesOfFinished(const FinishedSession& session);

// The recording of the session, or the reason there is none.
std::optional<recording::Recording> replaySession(const FinishedSession& session,
                                                  const std::function<void(Console&)>& program,
                                                  const std::vector<uint8_t>* deliveredTable, std::string& error);

}  // namespace zarb::server

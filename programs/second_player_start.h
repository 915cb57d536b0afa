// zarb's player two who is not at its keyboard, as the command line asks: the computer
// (--opponent computer), or another machine through a server (--host, --join, --watch): the
// session made or joined before the screen is taken, the layer the program then plays through.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "programs/command_line.h"

namespace zarb {

SecondPlayerStart secondPlayerStart();

// What --join and --watch are given: "SERVER/CODE" (SERVER as HOST, HOST:PORT or [v6]:PORT,
// with or without ws://), or the web page's link to a session
// ("http://HOST:PORT/index.html#join=CODE"). Nothing when it is neither or the code is no code.
struct JoinTarget {
    std::string host;
    uint16_t port = 8765;
    std::string code;  // as the server reads it: small letters, no dashes
};
std::optional<JoinTarget> parseJoinTarget(const std::string& text);

// How the other player joins a session with `code` at `server` ("HOST:PORT"): the command, and
// the web page's link when the server serves the page.
std::vector<std::string> joinLines(const std::vector<std::string>& servers, const std::string& code, bool sitePresent);

// This machine's addresses another machine may reach it at (IPv4, then IPv6 other than
// link-local), loopback only when there is nothing else.
std::vector<std::string> usableAddresses();

}  // namespace zarb

// The world's table from the command line: --submit sends a recording to a server and says
// the place or the refusal, --world prints the board, --daily fetches the day's seed. A small
// HTTP/1.1 client (Boost.Beast) and a reader of the server's JSON answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zarb {

// The server the programs use when none is named: a zarb-server on this machine. The one
// place it is written.
constexpr char kDefaultWorldServer[] = "http://localhost:8765";

// Where a world's table is: "http://HOST[:PORT][/PATH]", or "HOST[:PORT]" alone.
struct WorldServer {
    std::string host;
    uint16_t port = 8765;
    std::string base;  // a path the routes are below ("" or "/zarb"), with no slash at its end
    std::string text() const;
};
std::optional<WorldServer> parseWorldServer(const std::string& text, std::string& error);

struct WorldAnswer {
    int status = 0;  // 0: no answer (`error` says why)
    std::string contentType;
    std::string body;
    long retryAfter = 0;
    std::string error;
};
WorldAnswer worldRequest(const WorldServer& server, const std::string& method, const std::string& target,
                         const std::vector<uint8_t>& body = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The JSON the server answers with.
struct Json {
    using Object = std::map<std::string, Json>;
    using Array = std::vector<Json>;
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> value;
    const Json* operator[](const std::string& key) const;  // nothing unless an object has it
    const std::string* string() const;
    std::optional<double> number() const;
    const Array* array() const;
};
std::optional<Json> parseJson(const std::string& text);

// A name from the server (Unicode, as the game draws its code page 437 bytes) made safe and
// readable for a terminal: the characters in UTF-8 where `utf8` holds, else ASCII stand-ins;
// anything else, control characters too, as '?'.
std::string printableName(const std::string& utf8Name, bool utf8);

// The commands; each returns the program's exit code and says what happened on `out`, or
// why not on `err` ("zarb: ..."). `fileName` is what the player typed.
int submitRecording(const std::string& fileName, const std::vector<uint8_t>& bytes, const WorldServer& server,
                    const std::string& day, std::FILE* out, std::FILE* err);
int printWorldBoard(const WorldServer& server, std::FILE* out, std::FILE* err, bool utf8);

// The day's challenge: its day and seed, or the exit code with its line said on `err`.
struct DailyChallenge {
    std::string day;
    uint32_t seed = 0;
};
std::variant<DailyChallenge, int> fetchDailyChallenge(const WorldServer& server, std::FILE* err);

// Whether the terminal's character set is UTF-8 (from the locale's variables).
bool localeIsUtf8();

}  // namespace zarb

// A libFuzzer target for what the server reads of a submission: the target's query (the first
// line of the input) and the body (the rest), checked as the server checks it, with the game
// played headless and a short time limit. Any input gets a verdict: a result, or a refusal
// with a sentence; nothing it says as JSON holds a raw control byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/delivered_table.h"
#include "game/game.h"
#include "game/shell/start_up.h"
#include "server/world_table.h"

namespace {

void playGame(zarb::Console& console) {
    zarb::Game game(console);
    zarb::startUp(game);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zarb::server;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t line = input.find('\n');
    const std::string target = "/submit" + input.substr(0, line == std::string::npos ? input.size() : line);
    const std::vector<uint8_t> body(line == std::string::npos ? data + size : data + line + 1, data + size);

    std::string error;
    const auto day = parseSubmitTarget(target, error);
    if (day.has_value() == !error.empty()) std::abort();
    const std::optional<uint32_t> seed = day && *day ? std::optional<uint32_t>(static_cast<uint32_t>((*day)->number)) : std::nullopt;
    const CheckedSubmission c = checkSubmission(body, playGame, &zarb::deliveredTable(), seed, std::chrono::milliseconds(200));
    if ((c.status == 200) != c.error.empty()) std::abort();
    if (c.status != 200 && c.status != 400 && c.status != 409) std::abort();
    if (c.name.size() > 255) std::abort();
    for (unsigned char b : jsonName(c.name))
        if (b < 0x20) std::abort();
    return 0;
}

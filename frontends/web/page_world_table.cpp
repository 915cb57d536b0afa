/*
 * Calls into the page to report a campaign's end and to fetch the day's seed, which is read as
 * each run starts and decides whether dailyLayer wraps the devices.
 */
#include "frontends/web/page_world_table.h"

#include <emscripten.h>

#include <utility>

#include "session/daily_seed.h"

// clang-format off
EM_JS(void, zarb_js_campaign_ended, (), { Module.zarbPage.campaignEnded(); });
// The day's seed, 0 to 2^32 - 1, or -1 for a run of no challenge.
EM_JS(double, zarb_js_daily_seed, (), {
    const seed = Module.zarbPage.dailySeed;
    return seed === null || seed === undefined ? -1 : seed;
});
// clang-format on

namespace zarb::web {

void tellCampaignEnded() { zarb_js_campaign_ended(); }

std::optional<uint32_t> dailySeed() {
    const double seed = zarb_js_daily_seed();
    // Written as a negation so that NaN, which fails both comparisons, gives nothing just as -1
    // does.
    if (!(seed >= 0 && seed <= 4294967295.0)) return std::nullopt;
    return static_cast<uint32_t>(seed);
}

RunLayer withDailyChallenge(RunLayer inner) {
    return [inner = std::move(inner)](Devices& devices, const RunOn& run) {
        // An empty inner would throw if called, so the program then runs directly.
        const RunOn underneath = [&inner, &run](Devices& d) { return inner ? inner(d, run) : run(d); };
        const std::optional<uint32_t> seed = dailySeed();
        return seed ? dailyLayer(*seed)(devices, underneath) : underneath(devices);
    };
}

}  // namespace zarb::web

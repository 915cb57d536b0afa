#include "session/daily_seed.h"

#include "console/device_wrappers.h"

namespace zarb {

namespace {

constexpr uint32_t kMsInDay = 24u * 3600u * 1000u;

uint64_t splitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The program's clock with its time of day taken from the seeding, and its events watched
// for the side panel's level.
class DailyDevices final : public ClockWrapper, public EventsWrapper {
public:
    DailyDevices(Devices& inner, DailySeeding& seeding, std::vector<uint32_t>* given)
        : ClockWrapper(inner.clock), EventsWrapper(inner.events), seeding_(seeding), given_(given) {}
    uint32_t timeOfDay() override {
        const uint32_t t = seeding_.next();
        if (given_) given_->push_back(t);
        return t;
    }
    void tell(const GameEvent& event) override {
        seeding_.tell(event);
        EventsWrapper::tell(event);
    }

private:
    DailySeeding& seeding_;
    std::vector<uint32_t>* given_;
};

int runDaily(Devices& devices, const RunOn& run, DailySeeding& seeding, std::vector<uint32_t>* given) {
    DailyDevices daily(devices, seeding, given);
    Devices d{devices.display, devices.keyboard, devices.speaker, daily, devices.random, devices.files, daily};
    return run(d);
}

}  // namespace

uint32_t dailyTimeOfDay(uint32_t daySeed, int level, uint32_t triesBefore) {
    const uint64_t key = (uint64_t{daySeed} << 32) ^ (uint64_t{static_cast<uint16_t>(level)} << 16) ^ triesBefore;
    return static_cast<uint32_t>(splitMix(splitMix(key)) % kMsInDay);
}

RunLayer dailyLayer(uint32_t daySeed) {
    return [daySeed](Devices& devices, const RunOn& run) {
        DailySeeding seeding(daySeed);
        return runDaily(devices, run, seeding, nullptr);
    };
}

// The program's seedings reach the playback through the clock wrapper: the time of day it asks
// for is what a daily run would have been given, and the playback answers with the recorded
// seed, which matches() compares afterwards.
RunLayer DailySeedWatch::layer() {
    return [this](Devices& devices, const RunOn& run) { return runDaily(devices, run, seeding_, &expected_); };
}

}  // namespace zarb

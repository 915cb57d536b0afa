// A libFuzzer target for the links that carry a recording: any text is refused with a reason or
// gives bytes no larger than any session, which a link made of them gives back; and any bytes
// make a link that gives them back (decode(encode(x)) == x both ways).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/recording.h"
#include "session/recording_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<std::vector<uint8_t>> carried = zarb::recordingFromLink(text, error);
    if (carried.has_value() == !error.empty()) std::abort();
    if (carried) {
        if (carried->size() > zarb::recording::kLargestRecording) std::abort();
        std::string again;
        const auto back = zarb::recordingFromLink(zarb::recordingLink("index.html", *carried), again);
        if (!back || *back != *carried) std::abort();
    }
    const std::vector<uint8_t> bytes(data, data + size);
    std::string unused;
    const auto back = zarb::recordingFromLink(zarb::recordingLink("x", bytes), unused);
    if (!back || *back != bytes) std::abort();
    return 0;
}

// A libFuzzer target for the recording reader: any bytes are refused with a reason or read,
// and what is read writes back to bytes that read the same (decode(encode(x)) == x).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "session/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zarb::recording;
    const Decoded decoded = decode(data, size);
    if (decoded.recording.has_value() == decoded.error.has_value()) std::abort();
    if (decoded.error && decoded.error->message.empty()) std::abort();
    if (decoded.recording) {
        if (!decoded.complete && decoded.endsAtByte > size) std::abort();
        const Decoded again = decode(encode(*decoded.recording));
        if (!again.recording || !(*again.recording == *decoded.recording)) std::abort();
    }
    return 0;
}

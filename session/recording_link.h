// A recording as a link to the web page: index.html#replay= and the recording, deflated (raw,
// as the page's CompressionStream('deflate-raw') writes it) and encoded URL-safe (base64 with
// '-' and '_', no padding).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarb {

// The part after "#replay=".
std::string linkPayload(const std::vector<uint8_t>& recording);
// "index.html#replay=..." for the page at `page` (a file name or an address).
std::string recordingLink(const std::string& page, const std::vector<uint8_t>& recording);

// True when `text` is a link (it holds "#replay=").
bool isRecordingLink(const std::string& text);
// The recording a link or a bare payload holds, or nothing with the reason in `error`: a
// payload that is no base64url, or does not inflate, or inflates beyond any real session.
std::optional<std::vector<uint8_t>> recordingFromLink(const std::string& text, std::string& error);

}  // namespace zarb

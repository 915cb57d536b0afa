/*
 * Carries a recording as text: linkPayload deflates the bytes and spells them in a 64-character
 * alphabet, and recordingFromLink undoes both steps in reverse order. The two directions share the
 * alphabet's order and the raw deflate setting, so a change to one must be made to the other. What
 * comes out is only decompressed bytes; whether they form a recording is not checked here.
 */
#include "session/recording_link.h"

#include <zlib.h>

#include "session/recording.h"

namespace zarb {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kMark = "#replay=";

// Must mirror the order of kAlphabet; -1 for anything else, '=' padding included.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// The low `count` bits of `bits` are still to be written; older ones drift up and the mask drops
// them. The single byte 255 gives 63, '_', then its last two bits filled with zeros to 48, 'w'.
std::string base64url(const std::vector<uint8_t>& bytes) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (uint8_t b : bytes) {
        bits = (bits << 8) | b;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 63];
        }
    }
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
    return out;
}

// Takes "_w" back to 255: twelve bits give one byte, and the four left over are dropped.
std::optional<std::vector<uint8_t>> fromBase64url(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = valueOf(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    if (count >= 6) return std::nullopt;  // a lone last character holds no byte
    return out;
}

}  // namespace

std::string linkPayload(const std::vector<uint8_t>& recording) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound is the worst case, so the single Z_FINISH call has room to end the stream.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(recording.size())));
    z.next_in = const_cast<Bytef*>(recording.data());
    z.avail_in = static_cast<uInt>(recording.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return base64url(out);
}

std::string recordingLink(const std::string& page, const std::vector<uint8_t>& recording) {
    return page + std::string(kMark) + linkPayload(recording);
}

bool isRecordingLink(const std::string& text) { return text.find(kMark) != std::string::npos; }

std::optional<std::vector<uint8_t>> recordingFromLink(const std::string& text, std::string& error) {
    const std::size_t mark = text.find(kMark);
    std::string payload = mark == std::string::npos ? text : text.substr(mark + kMark.size());
    if (const std::size_t amp = payload.find('&'); amp != std::string::npos) payload.resize(amp);
    const std::optional<std::vector<uint8_t>> deflated = fromBase64url(payload);
    if (!deflated || deflated->empty()) {
        error = "the link's recording is not URL-safe base64";
        return std::nullopt;
    }
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(deflated->data());
    z.avail_in = static_cast<uInt>(deflated->size());
    std::vector<uint8_t> out;
    uint8_t buffer[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        // Tested after every piece, so a short payload that expands enormously is stopped within
        // one buffer of the limit.
        if (out.size() > recording::kLargestRecording) {
            inflateEnd(&z);
            error = "the link's recording is larger than any recorded session";
            return std::nullopt;
        }
        // A full buffer may mean more output is waiting, so only used-up input with room left
        // counts as cut short.
        if (result == Z_OK && z.avail_in == 0 && z.avail_out != 0) result = Z_BUF_ERROR;  // ends early
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END) {
        error = "the link's recording does not decompress";
        return std::nullopt;
    }
    return out;
}

}  // namespace zarb

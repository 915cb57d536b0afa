#include "board/session_hash.h"

#include <algorithm>

#include "content/delivered_table.h"
#include "session/start_files.h"

namespace zarb::board {

namespace {

using recording::Event;
using Kind = Event::Kind;

// A fixed-width, unambiguous form of each part, so that no two sessions write the same bytes.
class Feed {
public:
    void byte(uint8_t b) { hash.add(&b, 1); }
    void u32(uint32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        hash.add(b, 4);
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void bytes(const void* data, std::size_t n) {
        u64(n);
        hash.add(data, n);
    }
    Sha256 hash;
};

// Changing what goes into the hash changes this tag, so that old and new hashes never meet.
constexpr char kTag[] = "zarb session 1\n";

}  // namespace

Hash sessionHash(const recording::Recording& rec) {
    std::vector<recording::StoredFile> files = rec.files;
    if (rec.deliveredFiles)
        files = recording::deliveredFiles(deliveredTable());
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    Feed f;
    f.hash.add(kTag, sizeof kTag - 1);
    f.byte(static_cast<uint8_t>(rec.program));
    f.byte(rec.randomDrawsStored ? 1 : 0);
    f.u64(files.size());
    for (const recording::StoredFile& file : files) {
        f.bytes(file.name.data(), file.name.size());
        f.u32(static_cast<uint32_t>(file.openError));
        f.bytes(file.bytes.data(), file.openError == 0 ? file.bytes.size() : 0);
    }
    // The keyboard's answers and the random numbers; no-key runs summed across what is left out.
    uint64_t noKeys = 0;
    const auto flushNoKeys = [&] {
        if (noKeys == 0) return;
        f.byte(static_cast<uint8_t>(Kind::kNoKey));
        f.u64(noKeys);
        noKeys = 0;
    };
    for (const Event& e : rec.events) {
        switch (e.kind) {
            case Kind::kWait:
            case Kind::kCheck:
            case Kind::kEnd:  // how the session ended follows from what it was given
                break;
            case Kind::kNoKey:
                noKeys += e.value;
                break;
            case Kind::kKeyReady:
            case Kind::kKey:
            case Kind::kExtended:
            case Kind::kBreak:
            case Kind::kSeed:
            case Kind::kDraw:
                flushNoKeys();
                f.byte(static_cast<uint8_t>(e.kind));
                f.u32(e.value);
                f.u32(e.extra);
                break;
        }
    }
    flushNoKeys();
    return f.hash.finish();
}

std::optional<RecordingHashes> hashesOf(const std::vector<uint8_t>& bytes) {
    const recording::Decoded decoded = recording::decode(bytes);
    if (!decoded.recording) return std::nullopt;
    return RecordingHashes{sha256(bytes.data(), bytes.size()), sessionHash(*decoded.recording)};
}

}  // namespace zarb::board

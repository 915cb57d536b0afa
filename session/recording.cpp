/*
 * Turns a Recording into bytes and back, and makes the hashes that its checks hold. encode()
 * writes magic, version, header, files and events through Writer, and decode() reads them in the
 * same order through Reader, whose failure sticks, so that a row of fields is tested once at its
 * end. A damaged header refuses the recording; damage among the events only shortens it. The frame
 * hashes share one FNV-1a step and the order of cells, cursor and mode, so that a hash built in
 * pieces equals one built in a single pass.
 */
#include "session/recording.h"

#include <cerrno>
#include <cstring>

namespace zarb::recording {

namespace {

// Flags of the header byte after the checks' interval; the partial session's from version 2.
constexpr uint8_t kFlagRandomDraws = 1;
constexpr uint8_t kFlagDeliveredFiles = 2;
constexpr uint8_t kFlagPartial = 4;
// Used on both sides: encode() drops a flag that the version does not know, and decode() refuses
// one. Version 1 knows 1 and 2, so up to 3 together; version 2 adds 4, so up to 7.
uint8_t knownFlags(uint8_t version) {
    return kFlagRandomDraws | kFlagDeliveredFiles | (version >= 2 ? kFlagPartial : 0);
}

// No real session stores more: two files of a few kilobytes.
constexpr uint64_t kMostFiles = 16;
// More key checks that find no key than a day and a night of play at the fastest pace (one
// a step of 10 ms) is no session anyone played; such a run would keep a check busy for hours.
constexpr uint64_t kMostKeyChecksWithoutKey = 10'000'000;
constexpr uint64_t kLongestName = 255;

class Writer {
public:
    void byte(uint8_t b) { out.push_back(b); }
    // Seven bits a byte, the low ones first, with the top bit set while more follow: 300 becomes
    // 0xAC 0x02, and anything below 128 is one byte.
    void varint(uint64_t v) {
        while (v >= 0x80) {
            byte(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<uint8_t>(v));
    }
    // Folds the sign into the lowest bit, so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3.
    void signedVarint(int64_t v) { varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    // An empty run (a stored file of 0 bytes) may come with no storage behind it at all.
    void bytes(const uint8_t* data, std::size_t n) {
        if (n > 0) out.insert(out.end(), data, data + n);
    }
    void text(std::string_view s) {
        varint(s.size());
        bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    std::vector<uint8_t> out;
};

// Reads from a byte range; every read fails once the range is used up or a value is out of
// bounds, and then the reader stays failed.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    std::size_t offset() const { return at_; }
    bool atEnd() const { return at_ >= size_; }

    uint8_t byte() {
        if (!ok_ || at_ >= size_) return fail(), 0;
        return data_[at_++];
    }
    uint64_t varint() {
        uint64_t v = 0;
        // Shifts from 0 to 63 allow ten bytes at most; a tenth byte that asks for more fails
        // instead of shifting past the 64 bits.
        for (int shift = 0; shift < 64; shift += 7) {
            const uint8_t b = byte();
            if (!ok_) return 0;
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return v;
        }
        return fail(), 0;
    }
    uint64_t varintUpTo(uint64_t most) {
        const uint64_t v = varint();
        if (v > most) return fail(), 0;
        return v;
    }
    int64_t signedVarint() {
        const uint64_t v = varint();
        // Undoes Writer::signedVarint: 3 gives 1 ^ -1, which is -2.
        return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    bool bytes(uint8_t* into, std::size_t n) {
        // Compared with what is left, because at_ + n could overflow for a huge n. at_ never
        // passes size_, so the subtraction cannot wrap.
        if (!ok_ || n > size_ - at_) return fail(), false;
        if (n == 0) return true;  // an empty vector's storage may be no storage at all
        std::memcpy(into, data_ + at_, n);
        at_ += n;
        return true;
    }
    std::string text(uint64_t longest) {
        const uint64_t n = varintUpTo(longest);
        // The length has been checked against `longest` before memory is taken; after a failure
        // the string is empty.
        std::string s(ok_ ? n : 0, '\0');
        bytes(reinterpret_cast<uint8_t*>(s.data()), s.size());
        return s;
    }
    void fail() { ok_ = false; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Open errors are written with the numbers the Linux kernel gives them, whatever the
// numbers of the system that made or plays the recording (the web page's differ).
struct ErrorNumber {
    int local;
    int written;
};
constexpr ErrorNumber kErrorNumbers[] = {
    {EPERM, 1}, {ENOENT, 2}, {EIO, 5}, {EBADF, 9}, {EACCES, 13}, {EBUSY, 16}, {EEXIST, 17}, {ENOTDIR, 20},
    {EISDIR, 21}, {EINVAL, 22}, {ENFILE, 23}, {EMFILE, 24}, {ENOSPC, 28}, {EROFS, 30}, {ENAMETOOLONG, 36},
    {ELOOP, 40},
};
// Both take any value and negate none: an open result may be anything a file layer gave, and
// a stored one anything a file holds.
int writtenError(int openError) {
    // Open errors are negative: -ENOENT is written as -2 whatever ENOENT is here. An error that
    // the table lacks comes back as -EIO after a round trip.
    for (const ErrorNumber& e : kErrorNumbers)
        if (openError == -e.local) return -e.written;
    return -5;  // any other failure: an I/O error
}
int localError(int written) {
    for (const ErrorNumber& e : kErrorNumbers)
        if (written == -e.written) return -e.local;
    return -EIO;
}

constexpr uint32_t fnvStep(uint32_t hash, uint8_t byte) { return (hash ^ byte) * 16777619u; }
constexpr uint32_t kFnvStart = 2166136261u;
// Xors the four bytes into one, so each bit of the hash has a say. Different hashes can still fold
// to the same byte, while FrameCheck::whole keeps all 32 bits.
uint8_t fold(uint32_t hash) { return static_cast<uint8_t>(hash ^ (hash >> 8) ^ (hash >> 16) ^ (hash >> 24)); }

// Events carry no length, so readEvent finds the next one only by knowing each kind's layout: the
// two switches have to change together.
void writeEvent(Writer& w, const Event& e, uint8_t version) {
    w.byte(static_cast<uint8_t>(e.kind));
    switch (e.kind) {
        case Event::Kind::kKeyReady:
            break;
        case Event::Kind::kKey:
        case Event::Kind::kExtended:
            w.byte(static_cast<uint8_t>(e.value));
            break;
        case Event::Kind::kSeed:
            w.u32(e.value);
            break;
        case Event::Kind::kDraw:
            w.varint(e.value);
            w.varint(e.extra);
            break;
        case Event::Kind::kCheck:
            w.varint(e.value);
            w.u32(e.check.whole);
            w.bytes(e.check.rows.data(), e.check.rows.size());
            w.bytes(e.check.columns.data(), e.check.columns.size());
            if (version >= 2) w.u32(e.extra);
            break;
        case Event::Kind::kEnd:
        case Event::Kind::kNoKey:
        case Event::Kind::kBreak:
        case Event::Kind::kWait:
            w.varint(e.value);
            break;
    }
}

// One event, or nothing when the bytes are no event of this version.
std::optional<Event> readEvent(Reader& r, uint8_t version) {
    Event e;
    const uint8_t kind = r.byte();
    // The bound takes kWait as the highest kind; the cast below is made only for a number within
    // it.
    if (!r.ok() || kind > static_cast<uint8_t>(Event::Kind::kWait)) return std::nullopt;
    e.kind = static_cast<Event::Kind>(kind);
    switch (e.kind) {
        case Event::Kind::kKeyReady:
            break;
        case Event::Kind::kKey:
        case Event::Kind::kExtended:
            e.value = r.byte();
            break;
        case Event::Kind::kSeed:
            e.value = r.u32();
            break;
        case Event::Kind::kDraw:
            e.value = static_cast<uint32_t>(r.varintUpTo(UINT32_MAX));
            e.extra = static_cast<uint32_t>(r.varintUpTo(UINT32_MAX));
            // A draw has to lie below its bound: 5 with a bound of 6 passes, 6 with a bound of 6
            // does not. The playback hands the answer on without testing it again.
            if (e.value == 0 || e.extra >= e.value) r.fail();
            break;
        case Event::Kind::kCheck:
            e.value = static_cast<uint32_t>(r.varintUpTo(UINT32_MAX));
            e.check.whole = r.u32();
            r.bytes(e.check.rows.data(), e.check.rows.size());
            r.bytes(e.check.columns.data(), e.check.columns.size());
            if (version >= 2) e.extra = r.u32();
            break;
        case Event::Kind::kEnd:
            e.value = static_cast<uint32_t>(r.varintUpTo(kEndedWaiting));
            break;
        case Event::Kind::kNoKey:
            e.value = static_cast<uint32_t>(r.varintUpTo(UINT32_MAX));
            // A run of 0 would make the playback set noKeysLeft to 0 - 1, which wraps to
            // 4294967295 no-key answers.
            if (e.value == 0) r.fail();
            break;
        case Event::Kind::kBreak:
        case Event::Kind::kWait:
            e.value = static_cast<uint32_t>(r.varintUpTo(UINT32_MAX));
            break;
    }
    if (!r.ok()) return std::nullopt;
    return e;
}

}  // namespace

const char* programName(Program program) { return program == Program::kZarbset ? "zarbset" : "zarb"; }

namespace {
void hashCursorAndMode(uint32_t& whole, int cursorColumn, int cursorRow, TextMode mode) {
    for (int v : {cursorColumn, cursorRow, mode == TextMode::Text80x50 ? 50 : 25})
        whole = fnvStep(whole, static_cast<uint8_t>(v));
}
}  // namespace

// Takes and returns the running state, so hashing a grid row by row gives the same as hashing it
// at once.
uint32_t hashCells(uint32_t state, const Cell* cells, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) state = fnvStep(fnvStep(state, cells[i].glyph), cells[i].attribute);
    return state;
}

uint32_t finishFrameHash(uint32_t state, int cursorColumn, int cursorRow, TextMode mode) {
    hashCursorAndMode(state, cursorColumn, cursorRow, mode);
    return state;
}

uint32_t frameHash(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    // fnvStep(0, 1) is (0 ^ 1) times the prime, so this ties the header's two constants to the
    // ones used here.
    static_assert(kFrameHashStart == kFnvStart && fnvStep(0, 1) == kFrameHashPrime);
    return finishFrameHash(hashCells(kFnvStart, grid.cells().data(), grid.cells().size()), cursorColumn, cursorRow, mode);
}

// Mixes in a frame's hash low byte first. The result depends on the order of the frames, so the
// same pictures shown in another order are told apart.
uint32_t addShownFrame(uint32_t shown, uint32_t hash) {
    for (int i = 0; i < 4; ++i) shown = fnvStep(shown, static_cast<uint8_t>(hash >> (8 * i)));
    return shown;
}

FrameCheck checkFrame(const ScreenGrid& grid, int cursorColumn, int cursorRow, TextMode mode) {
    FrameCheck check;
    uint32_t whole = kFnvStart;
    std::array<uint32_t, kRowBands> rows;
    std::array<uint32_t, kColumnBands> columns;
    rows.fill(kFnvStart);
    columns.fill(kFnvStart);
    // Row by row, glyph before attribute: `whole` has to take the bytes in the order of hashCells
    // to equal frameHash() of the same frame.
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& cell = grid.at(column, row);
            for (uint8_t b : {cell.glyph, cell.attribute}) {
                whole = fnvStep(whole, b);
                // Bands are five rows and ten columns: row 6 falls in (6 - 1) / 5 = 1, the second
                // band, and column 10 in (10 - 1) / 10 = 0, the first.
                rows[(row - 1) / 5] = fnvStep(rows[(row - 1) / 5], b);
                columns[(column - 1) / 10] = fnvStep(columns[(column - 1) / 10], b);
            }
        }
    }
    // The cursor and the mode go into `whole` alone. That is why whereFramesDiffer names them when
    // no band differs.
    hashCursorAndMode(whole, cursorColumn, cursorRow, mode);
    check.whole = whole;
    for (int i = 0; i < kRowBands; ++i) check.rows[i] = fold(rows[i]);
    for (int i = 0; i < kColumnBands; ++i) check.columns[i] = fold(columns[i]);
    return check;
}

std::string whereFramesDiffer(const FrameCheck& recorded, const FrameCheck& played) {
    int row = -1, column = -1;
    for (int i = 0; i < kRowBands && row < 0; ++i)
        if (recorded.rows[i] != played.rows[i]) row = i;
    for (int i = 0; i < kColumnBands && column < 0; ++i)
        if (recorded.columns[i] != played.columns[i]) column = i;
    if (row < 0 && column < 0) return "the cursor or the text mode";
    // The first band of rows and the first band of columns that differ: each holds a cell
    // that differs (not necessarily the same cell).
    std::string where = "cells";
    // Bands are turned back into numbers from 1: row band 2 and column band 1 give rows 11..15 and
    // columns 11..20.
    if (row >= 0) where += " in rows " + std::to_string(row * 5 + 1) + ".." + std::to_string(row * 5 + 5);
    if (row >= 0 && column >= 0) where += " and";
    if (column >= 0) where += " in columns " + std::to_string(column * 10 + 1) + ".." + std::to_string(column * 10 + 10);
    return where;
}

std::vector<uint8_t> encode(const Recording& rec) {
    Writer w;
    w.bytes(reinterpret_cast<const uint8_t*>(kMagic.data()), kMagic.size());
    w.byte(rec.formatVersion);
    w.byte(static_cast<uint8_t>(rec.program));
    w.text(rec.gameVersion);
    w.varint(rec.checkInterval);
    w.byte(static_cast<uint8_t>(((rec.randomDrawsStored ? kFlagRandomDraws : 0) |
                                 (rec.deliveredFiles ? kFlagDeliveredFiles : 0) | (rec.partial ? kFlagPartial : 0)) &
                                knownFlags(rec.formatVersion)));
    w.signedVarint(rec.pace);
    if (!rec.deliveredFiles) {
        w.varint(rec.files.size());
        for (const StoredFile& f : rec.files) {
            w.text(f.name);
            // 0 means that the file opened, and only then its length and bytes follow.
            w.signedVarint(f.openError == 0 ? 0 : writtenError(f.openError));
            if (f.openError == 0) {
                w.varint(f.bytes.size());
                w.bytes(f.bytes.data(), f.bytes.size());
            }
        }
    }
    for (const Event& e : rec.events) writeEvent(w, e, rec.formatVersion);
    return std::move(w.out);
}

Decoded decode(const uint8_t* data, std::size_t size) {
    Decoded result;
    const auto refuse = [&](ReadError::Kind kind, std::string message) {
        result.error = ReadError{kind, std::move(message)};
        return result;
    };
    if (size == 0) return refuse(ReadError::Kind::kEmpty, "the file is empty");
    if (size > kLargestRecording)
        return refuse(ReadError::Kind::kTooLarge, "the file is larger than any recorded session (" +
                                                      std::to_string(size) + " bytes)");
    if (size < kMagic.size() || std::memcmp(data, kMagic.data(), kMagic.size()) != 0)
        return refuse(ReadError::Kind::kNotARecording, "this is no recording of a game");

    // The reader counts from behind the magic, so its length is added to each offset reported
    // below.
    Reader r(data + kMagic.size(), size - kMagic.size());
    const uint8_t version = r.byte();
    if (!r.ok()) return refuse(ReadError::Kind::kDamagedHeader, "the recording is cut off in its header");
    if (version > kFormatVersion || version == 0)
        return refuse(ReadError::Kind::kNewerVersion,
                      "the recording is of format version " + std::to_string(version) +
                          ", newer than this game reads (" + std::to_string(kFormatVersion) + ")");
    Recording rec;
    rec.formatVersion = version;
    const uint8_t program = r.byte();
    rec.gameVersion = r.text(kLongestName);
    rec.checkInterval = static_cast<uint32_t>(r.varintUpTo(UINT32_MAX));
    const uint8_t flags = r.byte();
    rec.pace = static_cast<int16_t>(r.signedVarint());
    if (r.ok() && program != static_cast<uint8_t>(Program::kZarb) && program != static_cast<uint8_t>(Program::kZarbset))
        r.fail();
    // An unknown flag might change what follows, so it is refused rather than ignored. An interval
    // of 0 would divide by zero in Playback's stepDone.
    if ((flags & ~knownFlags(version)) != 0 || rec.checkInterval == 0) r.fail();
    rec.program = static_cast<Program>(program);
    rec.randomDrawsStored = (flags & kFlagRandomDraws) != 0;
    rec.deliveredFiles = (flags & kFlagDeliveredFiles) != 0;
    rec.partial = (flags & kFlagPartial) != 0;
    if (!rec.deliveredFiles) {
        const uint64_t count = r.varintUpTo(kMostFiles);
        for (uint64_t i = 0; i < count && r.ok(); ++i) {
            StoredFile f;
            f.name = r.text(kLongestName);
            // 0, or an error number as the kernel's go (below 4096); anything else is damage.
            const int64_t opened = r.signedVarint();
            if (opened > 0 || opened < -4095) r.fail();
            if (!r.ok()) break;
            f.openError = opened < 0 ? localError(static_cast<int>(opened)) : 0;
            if (f.openError == 0 && r.ok()) {
                // No stored file can be longer than the whole input, so a damaged length cannot
                // ask resize() for more memory than that.
                const uint64_t n = r.varintUpTo(size);
                f.bytes.resize(r.ok() ? n : 0);
                r.bytes(f.bytes.data(), f.bytes.size());
            }
            rec.files.push_back(std::move(f));
        }
    }
    if (!r.ok()) return refuse(ReadError::Kind::kDamagedHeader, "the recording's header is cut off or damaged");

    // The events: as many as are whole. A cut or a damaged byte ends them there; what came
    // before still plays, and the playback says where the recording ended.
    uint64_t keyChecksWithoutKey = 0;
    for (;;) {
        // Kept before the read, so that endsAtByte names the start of a broken event: begun at 40
        // and failing at 44, it ends at 40 plus the magic's length.
        const std::size_t at = r.offset();
        // Running out of bytes before an end event is a cut, even behind a whole event.
        if (r.atEnd()) {
            result.complete = false;
            result.endsAtByte = kMagic.size() + at;
            break;
        }
        const std::optional<Event> e = readEvent(r, version);
        if (!e) {
            result.complete = false;
            result.endsAtByte = kMagic.size() + at;
            break;
        }
        if (e->kind == Event::Kind::kNoKey) {
            // Summed over the runs: after 6,000,000 a run of 5,000,000 makes 11,000,000, so the
            // second is dropped and the recording ends before it.
            keyChecksWithoutKey += e->value;
            if (keyChecksWithoutKey > kMostKeyChecksWithoutKey) {
                result.complete = false;
                result.endsAtByte = kMagic.size() + at;
                break;
            }
        }
        rec.events.push_back(*e);
        if (e->kind == Event::Kind::kEnd) {
            // The events read so far are kept, the end among them; endsAtByte is the first byte
            // too many.
            if (!r.atEnd()) {  // bytes after the end belong to no session
                result.complete = false;
                result.endsAtByte = kMagic.size() + r.offset();
            }
            break;
        }
    }
    result.recording = std::move(rec);
    return result;
}

}  // namespace zarb::recording

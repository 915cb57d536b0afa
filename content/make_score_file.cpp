// Build-time tool: turns the delivered high-score table, readable text in content/highscores.txt,
// into the 3900-byte zarbdata.dat the game reads. Input that the game could not use as its
// table is refused, so a bad edit fails the build instead of the first game.
//
//   make_score_file <in.txt> <out.dat>
//
// Each entry is one line "name|score|level", best first; blank lines and lines starting with
// '#' are comments.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "content/high_score_table.h"

namespace {

struct Refusal {
    std::string message;
};

std::optional<int16_t> parseInt16(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    if (value < -32768 || value > 32767) return std::nullopt;
    return static_cast<int16_t>(value);
}

zarb::ScoreEntry parseEntry(std::string_view line) {
    std::size_t levelBar = line.rfind('|');
    std::size_t scoreBar = levelBar == std::string_view::npos || levelBar == 0
                               ? std::string_view::npos
                               : line.rfind('|', levelBar - 1);
    if (scoreBar == std::string_view::npos) throw Refusal{"expected name|score|level"};

    zarb::ScoreEntry entry;
    entry.name = std::string(line.substr(0, scoreBar));
    if (entry.name.size() > zarb::kMaxScoreNameLength) {
        throw Refusal{"the name has " + std::to_string(entry.name.size()) + " characters, at most " +
                      std::to_string(zarb::kMaxScoreNameLength) + " fit"};
    }
    for (unsigned char c : entry.name) {
        // Control codes would act on the screen instead of being drawn.
        if (c < 32 || c == 127) throw Refusal{"the name holds a control character"};
    }
    auto score = parseInt16(line.substr(scoreBar + 1, levelBar - scoreBar - 1));
    if (!score) throw Refusal{"the score is not a whole number from -32768 to 32767"};
    auto level = parseInt16(line.substr(levelBar + 1));
    if (!level || *level < 1 || *level > 11) throw Refusal{"the level is not a whole number from 1 to 11"};
    entry.score = *score;
    entry.level = *level;
    return entry;
}

std::vector<zarb::ScoreEntry> readTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Refusal{path + ": cannot be read"};
    std::vector<zarb::ScoreEntry> entries;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        try {
            entries.push_back(parseEntry(line));
        } catch (const Refusal& r) {
            throw Refusal{path + ":" + std::to_string(number) + ": " + r.message};
        }
        if (entries.size() > 1 && entries.back().score > entries[entries.size() - 2].score) {
            throw Refusal{path + ":" + std::to_string(number) +
                          ": the score is higher than the one before; entries go best first"};
        }
    }
    if (entries.size() != zarb::kStoredScores) {
        throw Refusal{path + ": " + std::to_string(entries.size()) + " entries, the table needs exactly " +
                      std::to_string(zarb::kStoredScores)};
    }
    return entries;
}

// Written beside the target and renamed, so a failed run never leaves a half file that the
// build would take as up to date.
void writeFile(const std::string& path, const std::vector<zarb::ScoreEntry>& entries) {
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const zarb::ScoreEntry& entry : entries) {
            zarb::ScoreRecord record = zarb::encodeScoreEntry(entry);
            out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
        }
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            throw Refusal{temp + ": cannot be written"};
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw Refusal{path + ": cannot be written"};
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_score_file <in.txt> <out.dat>\n";
        return 1;
    }
    try {
        writeFile(argv[2], readTable(argv[1]));
    } catch (const Refusal& r) {
        std::cerr << "make_score_file: " << r.message << "\n";
        return 1;
    }
    return 0;
}

// Reading rendered sound back in the sound tests: where the tones are, how long they last and
// at what pitch they sound, told from the samples alone.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarb::soundtest {

// A stretch of audible samples, [begin, end).
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t length() const { return end - begin; }
};

// The audible stretches: runs of samples above a small threshold that are separated by at least
// minGap quiet samples (a square wave passes through zero within a sample or two at each edge).
inline std::vector<Span> audibleSpans(const std::vector<int16_t>& s, int threshold = 40,
                                      std::size_t minGap = 20) {
    std::vector<Span> spans;
    std::size_t quiet = minGap;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) > threshold) {
            if (quiet >= minGap || spans.empty()) spans.push_back({i, i + 1});
            spans.back().end = i + 1;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return spans;
}

// Sign changes in [begin, end); samples that are exactly 0 carry no sign.
inline int zeroCrossings(const std::vector<int16_t>& s, std::size_t begin, std::size_t end) {
    int crossings = 0;
    int last = 0;
    for (std::size_t i = begin; i < end && i < s.size(); ++i) {
        int sign = (s[i] > 0) - (s[i] < 0);
        if (sign == 0) continue;
        if (last != 0 && sign != last) ++crossings;
        last = sign;
    }
    return crossings;
}

// The pitch of a square wave in [begin, end), from the spacing of its first and last crossing.
inline double pitchHz(const std::vector<int16_t>& s, std::size_t begin, std::size_t end,
                      int sampleRate) {
    std::vector<std::size_t> at;
    int last = 0;
    for (std::size_t i = begin; i < end && i < s.size(); ++i) {
        int sign = (s[i] > 0) - (s[i] < 0);
        if (sign == 0) continue;
        if (last != 0 && sign != last) at.push_back(i);
        last = sign;
    }
    if (at.size() < 2) return 0.0;
    double halfPeriods = static_cast<double>(at.size() - 1);
    return halfPeriods / 2.0 * sampleRate / static_cast<double>(at.back() - at.front());
}

inline double rmsDbfs(const std::vector<int16_t>& s, std::size_t begin, std::size_t end) {
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += double(s[i]) * s[i];
    return 20.0 * std::log10(std::sqrt(sum / double(end - begin)) / 32767.0);
}

}  // namespace zarb::soundtest

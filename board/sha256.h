// SHA-256, the hash that names a recording and its session on the world's table: one that
// nobody can steer, so a submission can neither pass for another one nor push it out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zarb::board {

using Hash = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void add(const void* data, std::size_t size);
    // The hash of everything added; the object is spent afterwards.
    Hash finish();

private:
    void block(const uint8_t* p);
    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    uint64_t length_ = 0;
};

Hash sha256(const void* data, std::size_t size);

// Lower-case hexadecimal, 64 characters.
std::string hexOf(const Hash& hash);

}  // namespace zarb::board

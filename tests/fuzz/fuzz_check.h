// What every fuzz target shares: a property check that stops the run with a
// message (so libFuzzer keeps the input), and cut points for feeding bytes in
// segments.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

// A small generator of cut points, seeded from the input itself so that a
// crash input replays the same cuts.
class CutSource {
public:
    explicit CutSource(const std::string& input, uint64_t salt = 0) : state_(0x9E3779B97F4A7C15ull ^ salt) {
        for (unsigned char c : input) state_ = (state_ ^ c) * 0x100000001B3ull;
    }

    uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    // The bytes cut into pieces of 1 to maxPiece bytes.
    std::vector<std::string> Cut(const std::string& bytes, size_t maxPiece) {
        std::vector<std::string> pieces;
        for (size_t at = 0; at < bytes.size();) {
            size_t n = 1 + Next() % maxPiece;
            pieces.push_back(bytes.substr(at, n));
            at += n;
        }
        return pieces;
    }

private:
    uint64_t state_;
};

// The ways a target feeds the same bytes: whole, one byte at a time, and cut
// at random points into short and into long pieces.
inline std::vector<std::vector<std::string>> Splits(const std::string& bytes) {
    CutSource cuts(bytes);
    std::vector<std::vector<std::string>> splits;
    splits.push_back(bytes.empty() ? std::vector<std::string>() : std::vector<std::string>{bytes});
    splits.push_back(cuts.Cut(bytes, 1));
    splits.push_back(cuts.Cut(bytes, 7));
    splits.push_back(cuts.Cut(bytes, 300));
    return splits;
}

inline bool HoldsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

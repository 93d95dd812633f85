// What the randomized tests share: a seeded generator that every failure
// names, a folder of the test's own, and a few text helpers.
//
// The seed is fixed so that every run checks the same cases; set
// VANTORLE_FUZZ_SEED to a number to try others, or to "time" for a new one on
// each run. A failing case prints the seed and its own index, and the same
// seed replays it exactly.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "FolderTest.h"

// The run's seed: VANTORLE_FUZZ_SEED, or the fixed default.
uint64_t FuzzSeed();

// A generator for one test, seeded from the run's seed and the test's name, so
// that running one test alone draws the same cases as running them all.
class Random {
public:
    explicit Random(const char* stream);

    uint64_t Next() { return engine_(); }
    // 0 .. n-1 (n > 0).
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
    // lo .. hi inclusive.
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    // True with probability percent / 100.
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) { return items[Below(N)]; }

private:
    std::mt19937_64 engine_;
};

// "seed N": put in a SCOPED_TRACE so that every failure says how to replay it.
std::string SeedTrace();

// A folder made for the test and removed after it; TMP and TEMP point into it
// while the test runs, so a temporary name never reaches the real one.
class FuzzFolderTest : public FolderTest {
protected:
    FuzzFolderTest() : FolderTest(L"vantorle-fuzz-") {}
};

// A text with every character outside printable ASCII shown as \uXXXX, so a
// failing case can be read and typed back.
std::string Visible(const std::wstring& text);

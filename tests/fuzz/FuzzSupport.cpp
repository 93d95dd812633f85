/*
 * Picks the run's seed once, from VANTORLE_FUZZ_SEED or a fixed default. Each Random gets that
 * seed mixed with an FNV-1a hash of its stream name, so a test's draws depend only on the seed and
 * its name. SeedTrace and Visible format the seed and failing texts for messages.
 */
#include "FuzzSupport.h"

#include <cstdlib>

namespace {

constexpr uint64_t kDefaultSeed = 7;

uint64_t ChooseSeed()
{
    const std::wstring text = EnvironmentValue(L"VANTORLE_FUZZ_SEED");
    if (text.empty())
        return kDefaultSeed;
    if (text == L"time") {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // The process id in the high bits keeps apart runs started in the same instant.
        return static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 40);
    }
    return std::wcstoull(text.c_str(), nullptr, 10);
}

// FNV-1a: a stable number for a test's name, to give each test its own stream.
uint64_t NameHash(const char* name)
{
    uint64_t hash = 1469598103934665603ull;
    for (; *name != '\0'; ++name)
        hash = (hash ^ static_cast<unsigned char>(*name)) * 1099511628211ull;
    return hash;
}

}  // namespace

uint64_t FuzzSeed()
{
    static const uint64_t seed = ChooseSeed();
    return seed;
}

Random::Random(const char* stream) : engine_(FuzzSeed() ^ NameHash(stream)) {}

std::string SeedTrace()
{
    return "seed " + std::to_string(FuzzSeed()) + " (replay with VANTORLE_FUZZ_SEED=" +
           std::to_string(FuzzSeed()) + ")";
}

std::string Visible(const std::wstring& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 0xF];
        }
    }
    return out;
}

// Deterministic console-like captures for the benchmark: shell-like rows with
// colour changes, blank rows, a little non-ASCII (accents, dashes, CJK,
// surrogate pairs) and the characters markup has to escape. The same seed
// always gives the same cells, on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// splitmix64: tiny, fast and fully specified, so the content never depends
// on a library's random engine.
struct SplitMix64 {
    uint64_t state;
    uint64_t Next();
    uint32_t Below(uint32_t bound);   // 0 .. bound-1
};

// Figures of one generated capture, to check it looks like the console text
// the benchmark claims it is.
struct ContentFigures {
    uint64_t cells;
    uint64_t textCells;       // cells up to each row's last non-space
    uint64_t blankRows;
    uint64_t colourChanges;   // attribute changes within the kept part of rows
    uint64_t nonAscii;        // units at or above U+0080
    uint64_t surrogatePairs;
    uint64_t specials;        // < & >
};

constexpr uint16_t kBenchDefaultAttribute = 0x07;
constexpr uint64_t kBenchSeed = 0x56414E544F524C45ull;   // "VANTORLE"

// Fills rows x columns cells (one UTF-16 unit per cell, as the console keeps
// them). `attributes` may be null.
void GenerateCapture(wchar_t* chars, uint16_t* attributes, uint32_t rows, uint32_t columns, uint64_t seed);

// The arrays of a capture of rows x columns cells, filled with the benchmark's
// content (kBenchSeed).
struct GeneratedContent {
    GeneratedContent(uint32_t rows, uint32_t columns);
    std::unique_ptr<wchar_t[]> chars;
    std::unique_ptr<uint16_t[]> attributes;
};

ContentFigures MeasureContent(const wchar_t* chars, const uint16_t* attributes, uint32_t rows, uint32_t columns);

// The same cells as ANSI-coloured UTF-8 text, the input the usual converters
// take: one line per row without its trailing default-coloured spaces, an SGR
// sequence at every attribute change, a reset at the end of a coloured row.
// Returns false when the file cannot be written.
bool WriteAnsiText(const wchar_t* chars, const uint16_t* attributes, uint32_t rows, uint32_t columns,
                   const wchar_t* fileName);

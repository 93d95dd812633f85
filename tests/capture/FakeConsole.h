// A console host played in memory, for the capture's tests: a screen of
// cells, and the answers each kind of console host gives to the reads the
// capture makes. The console handle the capture is given is the fake itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "WriterSupport.h"
#include "command/ConsoleCapture.h"

// What a read of the characters returns.
enum class CharacterReads {
    OneUnitPerCell,    // Wine: each cell's one unit
    GlyphOnce,         // Windows 10 and 11: a wide glyph once for its two cells, an edge half as a
                       // space, a surrogate pair in one cell as U+FFFD
    NothingWhenLong,   // Windows Terminal 1.19: as GlyphOnce, but a pair in one cell whole, and no
                       // characters at all (a count of 0) when they do not fit the buffer
    Nothing,           // a count of 0 for every read
};

// What ReadConsoleOutputW returns.
enum class RecordLayout {
    OnePerCell,    // Wine: each cell's unit
    GlyphInBoth,   // current hosts, and the legacy console with a TrueType font: a wide glyph in both
                   // of its records (U+FFFD for a surrogate pair), flags kept
    Packed,        // the legacy console with a raster font: one record per glyph, the flags taken off,
                   // the spare records at the end of the region zeroed
};

struct FakeHost {
    const char* name;
    CharacterReads characters;
    RecordLayout records;
    bool flags;           // the cells of a wide glyph carry the lead and trail flags
    bool wideGlyphs;      // a wide glyph takes two cells (Wine: one cell per unit, whatever the glyph)
    bool windows8;        // reports Windows 10 (else Windows 7: reads above kOldSystemReadCells fail)
};

extern const FakeHost kWine;
extern const FakeHost kWindows10;
extern const FakeHost kTerminal119;
extern const FakeHost kLegacyTrueType;   // Windows 7
extern const FakeHost kLegacyRaster;     // Windows 7
extern const FakeHost kNothingRead;      // Windows 10 whose character reads return nothing
extern const FakeHost kRasterNothingRead;   // the legacy raster console whose character reads return nothing

enum class ReadKind { Characters, Attributes, Records, Palette };

// One call the capture made: where it started and how many cells it asked for.
struct ReadCall {
    ReadKind kind;
    COORD start;
    DWORD cells;
    DWORD columns;   // records: the region's width
};

class FakeConsole {
public:
    // The screen as CaptureSpec describes a capture: rows of text, and a key of
    // the legend per screen column for the attributes. Under a host with wide
    // glyphs, CJK and emoji take two cells (the keys of both name the colour).
    FakeConsole(const FakeHost& host, const CaptureSpec& screen);
    // A screen of `rows` rows that repeat `row` with one attribute.
    FakeConsole(const FakeHost& host, uint32_t columns, uint32_t rows, const std::wstring& row, uint16_t attribute);

    HANDLE handle() { return reinterpret_cast<HANDLE>(this); }
    ConsoleReads reads() const;

    // The attributes as ReadConsoleOutputAttribute returns them, row after row.
    std::vector<uint16_t> Attributes() const;

    // The nth call (from 0) of `kind` fails with `code`.
    void FailCall(ReadKind kind, unsigned nth, DWORD code);

    std::vector<ReadCall> calls;
    unsigned Count(ReadKind kind) const;

    static BOOL WINAPI ReadCharacters(HANDLE, LPWSTR, DWORD, COORD, LPDWORD);
    static BOOL WINAPI ReadAttributes(HANDLE, LPWORD, DWORD, COORD, LPDWORD);
    static BOOL WINAPI ReadRecords(HANDLE, PCHAR_INFO, COORD, COORD, PSMALL_RECT);
    static int ReadPalette(HANDLE, ColourValue*);

private:
    struct Cell {
        wchar_t units[2];
        uint8_t count;        // units of the glyph: both cells of a wide glyph hold all of it
        uint16_t attribute;   // without the lead and trail flags
    };
    enum Half : uint8_t { Narrow, Leading, Trailing };

    void PutRow(uint32_t row, const std::wstring& text, const std::string& keys, const std::map<char, uint16_t>& legend);
    uint16_t AttributeAt(size_t index) const;
    wchar_t RecordCharacter(size_t index) const;
    bool Allows(ReadKind kind, DWORD cells, COORD start);
    size_t Index(COORD at) const { return static_cast<size_t>(at.Y) * columns_ + at.X; }
    DWORD CellsFrom(COORD at, DWORD wanted) const;
    std::wstring Characters(size_t first, DWORD count) const;

    FakeHost host_;
    uint32_t columns_;
    uint32_t rows_;
    std::vector<Cell> cells_;
    std::vector<uint8_t> halves_;
    ReadKind failKind_ = ReadKind::Characters;
    int failAt_ = -1;
    DWORD failCode_ = 0;
};

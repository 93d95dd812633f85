// The benchmark's console content. Each row is built from pieces of the text
// a command shell shows (prompts, directory listings, compiler messages, log
// lines, prose), cut to a length drawn uniformly from 12 to 108 columns (mean
// 60 of 120), then coloured in two or three runs, with a sprinkling of
// characters beyond ASCII. Everything after the text is spaces.
#include "bench/Generator.h"

#include <windows.h>

namespace {

// ---------------------------------------------------------------------------
// Vocabulary

const char* const kPrompts[] = {
    "C:\\Users\\dev\\src\\vantorle>", "C:\\Work\\build>", "D:\\logs\\2026-12>", "C:\\>",
};
const char* const kCommands[] = {
    "git log --oneline -n 20", "dir /s /b *.cpp", "make -j2 2>&1 | tee build.log", "type README.md",
    "ctest --output-on-failure", "findstr /n \"TODO\" *.h", "ping -n 4 localhost", "set PATH",
    "cl /O2 /EHsc main.cpp && main.exe", "echo %ERRORLEVEL%", "copy a.txt b.txt > nul",
};
const char* const kListings[] = {
    "2026-12-13  01:10    <DIR>          build", "2026-11-02  17:45            12,288 OutputStream.cpp",
    "2026-10-30  09:03             4,096 notes & todo.txt", "2026-12-01  23:59    <JUNCTION>     current [..\\v2]",
    "               7 File(s)        118,734 bytes", "               3 Dir(s)  41,203,916,800 bytes free",
};
const char* const kCompiler[] = {
    "src\\output\\HtmlWriter.cpp(123): warning C4996: 'wcscpy': unsafe",
    "src/main.cpp:42:17: error: expected ';' before '}' token",
    "note: template<class T> std::vector<T>::push_back(const T&)",
    "  -> linking vantorle.dll", "[ 57%] Building CXX object output/CMakeFiles/writers.dir/RtfWriter.cpp.obj",
};
const char* const kLogs[] = {
    "[12:03:45.123] INFO  request id=1234 status=200 bytes=5120",
    "[12:03:45.901] WARN  retry 2/5 after 250ms (timeout)", "[12:03:46.000] ERROR open(\"C:\\tmp\\x.log\") failed",
    "[12:03:47.310] DEBUG if (a < b && c > d) return;",
};
const char* const kWords[] = {
    "the", "console", "buffer", "holds", "characters", "and", "colours", "saved", "as", "text,", "HTML",
    "or", "RTF", "file", "rows", "columns", "width", "32", "blocks", "=", "0x07", "ok", "done.", "for",
    "each", "cell", "in", "row", "--", "|", "a", "value", "is", "from", "to", "with",
};

// Characters beyond ASCII, with their weights in mind: mostly accents and
// dashes, some CJK, and a few astral characters stored as surrogate pairs.
const wchar_t kAccents[] = L"\x00e9\x00e8\x00e0\x00fc\x00f6\x00e4\x00f1\x00e7\x00c9\x00df\x00a0\x00b0";
const wchar_t kDashes[] = L"\x2014\x2013\x2026\x2019\x201c\x201d\x20ac\x2022";
const wchar_t kCjk[] = L"\x4e2d\x6587\x65e5\x672c\x8a9e\x6f22\x5b57\xff01\x3002";
const wchar_t kAstral[][2] = {{0xD83D, 0xDE00}, {0xD834, 0xDD1E}, {0xD83D, 0xDC4D}, {0xD840, 0xDC0B}};

// Colours a shell run tends to show: bright green, yellow, red, cyan, white
// on blue, black on grey, magenta, dark grey.
const uint16_t kColours[] = {0x0A, 0x0E, 0x0C, 0x0B, 0x1F, 0x70, 0x0D, 0x08, 0x02, 0x06};

// Gives the element count of an array as a uint32_t at compile time; for the wide string literals
// this count includes the terminating NUL, which is why the draws from kAccents, kDashes and kCjk
// subtract 1.
template <typename T, size_t N>
constexpr uint32_t CountOf(T (&)[N]) { return static_cast<uint32_t>(N); }

// ---------------------------------------------------------------------------
// Building one row

struct RowBuilder {
    // Points at the start of the caller's row in the capture, so text is written in place and
    // never past target.
    wchar_t* cells;
    uint32_t length;   // cells filled
    uint32_t target;   // cells wanted
};

// Copies a piece one byte per cell until the piece ends or the row reaches target, so the last
// piece of a row is cut mid-word; the unsigned char cast keeps a byte at or above 0x80 from
// sign-extending into a wide unit.
void Append(RowBuilder& row, const char* text)
{
    for (; *text != '\0' && row.length < row.target; ++text)
        row.cells[row.length++] = static_cast<wchar_t>(static_cast<unsigned char>(*text));
}

template <size_t N>
void AppendOneOf(RowBuilder& row, SplitMix64& random, const char* const (&pieces)[N])
{
    // Draws one piece uniformly from the N entries; each call takes one value from the shared
    // generator, so the order of calls decides the content.
    Append(row, pieces[random.Below(CountOf(pieces))]);
}

void FillRowText(RowBuilder& row, SplitMix64& random)
{
    // Cases 0 to 3 each start the row with a shell piece one time in six; cases 4 and 5 (two times
    // in six) leave the row made of words only.
    switch (random.Below(6)) {
    case 0:
        AppendOneOf(row, random, kPrompts);
        AppendOneOf(row, random, kCommands);
        break;
    case 1: AppendOneOf(row, random, kListings); break;
    case 2: AppendOneOf(row, random, kCompiler); break;
    case 3: AppendOneOf(row, random, kLogs); break;
    default: break;
    }
    // Pads with a space and a word until target is met; because Append stops at target, a row may
    // end in a cut word or in that space.
    while (row.length < row.target) {
        Append(row, " ");
        AppendOneOf(row, random, kWords);
    }
}

// About 2% of the text cells become characters beyond ASCII.
void SprinkleNonAscii(RowBuilder& row, SplitMix64& random)
{
    // Only the text cells up to length are considered, so the spaces added later to fill the row
    // stay ASCII.
    for (uint32_t column = 0; column < row.length; ++column) {
        // Values 0 to 19 out of 1000 go on, which is the 2% rate.
        if (random.Below(1000) >= 20)
            continue;
        // Of the 20 kinds, 0 to 9 give an accent (half), 10 to 14 a dash (a quarter), 15 to 18 CJK
        // (a fifth) and 19 an astral pair (one in twenty).
        const uint32_t kind = random.Below(20);
        if (kind < 10) {
            row.cells[column] = kAccents[random.Below(CountOf(kAccents) - 1)];
        } else if (kind < 15) {
            row.cells[column] = kDashes[random.Below(CountOf(kDashes) - 1)];
        } else if (kind < 19 || column + 1 >= row.length) {
            row.cells[column] = kCjk[random.Below(CountOf(kCjk) - 1)];
        } else {
            const wchar_t* pair = kAstral[random.Below(CountOf(kAstral))];
            row.cells[column] = pair[0];
            // The pre-increment also moves the loop past the low surrogate, so it is never chosen
            // for replacement and the pair stays whole.
            row.cells[++column] = pair[1];
        }
    }
}

// Two or three colour changes: default, a colour, then back to the default
// or on to another colour. A few rows are status bars whose colour runs to
// the right edge, spaces included.
void ColourRow(uint16_t* attributes, uint32_t length, uint32_t columns, SplitMix64& random)
{
    // Every column is reset to the default first, including the trailing spaces, so only the text
    // part is ever recoloured.
    for (uint32_t column = 0; column < columns; ++column)
        attributes[column] = kBenchDefaultAttribute;
    // Rows shorter than 4 cells, blank rows included, stay in the default colour; this also keeps
    // length - 1 above zero for the cut draws.
    if (length < 4)
        return;
    // One row in a hundred becomes a 0x70 bar over all columns, and no further draws are taken for
    // it.
    if (random.Below(100) == 0) {
        for (uint32_t column = 0; column < columns; ++column)
            attributes[column] = 0x70;
        return;
    }
    uint32_t cuts[3];
    const uint32_t changes = 2 + random.Below(2);
    for (uint32_t i = 0; i < changes; ++i)
        cuts[i] = 1 + random.Below(length - 1);
    // An insertion sort is enough for two or three values and leaves cuts in ascending order for
    // the runs below.
    for (uint32_t i = 1; i < changes; ++i) {   // sort the few cut points
        for (uint32_t j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) {
            const uint32_t swap = cuts[j];
            cuts[j] = cuts[j - 1];
            cuts[j - 1] = swap;
        }
    }
    const uint16_t first = kColours[random.Below(CountOf(kColours))];
    // The second colour is drawn only when there are three changes, so how many values a row takes
    // from the generator depends on changes.
    const uint16_t second = changes == 3 ? kColours[random.Below(CountOf(kColours))] : kBenchDefaultAttribute;
    // For cuts 10, 25 and 40 on a 60-cell row: columns 10 to 24 take first, 25 to 39 second, and
    // the next loop returns 40 to 59 to the default; with two cuts, second is the default, so the
    // row returns to it.
    for (uint32_t column = cuts[0]; column < length; ++column)
        attributes[column] = column < cuts[1] ? first : second;
    if (changes == 3) {
        for (uint32_t column = cuts[2]; column < length; ++column)
            attributes[column] = kBenchDefaultAttribute;
    }
}

// ---------------------------------------------------------------------------
// ANSI output

// Console colour numbers have blue in bit 0 and red in bit 2; ANSI the reverse.
unsigned AnsiColour(unsigned consoleColour)
{
    // Swaps bits 0 and 2 and keeps bit 1: console 1 becomes ANSI 4 and console 4 becomes ANSI 1,
    // while 2 stays 2.
    return ((consoleColour & 1) << 2) | (consoleColour & 2) | ((consoleColour & 4) >> 2);
}

size_t AppendSgr(char* out, unsigned attribute)
{
    const unsigned foreground = attribute & 0x0F;
    const unsigned background = (attribute >> 4) & 0x0F;
    // The intensity bit moves the code into the bright range: for attribute 0x1F, foreground 15
    // gives 90 + 7 = 97 and background 1 gives 40 + 4 = 44.
    const unsigned fg = (foreground & 8 ? 90 : 30) + AnsiColour(foreground & 7);
    const unsigned bg = (background & 8 ? 100 : 40) + AnsiColour(background & 7);
    // The count returned excludes the NUL that wsprintfA writes, so the next append overwrites
    // that NUL.
    return static_cast<size_t>(wsprintfA(out, "\x1b[0;%u;%um", fg, bg));
}

size_t AppendUtf8(char* out, uint32_t codePoint)
{
    // Picks the UTF-8 length from the code point range: for U+20AC the three-byte branch writes E2
    // 82 AC.
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// Cells of a row up to its last character that is not a default space.
uint32_t AnsiRowLength(const wchar_t* cells, const uint16_t* attributes, uint32_t columns)
{
    // Trailing spaces are dropped only while their low attribute byte is the default, so a
    // coloured status bar keeps its spaces; with no attributes every trailing space is dropped.
    while (columns > 0 && cells[columns - 1] == L' ' &&
           (attributes == nullptr || (attributes[columns - 1] & 0xFF) == kBenchDefaultAttribute))
        --columns;
    return columns;
}

bool WriteAll(HANDLE file, const char* data, size_t size)
{
    DWORD written = 0;
    // Success needs both a true result and every byte reported written; the size is narrowed to
    // DWORD for the call.
    return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

}  // namespace

uint64_t SplitMix64::Next()
{
    // The state is advanced on every call, so the whole sequence is fixed by the starting seed.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t SplitMix64::Below(uint32_t bound)
{
    // Scales the top 32 bits by bound and keeps the high half of the product, giving 0 to bound -
    // 1 without a division: top bits 0x80000000 with bound 6 give 3.
    return static_cast<uint32_t>((Next() >> 32) * bound >> 32);
}

void GenerateCapture(wchar_t* chars, uint16_t* attributes, uint32_t rows, uint32_t columns, uint64_t seed)
{
    // All rows draw from this one generator in a fixed order, so the same seed, rows and columns
    // give the same cells.
    SplitMix64 random{seed};
    // Holds colours that are drawn and then discarded when the caller passes no attribute array.
    uint16_t scratch[512];
    for (uint32_t row = 0; row < rows; ++row) {
        wchar_t* cells = chars + static_cast<size_t>(row) * columns;
        RowBuilder builder{cells, 0, 0};
        // Values 0 to 7 skip the text, leaving the row as spaces with length 0.
        if (random.Below(100) >= 8) {   // 8% blank rows
            const uint32_t low = columns / 10;
            // For 120 columns, low is 12 and Below(97) gives 0 to 96, so target runs from 12 to
            // 108.
            builder.target = low + random.Below(columns - 2 * low + 1);
            FillRowText(builder, random);
            SprinkleNonAscii(builder, random);
        }
        // Fills from the end of the text to the row's end, which covers a whole blank row.
        for (uint32_t column = builder.length; column < columns; ++column)
            cells[column] = L' ';
        // The colours are drawn even without an attribute array, so the text
        // is the same whichever arrays a benchmark asks for.
        uint16_t* target = attributes != nullptr ? attributes + static_cast<size_t>(row) * columns
                         : columns <= 512 ? scratch : nullptr;
        // Without an attribute array and with more than 512 columns, no colours are drawn at all.
        if (target != nullptr)
            ColourRow(target, builder.length, columns, random);
    }
}

ContentFigures MeasureContent(const wchar_t* chars, const uint16_t* attributes, uint32_t rows, uint32_t columns)
{
    ContentFigures figures{};
    // Computed in 64 bits so that rows times columns cannot overflow.
    figures.cells = static_cast<uint64_t>(rows) * columns;
    for (uint32_t row = 0; row < rows; ++row) {
        const wchar_t* cells = chars + static_cast<size_t>(row) * columns;
        const uint16_t* colours = attributes != nullptr ? attributes + static_cast<size_t>(row) * columns : nullptr;
        uint32_t length = columns;
        // Trims every trailing space whatever its colour, unlike AnsiRowLength.
        while (length > 0 && cells[length - 1] == L' ')
            --length;
        figures.textCells += length;
        if (length == 0)
            ++figures.blankRows;
        for (uint32_t column = 0; column < length; ++column) {
            const wchar_t unit = cells[column];
            figures.nonAscii += unit >= 0x80;
            // Counts only high surrogates, so a whole pair counts once.
            figures.surrogatePairs += unit >= 0xD800 && unit <= 0xDBFF;
            figures.specials += unit == L'<' || unit == L'&' || unit == L'>';
            // Compares only the low attribute byte with the previous cell, and only within the
            // kept part of the row.
            if (colours != nullptr && column > 0)
                figures.colourChanges += (colours[column] & 0xFF) != (colours[column - 1] & 0xFF);
        }
    }
    return figures;
}

bool WriteAnsiText(const wchar_t* chars, const uint16_t* attributes, uint32_t rows, uint32_t columns,
                   const wchar_t* fileName)
{
    // CREATE_ALWAYS replaces an existing file, and a share mode of 0 keeps others from opening it
    // while it is written.
    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // A row takes at most 120 SGR sequences of 15 bytes and 4 bytes per cell.
    static char block[1 << 20];
    size_t used = 0;
    bool ok = true;
    for (uint32_t row = 0; row < rows && ok; ++row) {
        const wchar_t* cells = chars + static_cast<size_t>(row) * columns;
        // The attributes are read for every kept cell, so a null attributes pointer must not be
        // passed here.
        const uint16_t* colours = attributes + static_cast<size_t>(row) * columns;
        const uint32_t length = AnsiRowLength(cells, colours, columns);
        // Each row starts from the default because every coloured row ends with a reset.
        unsigned current = kBenchDefaultAttribute;
        for (uint32_t column = 0; column < length; ++column) {
            const unsigned attribute = colours[column] & 0xFF;
            if (attribute != current) {
                // Going back to the default writes a bare reset; any other attribute writes a full
                // sequence from AppendSgr.
                used += attribute == kBenchDefaultAttribute ? static_cast<size_t>(wsprintfA(block + used, "\x1b[0m"))
                                                            : AppendSgr(block + used, attribute);
                current = attribute;
            }
            uint32_t codePoint = cells[column];
            // A high surrogate with a cell after it inside the kept length is joined with that
            // cell: D801 then DC02 gives 0x10000 + (1 << 10) + 2 = 0x10402, and the loop skips the
            // second cell.
            if (codePoint >= 0xD800 && codePoint <= 0xDBFF && column + 1 < length) {
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (cells[column + 1] - 0xDC00);
                ++column;
            }
            used += AppendUtf8(block + used, codePoint);
        }
        if (current != kBenchDefaultAttribute)
            used += static_cast<size_t>(wsprintfA(block + used, "\x1b[0m"));
        block[used++] = '\n';
        // The buffer is flushed once it holds more than 1 MiB minus 64 KiB, which leaves 64 KiB of
        // room for the next row.
        if (used > sizeof block - 65536) {
            // If a flush fails, the loop condition stops before the next row.
            ok = WriteAll(file, block, used);
            used = 0;
        }
    }
    // Writes what is left of the buffer; an earlier failure skips this write through the short
    // circuit.
    ok = ok && WriteAll(file, block, used);
    // The handle is closed on every path after it opened, and the result reports any failed write.
    CloseHandle(file);
    return ok;
}

GeneratedContent::GeneratedContent(uint32_t rows, uint32_t columns)
    : chars(new wchar_t[static_cast<size_t>(rows) * columns]),
      attributes(new uint16_t[static_cast<size_t>(rows) * columns])
{
    // Both arrays hold rows times columns cells, sized in size_t, and are filled with the fixed
    // benchmark seed.
    GenerateCapture(chars.get(), attributes.get(), rows, columns, kBenchSeed);
}

// Console capture timing. The program paints its own console with the
// generated content, as many rows as the console allows at 120 columns, with
// a few large WriteConsoleOutputW calls, then times the capture step on its
// own: the whole buffer read 32 rows at a time, characters and attributes,
// into arrays allocated beforehand, exactly the calls the command makes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "bench/Generator.h"

namespace {

constexpr uint32_t kColumns = 120;
constexpr uint32_t kBlockRows = 32;     // rows per pair of read calls, as the command reads
constexpr uint32_t kPaintRows = 512;    // rows per WriteConsoleOutputW call

// The tallest buffer the console accepts at kColumns, trying from the
// greatest height a console buffer can have.
uint32_t GrowConsole(HANDLE console)
{
    for (SHORT rows = 32766; rows >= 100; rows = static_cast<SHORT>(rows - rows / 8)) {
        if (SetConsoleScreenBufferSize(console, COORD{static_cast<SHORT>(kColumns), rows}))
            return static_cast<uint32_t>(rows);
    }
    return 0;
}

bool Paint(HANDLE console, const wchar_t* chars, const uint16_t* attributes, uint32_t rows)
{
    std::unique_ptr<CHAR_INFO[]> block(new CHAR_INFO[kPaintRows * kColumns]);
    for (uint32_t first = 0; first < rows; first += kPaintRows) {
        const uint32_t count = std::min(kPaintRows, rows - first);
        for (size_t cell = 0; cell < static_cast<size_t>(count) * kColumns; ++cell) {
            const size_t source = static_cast<size_t>(first) * kColumns + cell;
            block[cell].Char.UnicodeChar = chars[source];
            block[cell].Attributes = attributes[source];
        }
        SMALL_RECT area{0, static_cast<SHORT>(first), static_cast<SHORT>(kColumns - 1),
                        static_cast<SHORT>(first + count - 1)};
        if (!WriteConsoleOutputW(console, block.get(), COORD{static_cast<SHORT>(kColumns), static_cast<SHORT>(count)},
                                 COORD{0, 0}, &area))
            return false;
    }
    return true;
}

// The capture step: rows 0 .. rows-1 in blocks of 32, characters then
// attributes, straight into the arrays.
bool ReadBlocks(HANDLE console, wchar_t* chars, uint16_t* attributes, uint32_t rows, uint32_t columns)
{
    const uint32_t lastRow = rows - 1;
    for (uint32_t row = 0; row <= lastRow; row += kBlockRows) {
        const uint32_t blockEnd = std::min(row + kBlockRows - 1, lastRow);
        const DWORD cells = (blockEnd - row + 1) * columns;
        const size_t offset = static_cast<size_t>(row) * columns;
        const COORD start{0, static_cast<SHORT>(row)};
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(console, chars + offset, cells, start, &read))
            return false;
        if (!ReadConsoleOutputAttribute(console, attributes + offset, cells, start, &read))
            return false;
    }
    return true;
}

}  // namespace

int RunCaptureBench(int runs, const wchar_t* tsv)
{
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "no console: run this inside tools/run-in-console\n");
        return 2;
    }
    const uint32_t rows = GrowConsole(console);
    if (rows == 0) {
        std::fprintf(stderr, "the console refuses a buffer of %u columns\n", kColumns);
        CloseHandle(console);
        return 2;
    }
    const size_t cells = static_cast<size_t>(rows) * kColumns;
    std::unique_ptr<wchar_t[]> chars(new wchar_t[cells]);
    std::unique_ptr<uint16_t[]> attributes(new uint16_t[cells]);
    GenerateCapture(chars.get(), attributes.get(), rows, kColumns, kBenchSeed);

    const uint64_t paintStart = Ticks();
    const bool painted = Paint(console, chars.get(), attributes.get(), rows);
    const double paintMs = TicksToMs(Ticks() - paintStart);

    std::unique_ptr<wchar_t[]> readChars(new wchar_t[cells]);
    std::unique_ptr<uint16_t[]> readAttributes(new uint16_t[cells]);
    std::vector<double> times;
    bool ok = painted;
    for (int run = 0; run < runs && ok; ++run) {
        const uint64_t start = Ticks();
        ok = ReadBlocks(console, readChars.get(), readAttributes.get(), rows, kColumns);
        times.push_back(TicksToMs(Ticks() - start));
    }
    CloseHandle(console);
    if (!ok) {
        std::fprintf(stderr, "painting or reading the console failed: %lu\n", GetLastError());
        return 2;
    }
    const bool same = std::equal(chars.get(), chars.get() + cells, readChars.get()) &&
                      std::equal(attributes.get(), attributes.get() + cells, readAttributes.get());
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const uint32_t calls = 2 * ((rows + kBlockRows - 1) / kBlockRows);
    Print("| console rows x cols | paint ms (%u-row WriteConsoleOutputW calls) | capture median ms | capture min ms "
          "| read calls | Mcells/s | read back equals painted |\n", kPaintRows);
    Print("|---|---:|---:|---:|---:|---:|---|\n");
    Print("| %u x %u | %.1f | %.1f | %.1f | %u | %.2f | %s |\n", rows, kColumns, paintMs, median, times.front(), calls,
          cells / median / 1000.0, same ? "yes" : "NO");
    if (tsv[0] != L'\0') {
        if (FILE* file = _wfopen(tsv, L"w")) {
            std::fprintf(file, "capture\t%u\t%u\t%.3f\t%.3f\t%.3f\t%u\n", rows, kColumns, paintMs, median,
                         times.front(), calls);
            std::fclose(file);
        }
    }
    return same ? 0 : 3;
}

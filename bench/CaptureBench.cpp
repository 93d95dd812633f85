// Console capture timing. The program paints its own console with the
// generated content, as many rows as the console allows at 120 columns, with
// a few large WriteConsoleOutputW calls, then times the command's own capture
// step (ReadConsoleBlocks: 32 rows per pair of read calls, straight into
// arrays allocated beforehand) on its own, with attributes (HTML, RTF) and
// without (text).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "bench/Generator.h"
#include "command/VantorleCmd.h"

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

// The command's capture step over the whole buffer; the median and the
// fastest of `runs` runs.
bool TimeCapture(HANDLE console, ScreenCapture& capture, int runs, double* median, double* fastest)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        DWORD code = 0;
        const uint64_t start = Ticks();
        if (ReadConsoleBlocks(console, 0, capture, nullptr, &code) != CaptureFailure::None) {
            SetLastError(code);
            return false;
        }
        times.push_back(TicksToMs(Ticks() - start));
    }
    std::sort(times.begin(), times.end());
    *median = times[times.size() / 2];
    *fastest = times.front();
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
    ScreenCapture capture;
    ResetScreenCapture(capture);
    capture.chars = readChars.get();
    capture.attributes = readAttributes.get();
    capture.rows = rows;
    capture.columns = kColumns;
    double colourMedian = 0;
    double colourFastest = 0;
    double textMedian = 0;
    double textFastest = 0;
    bool ok = painted && TimeCapture(console, capture, runs, &colourMedian, &colourFastest);
    const bool same = ok && std::equal(chars.get(), chars.get() + cells, readChars.get()) &&
                      std::equal(attributes.get(), attributes.get() + cells, readAttributes.get());
    capture.attributes = nullptr;   // text mode reads no attributes
    ok = ok && TimeCapture(console, capture, runs, &textMedian, &textFastest);
    CloseHandle(console);
    if (!ok) {
        std::fprintf(stderr, "painting or reading the console failed: %lu\n", GetLastError());
        return 2;
    }
    const uint32_t blocks = (rows + kBlockRows - 1) / kBlockRows;
    Print("| console rows x cols | what is read | paint ms (%u-row WriteConsoleOutputW calls) | capture median ms "
          "| capture min ms | read calls | Mcells/s | read back equals painted |\n", kPaintRows);
    Print("|---|---|---:|---:|---:|---:|---:|---|\n");
    Print("| %u x %u | characters and attributes (HTML, RTF) | %.1f | %.1f | %.1f | %u | %.2f | %s |\n", rows,
          kColumns, paintMs, colourMedian, colourFastest, 2 * blocks, cells / colourMedian / 1000.0,
          same ? "yes" : "NO");
    Print("| %u x %u | characters only (text) | | %.1f | %.1f | %u | %.2f | |\n", rows, kColumns, textMedian,
          textFastest, blocks, cells / textMedian / 1000.0);
    if (tsv[0] != L'\0') {
        if (FILE* file = _wfopen(tsv, L"w")) {
            std::fprintf(file, "capture\t%u\t%u\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", rows, kColumns, paintMs,
                         colourMedian, colourFastest, textMedian, textFastest);
            std::fclose(file);
        }
    }
    return same ? 0 : 3;
}

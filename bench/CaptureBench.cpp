// Console capture timing. The program paints its own console, as many rows as
// the console allows at 120 columns, with a few large WriteConsoleOutputW
// calls, then times in one run the command's capture step (CaptureConsole)
// beside the reads the command made before it, 32 rows per pair of read calls
// (a copy of that loop is kept here as the reference). Both read into arrays
// allocated beforehand, with attributes (HTML, RTF) and without (text), on the
// generated content and on a console full of CJK text; the two are timed in
// turn within each run, so both meet the machine in the same state, and the
// figure that counts is the median of the per-run ratios. Each capture's read
// calls are counted. Last, whole `VANTORLE /H` saves of the console are timed:
// the capture, the HTML writer and the file.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "bench/Generator.h"
#include "command/VantorleCmd.h"
#include "plugin/Plugin.h"

namespace {

constexpr uint32_t kColumns = 120;
constexpr uint32_t kPaintRows = 512;   // rows per WriteConsoleOutputW call

// ---- The console -------------------------------------------------------------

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

// Rows of CJK text, two colours: every cell a glyph that takes two cells on
// the consoles of Windows 10 and 11 (and one, as everything, under Wine).
void GenerateWideText(wchar_t* chars, uint16_t* attributes, uint32_t rows)
{
    static const wchar_t kGlyphs[] = L"\x4E2D\x6587\x5B57\x7B26\x6E2C\x8A66\x6A94\x6848\x76EE\x9304";
    for (size_t cell = 0; cell < static_cast<size_t>(rows) * kColumns; ++cell) {
        chars[cell] = kGlyphs[cell % 10];
        attributes[cell] = cell / kColumns % 2 == 0 ? 0x07 : 0x1E;
    }
}

// ---- The two captures ----------------------------------------------------------

// The command's reads before CaptureConsole: 32 rows per pair of read calls,
// straight into the arrays, whatever count each read returns.
CaptureFailure ReadIn32RowBlocks(HANDLE console, ScreenCapture& screen, DWORD* errorCode)
{
    constexpr uint32_t kBlockRows = 32;
    const uint32_t lastRow = screen.rows - 1;
    for (uint32_t row = 0; row <= lastRow; row += kBlockRows) {
        const uint32_t blockEnd = row + kBlockRows - 1 < lastRow ? row + kBlockRows - 1 : lastRow;
        const DWORD cells = (blockEnd - row + 1) * screen.columns;
        const size_t offset = size_t{row} * screen.columns;
        const COORD start{0, static_cast<SHORT>(row)};
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(console, screen.chars + offset, cells, start, &read)) {
            *errorCode = GetLastError();
            return CaptureFailure::Characters;
        }
        if (screen.attributes == nullptr)
            continue;
        if (!ReadConsoleOutputAttribute(console, screen.attributes + offset, cells, start, &read)) {
            *errorCode = GetLastError();
            return CaptureFailure::Attributes;
        }
    }
    return CaptureFailure::None;
}

// The read calls a capture makes, counted by stand-ins for Windows' functions.
unsigned readCalls = 0;

BOOL WINAPI CountedCharacters(HANDLE console, LPWSTR chars, DWORD count, COORD start, LPDWORD read)
{
    ++readCalls;
    return ReadConsoleOutputCharacterW(console, chars, count, start, read);
}

BOOL WINAPI CountedAttributes(HANDLE console, LPWORD attributes, DWORD count, COORD start, LPDWORD read)
{
    ++readCalls;
    return ReadConsoleOutputAttribute(console, attributes, count, start, read);
}

BOOL WINAPI CountedRecords(HANDLE console, PCHAR_INFO records, COORD size, COORD at, PSMALL_RECT region)
{
    ++readCalls;
    return ReadConsoleOutputW(console, records, size, at, region);
}

ConsoleReads CountedReads()
{
    ConsoleReads reads = SystemConsoleReads();
    reads.readCharacters = CountedCharacters;
    reads.readAttributes = CountedAttributes;
    reads.readRecords = CountedRecords;
    return reads;
}

struct CaptureFigures {
    double oldMedian;
    double newMedian;
    double newFastest;
    double ratio;        // median of the runs' new / old
    unsigned oldCalls;
    unsigned newCalls;
    bool ok;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Both captures of the whole buffer, in turn, `runs` times after one warm-up.
CaptureFigures TimeCaptures(HANDLE console, ScreenCapture& capture, int runs)
{
    CaptureFigures figures{};
    std::vector<double> oldTimes, newTimes, ratios;
    DWORD code = 0;
    for (int run = -1; run < runs; ++run) {
        const uint64_t oldStart = Ticks();
        const bool oldOk = ReadIn32RowBlocks(console, capture, &code) == CaptureFailure::None;
        const uint64_t newStart = Ticks();
        const bool newOk = CaptureConsole(SystemConsoleReads(), console, 0, capture, nullptr, &code) ==
                           CaptureFailure::None;
        const uint64_t end = Ticks();
        if (!oldOk || !newOk) {
            SetLastError(code);
            return figures;
        }
        if (run < 0)
            continue;
        oldTimes.push_back(TicksToMs(newStart - oldStart));
        newTimes.push_back(TicksToMs(end - newStart));
        ratios.push_back(newTimes.back() / oldTimes.back());
    }
    readCalls = 0;
    const ConsoleReads counted = CountedReads();
    figures.ok = CaptureConsole(counted, console, 0, capture, nullptr, &code) == CaptureFailure::None;
    figures.newCalls = readCalls;
    const unsigned blocks = (capture.rows + 31) / 32;
    figures.oldCalls = capture.attributes != nullptr ? 2 * blocks : blocks;
    figures.oldMedian = Median(oldTimes);
    figures.newMedian = Median(newTimes);
    figures.newFastest = *std::min_element(newTimes.begin(), newTimes.end());
    figures.ratio = Median(ratios);
    return figures;
}

// ---- Whole saves -----------------------------------------------------------------

// `VANTORLE /H /Q` of the whole buffer into a temporary file, `runs` times
// after one warm-up: the median and the fastest. The cursor on the last row
// makes the command capture every row.
bool TimeHtmlSaves(HANDLE console, uint32_t rows, int runs, double* median, double* fastest)
{
    if (!SetConsoleCursorPosition(console, COORD{0, static_cast<SHORT>(rows - 1)}))
        return false;
    wchar_t folder[MAX_PATH];
    wchar_t arguments[MAX_PATH + 16];
    GetTempPathW(MAX_PATH, folder);
    wsprintfW(arguments, L"/H /Q \"%svantorle-capture-bench.html\"", folder);
    std::vector<double> times;
    for (int run = -1; run < runs; ++run) {
        wchar_t command[MAX_PATH + 16];
        lstrcpyW(command, arguments);
        const uint64_t start = Ticks();
        const int exitCode = vantorle(command);
        const double ms = TicksToMs(Ticks() - start);
        if (exitCode != 0)
            return false;
        if (run >= 0)
            times.push_back(ms);
    }
    wsprintfW(arguments, L"%svantorle-capture-bench.html", folder);
    DeleteFileW(arguments);
    *median = Median(times);
    *fastest = *std::min_element(times.begin(), times.end());
    return true;
}

// ---- Tables ------------------------------------------------------------------------

void PrintCaptureRow(const char* content, const char* what, const CaptureFigures& figures, const char* same)
{
    Print("| %s | %s | %.1f | %u | %.1f | %.1f | %u | %.3f | %s |\n", content, what, figures.oldMedian,
          figures.oldCalls, figures.newMedian, figures.newFastest, figures.newCalls, figures.ratio, same);
}

struct ContentRun {
    const char* name;
    CaptureFigures colours;
    CaptureFigures text;
    bool same;
};

// Paints the content, then times both captures with and without attributes.
bool MeasureContent(HANDLE console, const wchar_t* chars, const uint16_t* attributes, uint32_t rows, int runs,
                    ContentRun& result)
{
    if (!Paint(console, chars, attributes, rows))
        return false;
    const size_t cells = static_cast<size_t>(rows) * kColumns;
    std::unique_ptr<wchar_t[]> readChars(new wchar_t[cells]);
    std::unique_ptr<uint16_t[]> readAttributes(new uint16_t[cells]);
    ScreenCapture capture;
    ResetScreenCapture(capture);
    capture.chars = readChars.get();
    capture.attributes = readAttributes.get();
    capture.rows = rows;
    capture.columns = kColumns;
    result.colours = TimeCaptures(console, capture, runs);
    result.same = result.colours.ok && std::equal(chars, chars + cells, readChars.get()) &&
                  std::equal(attributes, attributes + cells, readAttributes.get());
    capture.attributes = nullptr;   // text mode reads no attributes
    result.text = TimeCaptures(console, capture, runs);
    return result.colours.ok && result.text.ok;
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

    ContentRun generated{"generated", {}, {}, false};
    ContentRun wide{"CJK", {}, {}, false};
    GenerateCapture(chars.get(), attributes.get(), rows, kColumns, kBenchSeed);
    bool ok = MeasureContent(console, chars.get(), attributes.get(), rows, runs, generated);
    double saveMedian = 0;
    double saveFastest = 0;
    ok = ok && TimeHtmlSaves(console, rows, runs, &saveMedian, &saveFastest);
    GenerateWideText(chars.get(), attributes.get(), rows);
    ok = ok && MeasureContent(console, chars.get(), attributes.get(), rows, runs, wide);
    CloseHandle(console);
    if (!ok) {
        std::fprintf(stderr, "painting, reading or saving the console failed: %lu\n", GetLastError());
        return 2;
    }

    Print("%u x %u cells, median of %d runs; the ratio is the median of each run's new / 32-row time\n\n", rows,
          kColumns, runs);
    Print("| content | what is read | 32-row reads ms | calls | capture median ms | capture min ms | calls "
          "| ratio | read back equals painted |\n");
    Print("|---|---|---:|---:|---:|---:|---:|---:|---|\n");
    for (const ContentRun* content : {&generated, &wide}) {
        PrintCaptureRow(content->name, "characters and attributes (HTML, RTF)", content->colours,
                        content->same ? "yes" : "NO");
        PrintCaptureRow(content->name, "characters only (text)", content->text, "");
    }
    Print("\n| whole save | median ms | min ms |\n|---|---:|---:|\n");
    Print("| `VANTORLE /H` of the generated content (capture, HTML writer, file) | %.1f | %.1f |\n", saveMedian,
          saveFastest);
    if (tsv[0] != L'\0') {
        if (FILE* file = _wfopen(tsv, L"w")) {
            std::fprintf(file, "capture\t%u\t%u\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", rows, kColumns,
                         generated.colours.oldMedian, generated.colours.newMedian, generated.colours.ratio,
                         generated.text.oldMedian, generated.text.newMedian, generated.text.ratio, saveMedian);
            std::fclose(file);
        }
    }
    return generated.same && wide.same ? 0 : 3;
}

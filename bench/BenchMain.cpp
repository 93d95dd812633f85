// vantorle_bench: measures the writers, the output stream and the console
// capture on generated console content.
//
//   vantorle_bench writers [--runs N] [--rows N[,N]] [--columns N] [--folder DIR] [--tsv FILE] [--no-memory]
//                          [--only text|HTML|RTF|SVG|ANSI]
//   vantorle_bench clipboard [--runs N] [--rows N[,N]] [--columns N] [--folder DIR]
//   vantorle_bench ansi ROWS FILE       the same content as ANSI-coloured UTF-8 text
//   vantorle_bench figures ROWS         what the generated content holds
//   vantorle_bench capture [--runs N] [--tsv FILE]   (needs a console)
//   vantorle_bench matrix FOLDER        every writer, encoding, flag set and line end, to compare outputs
//   vantorle_bench check FOLDER [N]     the stream's conversions against WideCharToMultiByte
//   vantorle_bench memory CASE ROWS COLUMNS FILE     (the child of the writers' memory probe)
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <memory>

#include "bench/Bench.h"
#include "bench/Generator.h"

namespace {

// Filled once by wmain before any command runs; TicksToMs divides by it, so every millisecond
// figure depends on that call having come first.
LARGE_INTEGER frequency;

// Reads decimal digits up to the first non-digit; text with no leading digits yields 0, which the
// callers' range checks or fallbacks then reject or replace.
uint32_t ParseCount(const wchar_t* text)
{
    return static_cast<uint32_t>(std::wcstoul(text, nullptr, 10));
}

// Walks the arguments after the command name. An unknown option, or a valued option in last place
// with nothing after it, makes the whole parse fail so wmain prints the usage.
bool ParseWriterOptions(int count, wchar_t** arguments, BenchOptions& options)
{
    for (int i = 0; i < count; ++i) {
        const wchar_t* option = arguments[i];
        const bool hasValue = i + 1 < count;
        if (std::wcscmp(option, L"--runs") == 0 && hasValue) {
            options.runs = static_cast<int>(ParseCount(arguments[++i]));
        } else if (std::wcscmp(option, L"--rows") == 0 && hasValue) {
            const wchar_t* list = arguments[++i];
            // Resets the count so a given list replaces the default sizes instead of adding to
            // them.
            options.sizes = 0;
            // At most four sizes are kept, matching rowCounts; further entries are ignored. For
            // example "3000,32766" gives rowCounts {3000, 32766} and sizes 2.
            while (*list != L'\0' && options.sizes < 4) {
                wchar_t* end = nullptr;
                options.rowCounts[options.sizes++] = static_cast<uint32_t>(std::wcstoul(list, &end, 10));
                // Steps past the comma to the next number; otherwise stops on the terminator.
                list = *end == L',' ? end + 1 : end;
            }
        } else if (std::wcscmp(option, L"--columns") == 0 && hasValue) {
            options.columns = ParseCount(arguments[++i]);
        } else if (std::wcscmp(option, L"--folder") == 0 && hasValue) {
            lstrcpynW(options.folder, arguments[++i], MAX_PATH);
        } else if (std::wcscmp(option, L"--tsv") == 0 && hasValue) {
            lstrcpynW(options.tsv, arguments[++i], MAX_PATH);
        } else if (std::wcscmp(option, L"--only") == 0 && hasValue) {
            // The buffer holds 8 units, so the name is cut to seven characters, enough for every
            // writer name.
            lstrcpynW(options.only, arguments[++i], 8);
        } else if (std::wcscmp(option, L"--no-memory") == 0) {
            options.memory = false;
        } else {
            return false;
        }
    }
    // The final check covers defaults and parsed values alike, for example "--columns 9" or
    // "--runs 0" is refused.
    return options.runs > 0 && options.sizes > 0 && options.columns >= 10 && options.columns <= 512;
}

int ShowFigures(uint32_t rows, uint32_t columns)
{
    const GeneratedContent content(rows, columns);
    wchar_t* chars = content.chars.get();
    uint16_t* attributes = content.attributes.get();
    const ContentFigures figures = MeasureContent(chars, attributes, rows, columns);
    // Per-row averages of text length and colour changes divide by the rows that hold text, not by
    // all rows.
    const double nonBlank = static_cast<double>(rows - figures.blankRows);
    Print("rows %u, columns %u, cells %llu\n", rows, columns, static_cast<unsigned long long>(figures.cells));
    Print("mean text length %.1f of %u columns (%.1f over non-blank rows), blank rows %.1f%%\n",
          static_cast<double>(figures.textCells) / rows, columns, figures.textCells / nonBlank,
          100.0 * figures.blankRows / rows);
    Print("colour changes per non-blank row %.2f\n", figures.colourChanges / nonBlank);
    // Non-ASCII and the three HTML-special characters are given as shares of text cells only.
    Print("non-ASCII %.2f%% of text cells (%llu surrogate pairs), < & > %.2f%%\n",
          100.0 * figures.nonAscii / figures.textCells, static_cast<unsigned long long>(figures.surrogatePairs),
          100.0 * figures.specials / figures.textCells);
    return 0;
}

int Usage()
{
    Print("usage: vantorle_bench writers|clipboard|ansi|figures|capture|matrix|check|memory ... (see bench/BenchMain.cpp)\n");
    return 1;
}

}  // namespace

// Raw performance-counter units; only differences between two calls are meaningful, converted by
// TicksToMs.
uint64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

double TicksToMs(uint64_t ticks)
{
    // With a counter frequency of 10,000,000 per second, 25,000 ticks gives 1000 × 25,000 /
    // 10,000,000 = 2.5 ms.
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

void Print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    // Flushed after every call so each line leaves at once, even when stdout is a pipe read by a
    // parent process.
    std::fflush(stdout);
}

ScreenCapture MakeBenchCapture(wchar_t* chars, uint16_t* attributes, uint32_t rows, uint32_t columns,
                               const WriterCase& writerCase)
{
    ScreenCapture capture;
    // Starts from the default settings, then overrides only the content, size, palette and time.
    ResetScreenCapture(capture);
    capture.chars = chars;
    // Cases without colours get no attribute array, so their writers cannot read one.
    capture.attributes = writerCase.colours ? attributes : nullptr;
    capture.rows = rows;
    capture.columns = columns;
    capture.defaultAttribute = kBenchDefaultAttribute;
    capture.palette = writerCase.palette;
    capture.localTime = SYSTEMTIME{2026, 12, 0, 13, 1, 30, 0, 0};
    return capture;
}

int wmain(int count, wchar_t** arguments)
{
    // Must run before any command, since every timing goes through TicksToMs.
    QueryPerformanceFrequency(&frequency);
    if (count < 2)
        return Usage();
    const wchar_t* command = arguments[1];
    if (std::wcscmp(command, L"writers") == 0) {
        BenchOptions options;
        if (!ParseWriterOptions(count - 2, arguments + 2, options))
            return Usage();
        return RunWriterBench(options);
    }
    if (std::wcscmp(command, L"clipboard") == 0) {
        BenchOptions options;
        if (!ParseWriterOptions(count - 2, arguments + 2, options))
            return Usage();
        return RunClipboardBench(options);
    }
    if (std::wcscmp(command, L"ansi") == 0 && count == 4) {
        // The column count is fixed at 120 here; only rows and the file come from the command
        // line.
        return RunAnsiExport(ParseCount(arguments[2]), 120, arguments[3]);
    }
    if (std::wcscmp(command, L"matrix") == 0 && count == 3)
        return RunMatrix(arguments[2]);
    if (std::wcscmp(command, L"check") == 0 && (count == 3 || count == 4))
        return RunEncodingCheck(arguments[2], count == 4 ? static_cast<int>(ParseCount(arguments[3])) : 300);
    if (std::wcscmp(command, L"figures") == 0 && count == 3)
        return ShowFigures(ParseCount(arguments[2]), 120);
    // Exactly four values are expected: case index, rows, columns and file name.
    if (std::wcscmp(command, L"memory") == 0 && count == 6) {
        return RunMemoryProbe(static_cast<int>(ParseCount(arguments[2])), ParseCount(arguments[3]),
                              ParseCount(arguments[4]), arguments[5]);
    }
    if (std::wcscmp(command, L"capture") == 0) {
        int runs = 7;
        const wchar_t* tsv = L"";
        // Options are read in pairs; an unknown name is skipped along with its value, and a
        // trailing lone argument is ignored.
        for (int i = 2; i + 1 < count; i += 2) {
            if (std::wcscmp(arguments[i], L"--runs") == 0)
                runs = static_cast<int>(ParseCount(arguments[i + 1]));
            else if (std::wcscmp(arguments[i], L"--tsv") == 0)
                tsv = arguments[i + 1];
        }
        // A zero or unparsable run count falls back to 7.
        return RunCaptureBench(runs > 0 ? runs : 7, tsv);
    }
    // Also reached when a known command has the wrong number of arguments.
    return Usage();
}

int RunAnsiExport(uint32_t rows, uint32_t columns, const wchar_t* fileName)
{
    const GeneratedContent content(rows, columns);
    wchar_t* chars = content.chars.get();
    uint16_t* attributes = content.attributes.get();
    // Exit code 2 marks a failed write; the message names the file on stderr.
    if (!WriteAnsiText(chars, attributes, rows, columns, fileName)) {
        std::fprintf(stderr, "cannot write %ls\n", fileName);
        return 2;
    }
    return 0;
}

// Writer timings: every writer with every encoding the command can give it,
// to a file and to NUL, over generated captures of two sizes. Each figure is
// the median of several runs of the whole save the command makes after the
// capture: open the stream, write the document, close the stream. Memory is
// measured by a child process per writer and size, so each peak belongs to
// one run and nothing else.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "bench/Generator.h"
#include "bench/ImportHooks.h"
#include "output/AnsiWriter.h"
#include "output/HtmlWriter.h"
#include "output/RtfWriter.h"
#include "output/SvgWriter.h"
#include "output/TextWriter.h"

// One row per writer and encoding: writer name, encoding name, write function, stream encoding,
// whether the writer uses colours, palette and file extension. A row's index is what the memory
// probe gets on the child's command line, so both processes must see the same order.
const WriterCase kWriterCases[] = {
    {L"text", L"UTF-8", WriteText, Utf8, false, DefaultPalette, L"txt"},
    {L"text", L"UTF-16", WriteText, Utf16, false, DefaultPalette, L"txt"},
    {L"HTML", L"UTF-8", WriteHtml, Utf8, true, DefaultPalette, L"html"},
    {L"HTML", L"UTF-16", WriteHtml, Utf16, true, DefaultPalette, L"html"},
    {L"RTF", L"ASCII", WriteRtf, Ascii, true, RtfPalette, L"rtf"},
    {L"RTF", L"UTF-16", WriteRtf, Utf16, true, RtfPalette, L"rtf"},
    {L"SVG", L"UTF-8", WriteSvg, Utf8, true, DefaultPalette, L"svg"},
    {L"SVG", L"UTF-16", WriteSvg, Utf16, true, DefaultPalette, L"svg"},
    {L"ANSI", L"UTF-8", WriteAnsi, Utf8, true, DefaultPalette, L"ans"},
    {L"ANSI", L"UTF-16", WriteAnsi, Utf16, true, DefaultPalette, L"ans"},
};
// Derived from the array's size, so it stays at ten while the table holds ten rows.
const int kWriterCaseCount = static_cast<int>(sizeof kWriterCases / sizeof kWriterCases[0]);

namespace {

// The figures of one save. Counts and import figures come from that single save; medians are
// formed by the caller across runs.
struct RunFigures {
    // The whole save, from before OpenOutputStream to after CloseOutputStream.
    double ms;
    double openMs;    // OpenOutputStream: creating or emptying the file
    double closeMs;   // CloseOutputStream: the last flush and closing the handle
    uint64_t bytes;
    uint32_t writes;
    // Read after the close, so WriteFile calls made by the final flush are included.
    ImportFigures imports;
    // The writer's status, or GetLastError when the stream could not be opened.
    StreamStatus status;
};

// Parsed from the child's single line; skipped cases keep the zeroed default with valid false so
// the per-size vector stays indexed by case.
struct MemoryFigures {
    long long peakWorkingSetKiB;   // rise of the peak working set over the run
    long long arraysKiB;           // the capture arrays the run allocated
    long long heapPeakKiB;         // highest live bytes the program asked for
    // Already less the capture array allocations, which the child subtracts before printing.
    long long allocations;
    long long leftBytes;           // bytes the run allocated and did not free
    // True only when all five values were parsed from the child's reply.
    bool valid;
};

// One whole save: open, write, close.
RunFigures SaveOnce(const WriterCase& writerCase, const ScreenCapture& capture, const wchar_t* destination)
{
    // Zeroed so a failed open returns zero times and counts with only the status set.
    RunFigures figures{};
    // Reset before the first tick so the hook counters cover this save alone, not the previous
    // run.
    ResetImportFigures();
    const uint64_t start = Ticks();
    OutputStream* stream = OpenOutputStream(destination, writerCase.outputEncoding);
    const uint64_t opened = Ticks();
    if (stream == nullptr) {
        figures.status = GetLastError();
        return figures;
    }
    figures.status = writerCase.write(stream, 0, &capture);
    // The stream's byte and write counts are read here, before CloseOutputStream, which is the
    // last point the stream is used.
    figures.bytes = stream->bytes;
    figures.writes = stream->writes;
    const uint64_t written = Ticks();
    CloseOutputStream(stream);
    const uint64_t end = Ticks();
    // Three spans from four ticks: for ticks 0, 2, 30, 31 ms the save is 31 ms, open 2 ms and
    // close 1 ms; the writing itself is not stored separately.
    figures.ms = TicksToMs(end - start);
    figures.openMs = TicksToMs(opened - start);
    figures.closeMs = TicksToMs(end - written);
    figures.imports = ReadImportFigures();
    return figures;
}

// FNV-1a of a file, so a change in any output byte shows in the table.
uint64_t HashFile(const wchar_t* fileName)
{
    // A file that cannot be opened hashes as 0, printed as sixteen zeros.
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    // Static 64 KiB buffer, so only one call may run at a time.
    static unsigned char block[1 << 16];
    // The standard 64-bit FNV offset basis, with the 64-bit FNV prime used below.
    uint64_t hash = 0xCBF29CE484222325ull;
    DWORD got = 0;
    // Stops on a failed read or at end of file, where ReadFile succeeds with zero bytes.
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got != 0) {
        for (DWORD i = 0; i < got; ++i)
            hash = (hash ^ block[i]) * 0x100000001B3ull;
    }
    CloseHandle(file);
    return hash;
}

// Takes the vector by value so sorting leaves the caller's order intact. Even counts average the
// two middle values: {1, 3, 4, 9} gives (3 + 4) / 2 = 3.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs this program again as a memory probe and reads its one line of figures.
MemoryFigures ProbeMemory(int caseIndex, uint32_t rows, uint32_t columns, const wchar_t* fileName)
{
    // Every early return leaves valid false, which the table prints as a failed probe.
    MemoryFigures figures{};
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    wchar_t commandLine[2 * MAX_PATH + 64];
    // The arguments match RunMemoryProbe's parameters: case index, rows, columns and output file.
    wsprintfW(commandLine, L"\"%s\" memory %d %u %u \"%s\"", program, caseIndex, rows, columns, fileName);

    // Inheritable, so the child can use the write end as its standard output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return figures;
    // Only the write end goes to the child; the read end stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // This process's copy of the write end must be closed, or the read loop below would never see
    // the pipe end when the child exits.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return figures;
    }
    char reply[512] = "";
    DWORD used = 0;
    DWORD got = 0;
    // Reads until 511 bytes are held, the pipe ends, or ReadFile returns no data; the last byte is
    // kept for the terminator.
    while (used < sizeof reply - 1 && ReadFile(readEnd, reply + used, sizeof reply - 1 - used, &got, nullptr) && got)
        used += got;
    reply[used] = '\0';
    // Waiting only after draining the pipe keeps a child blocked on a full pipe from never
    // exiting.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    figures.valid = std::sscanf(reply, "peak=%lld arrays=%lld heap=%lld allocations=%lld left=%lld",
                                &figures.peakWorkingSetKiB, &figures.arraysKiB, &figures.heapPeakKiB,
                                &figures.allocations, &figures.leftBytes) == 5;
    return figures;
}

// A failed query leaves the counters zero.
PROCESS_MEMORY_COUNTERS MemoryNow()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

// Column order matches the arguments of the row Print in RunWriterBench.
void PrintHeader()
{
    Print("| rows x cols | writer | encoding | to | median ms | min ms | Mcells/s | out MB/s | out bytes | writes "
          "| WriteFile calls | WriteFile ms | open ms | close ms | allocations | FNV-1a of output |\n");
    Print("|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
}

}  // namespace

int RunWriterBench(const BenchOptions& options)
{
    // Installed before any save so every run's WriteFile and allocation counts are collected.
    InstallImportHooks();
    FILE* tsv = nullptr;
    // The TSV file is optional; if it cannot be opened the run continues with the table alone.
    if (options.tsv[0] != L'\0') {
        tsv = _wfopen(options.tsv, L"w");
        if (tsv != nullptr)
            std::fprintf(tsv, "rows\tcolumns\twriter\tencoding\tto\tmedian_ms\tmin_ms\tbytes\twrites\t"
                              "writefile_calls\topen_ms\twritefile_ms\tclose_ms\tallocations\n");
    }
    // Indexed memory[size][case]. With options.memory set, every case pushes one entry, skipped or
    // not.
    std::vector<std::vector<MemoryFigures>> memory;
    PrintHeader();
    for (int size = 0; size < options.sizes; ++size) {
        const uint32_t rows = options.rowCounts[size];
        // Generated once per size and shared by every writer case of that size.
        const GeneratedContent content(rows, options.columns);
        const size_t cells = static_cast<size_t>(rows) * options.columns;
        wchar_t* chars = content.chars.get();
        uint16_t* attributes = content.attributes.get();

        std::vector<MemoryFigures> sizeMemory;
        for (int index = 0; index < kWriterCaseCount; ++index) {
            const WriterCase& writerCase = kWriterCases[index];
            // Cases filtered out by name still push an empty entry so later indexes stay aligned.
            if (options.only[0] != L'\0' && lstrcmpiW(options.only, writerCase.writer) != 0) {
                sizeMemory.push_back(MemoryFigures{});
                continue;
            }
            const ScreenCapture capture = MakeBenchCapture(chars, attributes, rows, options.columns,
                                                           writerCase);
            wchar_t fileName[MAX_PATH + 64];
            // For example, folder\bench-HTML-UTF-8.html; each case has its own file.
            wsprintfW(fileName, L"%s\\bench-%s-%s.%s", options.folder, writerCase.writer, writerCase.encoding,
                      writerCase.extension);
            // The NUL device measures the writer and stream without disk writes.
            const wchar_t* destinations[2] = {fileName, L"NUL"};
            for (const wchar_t* destination : destinations) {
                // This extra save is not counted; it warms the caches and creates the file before
                // timing.
                SaveOnce(writerCase, capture, destination);   // warm the caches and the file
                std::vector<double> times;
                RunFigures last{};
                std::vector<double> writeTimes;
                std::vector<double> openTimes;
                std::vector<double> closeTimes;
                uint64_t convertCalls = 0;
                for (int run = 0; run < options.runs; ++run) {
                    last = SaveOnce(writerCase, capture, destination);
                    times.push_back(last.ms);
                    writeTimes.push_back(TicksToMs(last.imports.writeTicks));
                    openTimes.push_back(last.openMs);
                    closeTimes.push_back(last.closeMs);
                    // Summed over all runs, so a nonzero count from any run marks the row.
                    convertCalls += last.imports.convertCalls;
                }
                // Each component gets its own median, so open, write and close need not add up to
                // the median total.
                const double writeMs = Median(writeTimes);
                const double median = Median(times);
                const double fastest = *std::min_element(times.begin(), times.end());
                // Pointer comparison identifies the file destination, since only that array entry
                // points at fileName.
                const bool toFile = destination == fileName;
                // Hashes the file left by the last run; NUL rows get an empty hash cell.
                const uint64_t hash = toFile ? HashFile(fileName) : 0;
                char hashText[24] = "";
                if (toFile)
                    std::snprintf(hashText, sizeof hashText, "%016llx", static_cast<unsigned long long>(hash));
                // Rates divide by the median in ms: 2,000,000 cells in 40 ms give 2,000,000 / 40 /
                // 1000 = 50 Mcells/s, and bytes are treated the same way as decimal MB/s. Byte,
                // write and import counts come from the last run only.
                Print("| %u x %u | %ls | %ls | %s | %.2f | %.2f | %.1f | %.1f | %llu | %u | %llu | %.2f | %.2f | %.2f "
                      "| %llu | %s |%s%s\n",
                      rows, options.columns, writerCase.writer, writerCase.encoding, toFile ? "file" : "NUL",
                      median, fastest, cells / median / 1000.0, last.bytes / median / 1000.0,
                      static_cast<unsigned long long>(last.bytes), last.writes,
                      static_cast<unsigned long long>(last.imports.writeCalls), writeMs, Median(openTimes),
                      Median(closeTimes), static_cast<unsigned long long>(last.imports.allocations), hashText,
                      last.status != 0 ? " FAILED" : "", convertCalls != 0 ? " (system conversion used)" : "");
                if (tsv != nullptr)
                    std::fprintf(tsv, "%u\t%u\t%ls\t%ls\t%s\t%.3f\t%.3f\t%llu\t%u\t%llu\t%.3f\t%.3f\t%.3f\t%llu\n",
                                 rows, options.columns, writerCase.writer, writerCase.encoding, toFile ? "file" : "NUL",
                                 median, fastest, static_cast<unsigned long long>(last.bytes), last.writes,
                                 static_cast<unsigned long long>(last.imports.writeCalls), Median(openTimes), writeMs,
                                 Median(closeTimes),
                                 static_cast<unsigned long long>(last.imports.allocations));
            }
            // One child per case and size, run after the timed saves, writing to the same file
            // name.
            if (options.memory)
                sizeMemory.push_back(ProbeMemory(index, rows, options.columns, fileName));
        }
        memory.push_back(sizeMemory);
    }
    if (options.memory) {
        Print("\n| rows x cols | writer | encoding | capture arrays KiB | peak working set over the arrays KiB "
              "| heap peak over the arrays KiB | allocations | bytes not freed |\n");
        Print("|---|---|---|---:|---:|---:|---:|---:|\n");
        for (int size = 0; size < options.sizes; ++size) {
            for (int index = 0; index < kWriterCaseCount; ++index) {
                const MemoryFigures& figures = memory[size][index];
                // Applies the same name filter as the timing loop, so filtered cases print no
                // memory row.
                if (options.only[0] != L'\0' && lstrcmpiW(options.only, kWriterCases[index].writer) != 0)
                    continue;
                if (!figures.valid) {
                    Print("| %u x %u | %ls | %ls | probe failed | | | | |\n", options.rowCounts[size], options.columns,
                          kWriterCases[index].writer, kWriterCases[index].encoding);
                    continue;
                }
                // Peak working set and heap peak are shown as rises over the capture arrays' own
                // size.
                Print("| %u x %u | %ls | %ls | %lld | %lld | %lld | %lld | %lld |\n", options.rowCounts[size],
                      options.columns, kWriterCases[index].writer, kWriterCases[index].encoding, figures.arraysKiB,
                      figures.peakWorkingSetKiB - figures.arraysKiB, figures.heapPeakKiB - figures.arraysKiB,
                      figures.allocations, figures.leftBytes);
                // Memory rows begin with "memory" and have their own columns, unlike the timing
                // rows above.
                if (tsv != nullptr)
                    std::fprintf(tsv, "memory\t%u\t%ls\t%ls\t%lld\t%lld\t%lld\t%lld\t%lld\n", options.rowCounts[size],
                                 kWriterCases[index].writer, kWriterCases[index].encoding, figures.arraysKiB,
                                 figures.peakWorkingSetKiB - figures.arraysKiB,
                                 figures.heapPeakKiB - figures.arraysKiB, figures.allocations, figures.leftBytes);
            }
        }
    }
    if (tsv != nullptr)
        std::fclose(tsv);
    return 0;
}

int RunMemoryProbe(int caseIndex, uint32_t rows, uint32_t columns, const wchar_t* fileName)
{
    // Returns 1 for an index outside the table before anything is allocated.
    if (caseIndex < 0 || caseIndex >= kWriterCaseCount)
        return 1;
    // The child installs its own hooks, so its heap and allocation figures cover only this
    // process.
    InstallImportHooks();
    const WriterCase& writerCase = kWriterCases[caseIndex];
    // Taken before the capture arrays exist, so the working set rise includes them; the parent
    // subtracts arraysKiB.
    const PROCESS_MEMORY_COUNTERS before = MemoryNow();
    // Reset after the snapshot so the heap figures start from the capture arrays.
    ResetImportFigures();

    // The capture arrays as the command allocates them: characters always,
    // attributes only for a writer that uses colours.
    const size_t cells = static_cast<size_t>(rows) * columns;
    wchar_t* chars = new wchar_t[cells];
    uint16_t* attributes = writerCase.colours ? new uint16_t[cells] : nullptr;
    GenerateCapture(chars, attributes, rows, columns, kBenchSeed);
    // Two bytes per cell per array: 1000 x 120 cells with colours give 120,000 x 2 x 2 = 480,000
    // bytes, or 468 KiB.
    const int arrays = attributes != nullptr ? 2 : 1;
    const long long arraysBytes = static_cast<long long>(cells) * 2 * arrays;

    const ScreenCapture capture = MakeBenchCapture(chars, attributes, rows, columns, writerCase);
    OutputStream* stream = OpenOutputStream(fileName, writerCase.outputEncoding);
    if (stream != nullptr) {
        // The writer's status is ignored; only memory use is reported.
        writerCase.write(stream, 0, &capture);
        CloseOutputStream(stream);
    }
    // Freed before the second snapshot, so leftBytes counts only what the save itself did not
    // free.
    delete[] chars;
    delete[] attributes;

    const PROCESS_MEMORY_COUNTERS after = MemoryNow();
    const ImportFigures imports = ReadImportFigures();
    // Windows keeps a true peak of private bytes; Wine reports the current
    // value there, so the peak working set is the figure both give alike. It
    // is taken against the working set at the start, an upper bound of the
    // run's own rise.
    const long long peak = static_cast<long long>(after.PeakWorkingSetSize) -
                           static_cast<long long>(before.WorkingSetSize);
    // Subtracting `arrays`, the number of new[] calls for the capture arrays, leaves the
    // allocation count of the save.
    Print("peak=%lld arrays=%lld heap=%lld allocations=%llu left=%lld\n", peak / 1024, arraysBytes / 1024,
          static_cast<long long>(imports.peakBytes) / 1024,
          static_cast<unsigned long long>(imports.allocations) - arrays, static_cast<long long>(imports.liveBytes));
    // 2 when the stream could not be opened, otherwise 0.
    return stream != nullptr ? 0 : 2;
}

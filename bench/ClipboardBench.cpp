// Clipboard timings: what VANTORLE /H CLIP: and /R CLIP: build before they
// open the clipboard, beside the file saves of the same capture, in one run.
// The clipboard call itself is left out: under Wine it is a round trip to the
// wineserver that says nothing about our code. Each figure is the median of
// several runs of:
//   - the file save: open, write, close (UTF-8 page, ANSI RTF), as `writers`;
//   - the text the clipboard gets: the document in UTF-16 to a temporary file
//     with CR LF, then read back into a movable global block (the command's
//     CLIP: path before the formatted copies);
//   - the formatted copies: HTML Format and Rich Text Format, each through a
//     UTF-8 memory stream into its own global block (BuildRichClipboard).
#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "bench/Generator.h"
#include "command/Clipboard.h"
#include "output/HtmlFragmentWriter.h"
#include "output/HtmlWriter.h"
#include "output/RtfWriter.h"

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Timed {
    double ms;
    uint64_t bytes;
    bool ok;
};

// Open, write, close, as the command saves a file.
Timed SaveFile(WriterFunction write, OutputEncoding encoding, const ScreenCapture& capture, const wchar_t* name)
{
    const uint64_t start = Ticks();
    OutputStream* stream = OpenOutputStream(name, encoding);
    if (stream == nullptr)
        return {0, 0, false};
    const bool ok = write(stream, NoBom, &capture) == 0;
    const uint64_t bytes = stream->bytes;
    const bool closed = CloseOutputStream(stream) == 0;
    return {TicksToMs(Ticks() - start), bytes, ok && closed};
}

// The text's part of CLIP:: the document in UTF-16 to a temporary file, read
// back into a global block of the file's size and a closing zero.
Timed BuildText(WriterFunction write, const ScreenCapture& capture, const wchar_t* name)
{
    const uint64_t start = Ticks();
    const Timed saved = SaveFile(write, Utf16, capture, name);
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!saved.ok || file == INVALID_HANDLE_VALUE)
        return {0, 0, false};
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(saved.bytes) + 2);
    auto* data = static_cast<char*>(memory != nullptr ? GlobalLock(memory) : nullptr);
    uint64_t done = 0;
    DWORD got = 0;
    while (data != nullptr && done < saved.bytes &&
           ReadFile(file, data + done, static_cast<DWORD>(std::min<uint64_t>(saved.bytes - done, 8192)), &got,
                    nullptr) && got != 0)
        done += got;
    CloseHandle(file);
    if (memory != nullptr) {
        GlobalUnlock(memory);
        GlobalFree(memory);
    }
    return {TicksToMs(Ticks() - start), saved.bytes, done == saved.bytes};
}

// Both formatted copies, their blocks freed after (the clipboard would own them).
Timed BuildFormatted(const ScreenCapture& capture)
{
    const uint64_t start = Ticks();
    ClipboardItem items[kRichClipboardItems];
    const bool ok = BuildRichClipboard(capture, 0, nullptr, items) == 0;
    const double ms = TicksToMs(Ticks() - start);
    uint64_t bytes = 0;
    for (ClipboardItem& item : items)
        bytes += item.memory ? GlobalSize(item.memory.get()) : 0;
    return {ms, bytes, ok};
}

// One formatted copy through a UTF-8 memory stream, as BuildRichClipboard
// builds it (the RTF without its closing NUL, which costs nothing).
Timed BuildOne(WriterFunction write, const ScreenCapture& capture)
{
    const uint64_t start = Ticks();
    OutputStream* stream = OpenMemoryStream(Utf8, ExpectedClipboardBytes(capture));
    if (stream == nullptr)
        return {0, 0, false};
    HGLOBAL memory = nullptr;
    const bool ok = write(stream, 0, &capture) == 0 && TakeOutputMemory(stream, &memory) == 0;
    CloseOutputStream(stream);
    const double ms = TicksToMs(Ticks() - start);
    const uint64_t bytes = memory != nullptr ? GlobalSize(memory) : 0;
    if (memory != nullptr)
        GlobalFree(memory);
    return {ms, bytes, ok};
}

struct Row {
    explicit Row(const char* name) : what(name) {}

    const char* what;
    std::vector<double> ms;
    uint64_t bytes = 0;
    bool ok = true;

    void Add(const Timed& timed)
    {
        ms.push_back(timed.ms);
        bytes = timed.bytes;
        ok = ok && timed.ok;
    }
};

}  // namespace

int RunClipboardBench(const BenchOptions& options)
{
    Print("| rows x cols | what | median ms | min ms | bytes | x /H file save |\n");
    Print("|---|---|---:|---:|---:|---:|\n");
    for (int size = 0; size < options.sizes; ++size) {
        const uint32_t rows = options.rowCounts[size];
        const GeneratedContent content(rows, options.columns);
        wchar_t* chars = content.chars.get();
        uint16_t* attributes = content.attributes.get();
        // The CLIP: runs' settings: CR LF, and each mode's own palette.
        ScreenCapture html = MakeBenchCapture(chars, attributes, rows, options.columns, kWriterCases[2]);
        ScreenCapture rtf = MakeBenchCapture(chars, attributes, rows, options.columns, kWriterCases[4]);
        lstrcpyW(html.lineEnd, L"\r\n");
        lstrcpyW(rtf.lineEnd, L"\r\n");
        wchar_t file[MAX_PATH + 32];
        wchar_t temporary[MAX_PATH + 32];
        wsprintfW(file, L"%s\\bench-clipboard.out", options.folder);
        wsprintfW(temporary, L"%s\\bench-clipboard.tmp", options.folder);

        Row measured[] = {Row("/H file save (UTF-8)"), Row("/R file save (ANSI)"),
                          Row("/H CLIP: text (UTF-16 page to a file, read back)"),
                          Row("/R CLIP: text (UTF-16 RTF to a file, read back)"),
                          Row("CLIP: HTML Format + Rich Text Format"), Row("  of which HTML Format"),
                          Row("  of which Rich Text Format")};
        for (int run = 0; run < options.runs; ++run) {
            measured[0].Add(SaveFile(WriteHtml, Utf8, html, file));
            measured[1].Add(SaveFile(WriteRtf, Ascii, rtf, file));
            measured[2].Add(BuildText(WriteHtml, html, temporary));
            measured[3].Add(BuildText(WriteRtf, rtf, temporary));
            measured[4].Add(BuildFormatted(html));
            measured[5].Add(BuildOne(WriteHtmlClipboard, html));
            measured[6].Add(BuildOne(WriteRtf, rtf));
        }
        DeleteFileW(file);
        DeleteFileW(temporary);

        const double htmlSave = Median(measured[0].ms);
        auto print = [&](const char* what, double median, double minimum, uint64_t bytes, bool ok) {
            Print("| %u x %u | %s | %.2f | %.2f | %llu | %.2f |%s\n", rows, options.columns, what, median, minimum,
                  static_cast<unsigned long long>(bytes), median / htmlSave, ok ? "" : " FAILED");
        };
        for (const Row& row : measured)
            print(row.what, Median(row.ms), *std::min_element(row.ms.begin(), row.ms.end()), row.bytes, row.ok);
        // The whole of what each CLIP: run builds before it opens the clipboard.
        for (int text : {2, 3}) {
            std::vector<double> sums;
            for (size_t i = 0; i < measured[text].ms.size(); ++i)
                sums.push_back(measured[text].ms[i] + measured[4].ms[i]);
            print(text == 2 ? "/H CLIP: all three payloads" : "/R CLIP: all three payloads", Median(sums),
                  *std::min_element(sums.begin(), sums.end()), measured[text].bytes + measured[4].bytes,
                  measured[text].ok && measured[4].ok);
        }
    }
    return 0;
}

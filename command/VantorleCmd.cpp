// The VANTORLE command: one run from the command line to the saved file, the
// clipboard copy, the report and the result the two variables show.
//
// Order of a run: defaults, split and parse, mode from the extension, the Save
// As dialog, forced settings, capture (command/ConsoleCapture), the
// writer through an output stream, clipboard or /O, report, result state.
// Every resource is held by an owner, so each early return releases it.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <new>

#include "command/Arguments.h"
#include "command/Clipboard.h"
#include "command/Destinations.h"
#include "command/Options.h"
#include "command/VantorleCmd.h"
#include "command/Owners.h"
#include "command/RunRecords.h"
#include "output/AnsiWriter.h"
#include "output/Colour.h"
#include "output/HtmlWriter.h"
#include "output/OutputStream.h"
#include "output/RtfWriter.h"
#include "output/SvgWriter.h"
#include "output/TextWriter.h"
#include "plugin/HostApi.h"
#include "plugin/Plugin.h"

namespace {

// ---- Run state ---------------------------------------------------------------

// The records of the current run. Module-level rather than on the stack because
// CommandSettings carries a 64 KB name buffer and the host's thread is not ours
// to size; the host runs one command at a time.
CommandSettings settings;
ScreenCapture capture;

// Exit codes returned to the host.
constexpr int kSaved = 0;
constexpr int kCommandLineError = 1;
constexpr int kRunFailed = 2;
constexpr int kCancelled = 3;

constexpr LONG kMinimumColumns = 10;
constexpr LONG kMinimumRows = 5;
constexpr DWORD kModeNotSet = 0xFFFFFFFF;
constexpr int kNumberChars = 64;

// What the stream counted, read before it is closed.
struct OutputCounts {
    uint64_t lines;
    uint64_t characters;
    uint64_t bytes;
    uint32_t writes;
};

// Rows of the console buffer to capture, both inclusive.
struct RowRange {
    uint32_t first;
    uint32_t last;
};

ULONGLONG TickNow()
{
    return getTickCount64Entry != nullptr ? getTickCount64Entry() : ULONGLONG{GetTickCount()};
}

// ---- Messages ----------------------------------------------------------------

HANDLE StandardError()
{
    return GetStdHandle(STD_ERROR_HANDLE);
}

// The first line of an error message: the prefix, then the message. Formats
// are literals in the Windows convention, so they go to the host unchanged.
template <typename... Values>
void PrintError(const wchar_t* format, Values... values)
{
    PrintErrorPrefix();
    Qprintf(StandardError(), format, values...);
}

// A following line with the system's text for `code` ("    %s\r\n" and the like).
void PrintSystemText(const wchar_t* format, DWORD code)
{
    wchar_t text[kMessageChars];
    GetSystemErrorText(code, text);
    Qprintf(StandardError(), format, text);
}

// A one-line error message that quotes the system's text for `code`.
void PrintErrorWithText(const wchar_t* format, DWORD code)
{
    wchar_t text[kMessageChars];
    GetSystemErrorText(code, text);
    PrintError(format, text);
}

// ---- Settings after parsing --------------------------------------------------

bool IsAsciiLetterFold(wchar_t a, wchar_t lower)
{
    return (a >= L'A' && a <= L'Z' ? static_cast<wchar_t>(a + (L'a' - L'A')) : a) == lower;
}

// `lower` is an ASCII lower-case literal.
bool EqualsIgnoringCase(const wchar_t* text, const wchar_t* lower)
{
    for (; *text != L'\0' && *lower != L'\0'; ++text, ++lower) {
        if (!IsAsciiLetterFold(*text, *lower))
            return false;
    }
    return *text == L'\0' && *lower == L'\0';
}

// The text from the last "." that follows the last "/", "\" or ":"; null when
// there is none.
const wchar_t* FindExtension(const wchar_t* name)
{
    const wchar_t* extension = nullptr;
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
        if (*p == L'/' || *p == L'\\' || *p == L':')
            extension = nullptr;
        else if (*p == L'.')
            extension = p;
    }
    return extension;
}

// /H and /R win over the extension; only a text-mode run looks at it.
void ModeFromExtension()
{
    if (settings.mode != TextMode || settings.fileName[0] == L'\0')
        return;
    const wchar_t* extension = FindExtension(settings.fileName);
    if (extension == nullptr)
        return;
    if (EqualsIgnoringCase(extension, L".html") || EqualsIgnoringCase(extension, L".htm"))
        settings.mode = HtmlMode;
    else if (EqualsIgnoringCase(extension, L".rtf"))
        settings.mode = RtfMode;
    else if (EqualsIgnoringCase(extension, L".svg"))
        settings.mode = SvgMode;
    else if (EqualsIgnoringCase(extension, L".ans"))
        settings.mode = AnsiMode;
}

// The Save As dialog when no name or a directory was given. Returns the exit
// code that ends the run, or kContinueRun. A CLIP: name is the plugin's own
// temporary name, never the user's choice, so it never opens the dialog (the
// chosen file would be deleted after the copy).
int ChooseFileName()
{
    bool wantsDialog = !settings.noDialog && !settings.toClipboard &&
        (settings.fileName[0] == L'\0' || QueryIsDirectory(settings.fileName) != 0);
    if (wantsDialog &&
        ShowSaveAsDialog(settings.fileName, settings.dialogHook, &settings.mode,
                         settings.dialogFlags) == kDialogCancelled) {
        PrintErrorWithText(L"%s\r\n", ERROR_CANCELLED);
        return kCancelled;
    }
    if (settings.fileName[0] == L'\0') {
        PrintError(L"Missing filename\r\n");
        return kCommandLineError;
    }
    return kContinueRun;
}

// RTF is written in the ANSI code page with its own palette (unless /P chose
// one); the clipboard takes UTF-16 text with CR LF and no byte order mark, and
// is never opened.
void ForceSettings()
{
    if (settings.mode == RtfMode) {
        settings.encoding = Ascii;
        capture.palette = RtfPalette;
    }
    if (settings.userPalette != nullptr)
        capture.palette = settings.userPalette;
    if (settings.toClipboard) {
        settings.saveFlags |= NoBom;
        settings.encoding = Utf16;
        capture.lineEnd[0] = L'\r';
        capture.lineEnd[1] = L'\n';
        capture.lineEnd[2] = L'\0';
        settings.openWhenDone = false;
    }
}

// ---- Capture -----------------------------------------------------------------

// With /V the window's rows; otherwise from the top to the cursor or the
// window's bottom, whichever is lower, so the unused rest of the buffer is left out.
// Rows are kept inside the buffer, so no read runs past its end.
bool ChooseRows(const CONSOLE_SCREEN_BUFFER_INFO& info, RowRange& range)
{
    LONG first = 0;
    LONG last = info.dwCursorPosition.Y > info.srWindow.Bottom ? info.dwCursorPosition.Y
                                                                : info.srWindow.Bottom;
    if (settings.visibleOnly) {
        first = info.srWindow.Top;
        last = info.srWindow.Bottom;
    }
    if (first < 0)
        first = 0;
    if (last > info.dwSize.Y - 1)
        last = info.dwSize.Y - 1;
    if (last < first)
        return false;
    range.first = static_cast<uint32_t>(first);
    range.last = static_cast<uint32_t>(last);
    return true;
}

// rows × columns cells, refused when the byte size would not fit a size_t.
bool CellCount(uint32_t rows, uint32_t columns, size_t& cells)
{
    if (columns != 0 && rows > SIZE_MAX / sizeof(wchar_t) / columns)
        return false;
    cells = size_t{rows} * columns;
    return true;
}

// The arrays start zeroed: a cell the console did not deliver reads as NUL,
// which the writers skip, rather than as leftover heap contents.
template <typename Cell>
std::unique_ptr<Cell[]> AllocateCells(uint32_t rows, uint32_t columns)
{
    size_t cells = 0;
    if (!CellCount(rows, columns, cells))
        return nullptr;
    return std::unique_ptr<Cell[]>(new (std::nothrow) Cell[cells]());
}

// Every mode but text shows colours.
bool WantsAttributes()
{
    return !settings.noColours && settings.mode != TextMode;
}

// Reads the chosen rows into the capture arrays and reports a failed read.
// `consoleColours` receives the console's palette with /CP.
bool ReadConsoleCells(HANDLE console, uint32_t firstRow, ColourValue* consoleColours)
{
    DWORD code = 0;
    switch (CaptureConsole(SystemConsoleReads(), console, firstRow, capture,
                           settings.consolePalette ? consoleColours : nullptr, &code)) {
    case CaptureFailure::Characters:
        PrintErrorWithText(L"Error reading characters: %s\r\n", code);
        return false;
    case CaptureFailure::Attributes:
        PrintErrorWithText(L"Error reading attributes: %s\r\n", code);
        return false;
    case CaptureFailure::None:
        break;
    }
    return true;
}

// ---- Output ------------------------------------------------------------------

// A console device, or standard output on a console, would swallow the text.
bool IsConsoleHandle(HANDLE handle)
{
    DWORD mode = kModeNotSet;
    return GetConsoleMode(handle, &mode) && mode != kModeNotSet;
}

StreamStatus RunWriter(OutputStream* stream)
{
    switch (settings.mode) {
    case HtmlMode: return WriteHtml(stream, settings.saveFlags, &capture);
    case RtfMode: return WriteRtf(stream, settings.saveFlags, &capture);
    case SvgMode: return WriteSvg(stream, settings.saveFlags, &capture);
    case AnsiMode: return WriteAnsi(stream, settings.saveFlags, &capture);
    default: return WriteText(stream, settings.saveFlags, &capture);
    }
}

// HTML and RTF runs put the formatted copies beside the text, unless /N:R.
bool WantsRichClipboard()
{
    return !settings.noRichClipboard && (settings.mode == HtmlMode || settings.mode == RtfMode);
}

// The palette the run chose, the console's (/CP) or the user's (/P), which
// every format takes; null when the run has a built-in one, so that each
// format takes its own.
const ColourValue* ChosenPalette()
{
    return capture.palette != DefaultPalette && capture.palette != RtfPalette ? capture.palette : nullptr;
}

// Reopens the finished temporary file and hands its text to the clipboard,
// after the formatted copies when the run wants them. Every copy is built
// before the clipboard is opened, so a copy that cannot be built leaves the
// user's clipboard as it was.
bool CopyTemporaryFile()
{
    ClipboardItem rich[kRichClipboardItems];
    const size_t richCount = WantsRichClipboard() ? kRichClipboardItems : 0;
    DWORD code = richCount != 0 ? BuildRichClipboard(capture, settings.saveFlags, ChosenPalette(), rich) : 0;
    if (code == ERROR_SUCCESS) {
        FileOwner file(CreateFileW(settings.fileName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
        if (file && CopyFileToClipboardWith(file.get(), rich, richCount))
            return true;
        code = GetLastError();
    }
    PrintError(L"Error copying \"%s\" to CLIP:\r\n", settings.fileName);
    PrintSystemText(L"   %s\r\n", code);
    return false;
}

// Writes the capture to the destination and, for CLIP:, on to the clipboard.
// The temporary file of CLIP: is deleted on every way out once it exists, so
// the console's contents never stay behind on disk.
bool SaveCapture(OutputCounts& counts)
{
    TempFileGuard temporary;   // declared first: deletes after the stream is closed
    StreamOwner stream(OpenOutputStream(settings.fileName, settings.encoding));
    if (!stream) {
        const DWORD code = GetLastError();
        PrintError(L"Error opening output file: \"%s\"\r\n", settings.fileName);
        PrintSystemText(L"%s\r\n", code);
        return false;
    }
    if (settings.toClipboard)
        temporary.arm(settings.fileName);
    if (IsConsoleHandle(stream.get()->handle)) {
        PrintError(L"Console filename not allowed: \"%s\"\r\n", settings.fileName);
        return false;
    }
    const StreamStatus status = RunWriter(stream.get());
    if (status != 0) {
        PrintError(L"Error saving to \"%s\":\r\n", settings.fileName);
        PrintSystemText(L"   %s\r\n", status);
        return false;
    }
    const OutputStream& written = *stream.get();
    counts = {written.lines, written.characters, written.bytes, written.writes};
    stream.reset();
    return !settings.toClipboard || CopyTemporaryFile();
}

// /O: the file's associated program, with the default verb. Failure is silent.
// Standard output ("-") is no file to open.
void OpenWhenDone()
{
    if (!settings.openWhenDone || settings.fileName[0] == L'\0' ||
        (settings.fileName[0] == L'-' && settings.fileName[1] == L'\0'))
        return;
    static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "the shell expects the x64 record");
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.lpFile = settings.fileName;
    execute.nShow = SW_SHOW;
    ShellExecuteExW(&execute);
}

// ---- Report ------------------------------------------------------------------

// The number grouped by the host's @comma function.
void FormatCount(uint64_t value, wchar_t (&text)[kNumberChars])
{
    // The host is not told the buffer's size, so it expands into room for
    // any expansion, and the number is copied back within its own buffer.
    wchar_t expanded[kExpandChars];
    wsprintfW(expanded, L"%%@comma[%I64u]", value);
    ExpandVariables(expanded, 1);
    lstrcpynW(text, expanded, kNumberChars);
}

const wchar_t* EncodingName(uint32_t encoding)
{
    switch (encoding) {
    case Utf8: return L"UTF-8";
    case Utf16: return L"UTF-16";
    case Ascii: return L"ASCII";
    default: return L"Unknown";
    }
}

const wchar_t* LineEndName(const wchar_t* lineEnd)
{
    if (lineEnd[0] == L'\n' && lineEnd[1] == L'\0')
        return L"LF";
    if (lineEnd[0] == L'\r' && lineEnd[1] == L'\n' && lineEnd[2] == L'\0')
        return L"CR/LF";
    if (lineEnd[0] == L'\r' && lineEnd[1] == L'\0')
        return L"CR";
    if (lineEnd[0] == L'\x85' && lineEnd[1] == L'\0')
        return L"NEL";
    return L"?";
}

void PrintReport(const OutputCounts& counts, ULONGLONG startTick)
{
    const ULONGLONG elapsed = TickNow() - startTick;
    wchar_t seconds[kNumberChars];
    wsprintfW(seconds, L"%I64u.%03u", elapsed / 1000, static_cast<unsigned>(elapsed % 1000));

    wchar_t rows[kNumberChars], columns[kNumberChars], lines[kNumberChars];
    wchar_t characters[kNumberChars], bytes[kNumberChars], writes[kNumberChars];
    FormatCount(capture.rows, rows);
    FormatCount(capture.columns, columns);
    FormatCount(counts.bytes, bytes);
    FormatCount(counts.lines, lines);
    FormatCount(counts.characters, characters);
    FormatCount(counts.writes, writes);

    const wchar_t* modeName = SaveModeName(settings.mode);
    if (settings.toClipboard)
        Printf(L"\r\nSaved to CLIP: as %s.\r\n", modeName);
    else
        Printf(L"\r\nSaved to \"%s\" as %s (%s, %s).\r\n", settings.fileName, modeName,
               EncodingName(settings.encoding), LineEndName(capture.lineEnd));
    Printf(L"    Console area:  %s lines \u00D7 %s columns\r\n", rows, columns);
    Printf(L"    Output file :  %s lines   %s characters   %s bytes\r\n", lines, characters, bytes);
    Printf(L"    Performance :  %s disk write%s    %s seconds\r\n", writes,
           counts.writes == 1 ? L"" : L"s", seconds);
}

// ---- The run -----------------------------------------------------------------

// Console to destination. Every failure here ends the run with exit code 2.
int SaveConsole(ULONGLONG startTick)
{
    FileOwner console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
    if (!console) {
        const DWORD code = GetLastError();
        PrintError(L"Error opening console:\r\n");
        PrintSystemText(L"    %s\r\n", code);
        return kRunFailed;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console.get(), &info)) {
        const DWORD code = GetLastError();
        PrintError(L"Error getting console info:\r\n");
        PrintSystemText(L"    %s\r\n", code);
        return kRunFailed;
    }
    RowRange range{};
    if (info.dwSize.X < kMinimumColumns || info.dwSize.Y < kMinimumRows || !ChooseRows(info, range)) {
        PrintError(L"Invalid console size!\r\n");
        return kRunFailed;
    }
    capture.rows = range.last - range.first + 1;
    capture.columns = static_cast<uint32_t>(info.dwSize.X);
    if (!settings.noColours)
        capture.defaultAttribute = info.wAttributes & 0xFF;

    std::unique_ptr<wchar_t[]> chars = AllocateCells<wchar_t>(capture.rows, capture.columns);
    if (!chars) {
        PrintError(L"Can\u2019t allocate characters buffer\r\n");
        return kRunFailed;
    }
    std::unique_ptr<uint16_t[]> attributes;
    if (WantsAttributes()) {
        attributes = AllocateCells<uint16_t>(capture.rows, capture.columns);
        if (!attributes) {
            PrintError(L"Can\u2019t allocate attributes buffer\r\n");
            return kRunFailed;
        }
    }
    capture.chars = chars.get();
    capture.attributes = attributes.get();

    ColourPalette consoleColours{};
    OutputCounts counts{};
    if (!ReadConsoleCells(console.get(), range.first, consoleColours) || !SaveCapture(counts))
        return kRunFailed;

    OpenWhenDone();
    if (!settings.quiet)
        PrintReport(counts, startTick);
    return kSaved;
}

// Defaults of a run: settings, capture, the time the title line shows.
void StartRun()
{
    ResetCommandSettings(settings);
    ResetScreenCapture(capture);
    GetLocalTime(&capture.localTime);
}

// The arrays of the capture belong to SaveConsole; the record must not keep
// pointers to them (or to the run's palette) once the run is over.
void ForgetCapture()
{
    capture.chars = nullptr;
    capture.attributes = nullptr;
    capture.palette = DefaultPalette;
}

int RunCommand(const wchar_t* arguments)
{
    const ULONGLONG startTick = TickNow();
    StartRun();

    // A storage overflow has been reported; going on would treat the failed
    // command line as an empty one and open the dialog.
    if (SplitArguments(arguments) < 0)
        return kCommandLineError;
    const int parsed = ParseOptions(settings, capture);
    if (parsed != kContinueRun)
        return parsed;   // help or a command-line error: the result state stays

    ModeFromExtension();
    const int chosen = ChooseFileName();
    if (chosen != kContinueRun)
        return chosen;   // exit codes 1 and 3 leave the result state alone
    ForceSettings();

    const int exitCode = SaveConsole(startTick);
    ForgetCapture();
    SetRunResult(exitCode, settings.mode, settings.toClipboard ? L"CLIP:" : settings.fileName);
    return exitCode;
}

// A throw that reached the export: the owners have released what they held;
// report it like any other failure of the run.
int EndAfterThrow(DWORD code)
{
    ForgetCapture();
    PrintError(L"Error saving to \"%s\":\r\n", settings.fileName);
    PrintSystemText(L"   %s\r\n", code);
    SetRunResult(kRunFailed, settings.mode, settings.fileName);
    return kRunFailed;
}

}  // namespace

// The command's export. Nothing may escape into the host.
extern "C" int WINAPI vantorle(wchar_t* arguments)
{
    if (arguments == nullptr)
        return kCommandLineError;
    try {
        return RunCommand(arguments);
    } catch (const std::bad_alloc&) {
        return EndAfterThrow(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        return EndAfterThrow(ERROR_INTERNAL_ERROR);
    }
}

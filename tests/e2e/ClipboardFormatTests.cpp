// The clipboard's formats end to end: what CLIP: puts there with /H and /R
// (HTML Format, Rich Text Format and the text, in that order), read back from
// the clipboard after the run; the payloads are saved for
// check-clipboard.py, which reads them with html5lib and unrtf. Then every
// way the copy can fail: the clipboard held, a payload that cannot be built,
// a format the clipboard refuses; and the runs that put the text alone.
#include "E2eFixture.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#include "BlockLedger.h"
#include "ImportPatch.h"
#include "output/Colour.h"

namespace {

// ---------------------------------------------------------------------------
// A console with text beyond ASCII, surrogate pairs (one whose halves differ
// in colour), entities, an empty row and a coloured bar of trailing spaces.

struct PaintedRow {
    const wchar_t* text;
    const char* colours;   // one key per cell of `text`; '.' is the console's attribute
};

const std::map<char, WORD> kLegend = {
    {'.', 0x07}, {'g', 0x0A}, {'y', 0x1E}, {'r', 0x4F}, {'c', 0x03}, {'m', 0x5D}, {'b', 0x40},
};

const PaintedRow kRows[] = {
    {L"h\u00E9llo <w\u00F6rld> & \u2713 done", "ggggg.rrrrrrrr.c.yy.mmmm"},
    {L"\U0001F600 pair \U0001D11E clef \U0001F680!", "yy.....mc......rrgg."},
    {L"", ""},
    {L"bar                ", "ccc.bbbbbbbbbbbbbbbb"},
    {L"\u4E2D\u6587 text \u2190 arrows", "mm......................"},
    {L"tail spaces   ", "..............."},
};
constexpr SHORT kColumns = 40;
constexpr SHORT kBufferRows = 8;

WORD AttributeOf(char key)
{
    auto found = kLegend.find(key);
    return found != kLegend.end() ? found->second : WORD{0x07};
}

bool PaintRows(std::wstring* error)
{
    std::vector<CHAR_INFO> cells(size_t(kColumns) * kBufferRows);
    for (CHAR_INFO& cell : cells) {
        cell.Char.UnicodeChar = L' ';
        cell.Attributes = 0x07;
    }
    for (size_t row = 0; row < std::size(kRows); ++row) {
        const std::wstring text = kRows[row].text;
        for (size_t column = 0; column < text.size(); ++column) {
            CHAR_INFO& cell = cells[row * kColumns + column];
            cell.Char.UnicodeChar = text[column];
            cell.Attributes = AttributeOf(kRows[row].colours[column]);
        }
    }
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        *error = L"no console (run the tests inside tools/run-in-console)";
        return false;
    }
    SMALL_RECT corner{0, 0, 0, 0};
    SMALL_RECT area{0, 0, kColumns - 1, kBufferRows - 1};
    const bool painted = SetConsoleWindowInfo(console, TRUE, &corner) &&
        SetConsoleScreenBufferSize(console, COORD{kColumns, kBufferRows}) &&
        WriteConsoleOutputW(console, cells.data(), COORD{kColumns, kBufferRows}, COORD{0, 0}, &area) &&
        SetConsoleTextAttribute(console, 0x07) &&
        SetConsoleCursorPosition(console, COORD{0, kBufferRows - 1}) &&
        SetConsoleWindowInfo(console, TRUE, &area);
    if (!painted)
        *error = L"painting the console failed: error " + std::to_wstring(GetLastError());
    CloseHandle(console);
    return painted;
}

// ---------------------------------------------------------------------------
// The clipboard from the test's side

UINT HtmlFormat()
{
    return RegisterClipboardFormatW(L"HTML Format");
}

UINT RtfFormat()
{
    return RegisterClipboardFormatW(L"Rich Text Format");
}

// The bytes of one format's block, its whole size; "-" when it is missing.
std::string ClipboardBytes(UINT format)
{
    std::string bytes = "-";
    if (!OpenClipboard(nullptr))
        return "<clipboard not available>";
    if (HANDLE data = GetClipboardData(format)) {
        if (const char* locked = static_cast<const char*>(GlobalLock(data))) {
            bytes.assign(locked, GlobalSize(data));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return bytes;
}

// The formats on the clipboard, in the order it gives them.
std::vector<UINT> ClipboardFormats()
{
    std::vector<UINT> formats;
    if (!OpenClipboard(nullptr))
        return formats;
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
        formats.push_back(format);
    CloseClipboard();
    return formats;
}

// The bytes with every ASCII digit made "0": two runs a second apart differ
// in nothing else.
std::string DigitsMasked(std::string bytes)
{
    std::replace_if(bytes.begin(), bytes.end(), [](char c) { return c >= '1' && c <= '9'; }, '0');
    return bytes;
}

void PutMarker(const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(memory, nullptr);
    wmemcpy(static_cast<wchar_t*>(GlobalLock(memory)), text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    EXPECT_NE(SetClipboardData(CF_UNICODETEXT, memory), nullptr);
    CloseClipboard();
}

// ---------------------------------------------------------------------------
// The HTML Format header

struct HtmlOffsets {
    long long startHtml = -1, endHtml = -1, startFragment = -1, endFragment = -1;
};

// The four numbers, each required as ten digits on a line of its own.
::testing::AssertionResult ReadHeader(const std::string& payload, HtmlOffsets& offsets)
{
    const std::pair<const char*, long long*> fields[] = {{"StartHTML:", &offsets.startHtml},
        {"EndHTML:", &offsets.endHtml}, {"StartFragment:", &offsets.startFragment},
        {"EndFragment:", &offsets.endFragment}};
    if (payload.rfind("Version:0.9\r\n", 0) != 0)
        return ::testing::AssertionFailure() << "no Version:0.9 line first";
    for (const auto& [name, value] : fields) {
        const size_t at = payload.find(std::string("\r\n") + name);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "no " << name;
        const std::string digits = payload.substr(at + 2 + strlen(name), 12);
        if (digits.size() != 12 || digits.substr(10) != "\r\n" ||
            !std::all_of(digits.begin(), digits.begin() + 10, [](char c) { return c >= '0' && c <= '9'; }))
            return ::testing::AssertionFailure() << name << " is not ten digits and CR LF: " << digits;
        *value = std::stoll(digits.substr(0, 10));
    }
    return ::testing::AssertionSuccess();
}

void ExpectOffsetsExact(const std::string& payload)
{
    HtmlOffsets at;
    ASSERT_TRUE(ReadHeader(payload, at));
    const std::string start = "<html><body><!--StartFragment-->";
    const std::string end = "<!--EndFragment--></body></html>";
    ASSERT_GT(at.startFragment, 0);
    EXPECT_EQ(payload.compare(size_t(at.startHtml), start.size(), start), 0);
    EXPECT_EQ(at.startFragment, at.startHtml + static_cast<long long>(start.size()));
    EXPECT_EQ(payload.compare(size_t(at.endFragment), end.size(), end), 0);
    EXPECT_EQ(at.endHtml, at.endFragment + static_cast<long long>(end.size()));
    // The NUL after the document is the block's last byte, and no offset counts it.
    EXPECT_EQ(at.endHtml + 1, static_cast<long long>(payload.size()));
    EXPECT_EQ(payload.back(), '\0');
    EXPECT_EQ(payload.find('\0'), payload.size() - 1);
    EXPECT_EQ(payload.compare(size_t(at.startFragment), 5, "<pre "), 0);
}

// ---------------------------------------------------------------------------
// What check-clipboard.py gets: the payloads, the text of a text-mode run, and
// every kept cell's character with the colours it must show.

std::wstring PayloadFolder()
{
    std::wstring folder = EnvironmentValue(L"VANTORLE_PAYLOAD_DIR");
    if (folder.empty())
        return {};
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    return L"Z:" + folder;
}

bool SaveBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::string JsonText(const std::wstring& text)
{
    std::string json = "\"";
    for (wchar_t unit : text) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(unit));
        json += escape;
    }
    return json + "\"";
}

std::string ColourText(ColourValue colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", unsigned(colour));
    return text;
}

// Each row's kept cells as [character, foreground, background]: trailing
// spaces go while on the default background, a pair is one character in its
// first half's colours, and with /D every cell has the colours of attribute 7.
std::string CellsJson(const ColourValue* palette, bool colours)
{
    std::string json = "[";
    for (size_t row = 0; row < kBufferRows; ++row) {
        const std::wstring text = row < std::size(kRows) ? kRows[row].text : L"";
        size_t kept = text.size();
        while (kept > 0 && text[kept - 1] == L' ' && (!colours || (AttributeOf(kRows[row].colours[kept - 1]) & 0xF0) == 0))
            --kept;
        json += row == 0 ? "[" : ",[";
        for (size_t column = 0; column < kept; ++column) {
            const bool pair = text[column] >= 0xD800 && text[column] <= 0xDBFF && column + 1 < kept;
            const WORD attribute = colours ? AttributeOf(kRows[row].colours[column]) : WORD{0x07};
            json += (column == 0 ? "[" : ",[") + JsonText(text.substr(column, pair ? 2 : 1)) + ",\"" +
                    ColourText(palette[attribute & 0x0F]) + "\",\"" + ColourText(palette[attribute >> 4]) + "\"]";
            column += pair;
        }
        json += "]";
    }
    return json + "]";
}

// ---------------------------------------------------------------------------
// The formats of a successful run

// Which palette the formats must take: each its own, a scheme of /P, or the
// console's of /CP; both formats take a chosen one.
enum class Palette { BuiltIn, Campbell, Console };

struct RichCase {
    const char* name;
    const wchar_t* arguments;
    Palette palette;
    bool colours;
    bool heading;
    bool numbers;
};

const RichCase kRichCases[] = {
    {"Html", L"/H CLIP:", Palette::BuiltIn, true, false, false},
    {"Rtf", L"/R CLIP:", Palette::BuiltIn, true, false, false},
    {"HeadingNumbersFontSize", L"/H /T /L /FS:14 CLIP:", Palette::BuiltIn, true, true, true},
    {"NoColours", L"/R /D CLIP:", Palette::BuiltIn, false, false, false},
    {"Scheme", L"/H /P:campbell CLIP:", Palette::Campbell, true, false, false},
    {"ConsolePalette", L"/R /CP CLIP:", Palette::Console, true, false, false},
};

// The console's own colour table, as the console gives it.
ColourPalette consoleColours{};

const ColourValue* ConsoleColours()
{
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    const bool read = console != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfoEx(console, &info);
    if (console != INVALID_HANDLE_VALUE)
        CloseHandle(console);
    for (int i = 0; i < 16 && read; ++i) {
        const COLORREF colour = info.ColorTable[i];
        consoleColours[i] = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    }
    return read ? consoleColours : nullptr;
}

// The palette each format must show: the HTML Format's and the RTF's.
std::pair<const ColourValue*, const ColourValue*> ExpectedPalettes(Palette palette)
{
    switch (palette) {
    case Palette::Campbell: return {FindColourScheme(L"campbell"), FindColourScheme(L"campbell")};
    case Palette::Console: return {ConsoleColours(), ConsoleColours()};
    default: return {DefaultPalette, RtfPalette};
    }
}

// Every colour of the palette stands in the RTF's colour table.
::testing::AssertionResult HasColourTable(const std::string& rtf, const ColourValue* palette)
{
    for (int i = 0; i < 16; ++i) {
        char entry[48];
        std::snprintf(entry, sizeof entry, "\\red%u\\green%u\\blue%u;", unsigned(palette[i] >> 16),
                      unsigned((palette[i] >> 8) & 0xFF), unsigned(palette[i] & 0xFF));
        if (rtf.find(entry) == std::string::npos)
            return ::testing::AssertionFailure() << "no " << entry << " for colour " << i;
    }
    return ::testing::AssertionSuccess();
}

std::ostream& operator<<(std::ostream& out, const RichCase& c)
{
    return out << c.name;
}

class RichClipboard : public E2eTest, public ::testing::WithParamInterface<RichCase> {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        std::wstring error;
        ASSERT_TRUE(PaintRows(&error)) << Narrow(error);
    }
};

TEST_P(RichClipboard, HtmlRtfAndTextInOneCopy)
{
    const RichCase& c = GetParam();
    // The text of a text-mode run: what the fragment and the RTF must say.
    ASSERT_EQ(Run(L"CLIP:"), 0) << Narrow(Error());
    const std::wstring plain = ClipboardText();
    // The text format alone, as a run without the formatted copies gives it.
    ASSERT_EQ(Run(std::wstring(L"/N:R ") + c.arguments), 0) << Narrow(Error());
    const std::string textOnly = ClipboardBytes(CF_UNICODETEXT);

    ClearOutput();
    ASSERT_EQ(Run(c.arguments), 0) << Narrow(Error());
    EXPECT_EQ(Narrow(Error()), "");
    EXPECT_TRUE(TemporaryFiles().empty());

    const std::vector<UINT> formats = ClipboardFormats();
    ASSERT_GE(formats.size(), 3u);
    EXPECT_EQ(formats[0], HtmlFormat());
    EXPECT_EQ(formats[1], RtfFormat());
    EXPECT_EQ(formats[2], UINT{CF_UNICODETEXT});

    // The text is byte for byte what it is without the other two, but for the
    // time of the run that the document names.
    EXPECT_EQ(DigitsMasked(ClipboardBytes(CF_UNICODETEXT)), DigitsMasked(textOnly));

    const std::string html = ClipboardBytes(HtmlFormat());
    const std::string rtf = ClipboardBytes(RtfFormat());
    ASSERT_NO_FATAL_FAILURE(ExpectOffsetsExact(html));
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(rtf.back(), '\0');
    EXPECT_EQ(rtf.find('\0'), rtf.size() - 1);
    EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char byte) { return (byte & 0x80) == 0; })) << "not 7-bit";
    const auto [htmlPalette, rtfPalette] = ExpectedPalettes(c.palette);
    ASSERT_NE(htmlPalette, nullptr);
    if (c.colours) {
        EXPECT_TRUE(HasColourTable(rtf, rtfPalette));
    }

    const std::wstring folder = PayloadFolder();
    if (folder.empty()) {
        GTEST_SKIP() << "VANTORLE_PAYLOAD_DIR is not set (run through ctest): the payloads are not saved";
    }
    const std::wstring base = folder + L"\\" + std::wstring(c.name, c.name + strlen(c.name));
    const std::string manifest = std::string("{\"heading\":") + (c.heading ? "true" : "false") +
        ",\"numbers\":" + (c.numbers ? "true" : "false") + ",\"fontSize\":" + (c.numbers ? "14" : "0") +
        ",\"text\":" + JsonText(plain) + ",\"cells\":" + CellsJson(htmlPalette, c.colours) + "}";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(SaveBytes(base + L".html-format", html));
    ASSERT_TRUE(SaveBytes(base + L".rtf-format", rtf));
    ASSERT_TRUE(SaveBytes(base + L".json", manifest));
}

INSTANTIATE_TEST_SUITE_P(Clipboard, RichClipboard, ::testing::ValuesIn(kRichCases),
                         [](const ::testing::TestParamInfo<RichCase>& entry) { return entry.param.name; });

// ---------------------------------------------------------------------------
// Runs that put the text alone

struct TextOnlyCase {
    const char* name;
    const wchar_t* arguments;
};

const TextOnlyCase kTextOnlyCases[] = {
    {"TextMode", L"CLIP:"},
    {"NoRichHtml", L"/N:R /H CLIP:"},
    {"NoRichRtf", L"/R /N:R CLIP:"},
    {"Svg", L"/S CLIP:"},
    {"Ansi", L"/A CLIP:"},
};

class ClipboardTextOnly : public E2eTest, public ::testing::WithParamInterface<TextOnlyCase> {};

TEST_P(ClipboardTextOnly, PutsNoFormattedCopy)
{
    std::wstring error;
    ASSERT_TRUE(PaintRows(&error)) << Narrow(error);
    ASSERT_EQ(Run(GetParam().arguments), 0) << Narrow(Error());
    const std::vector<UINT> formats = ClipboardFormats();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats[0], UINT{CF_UNICODETEXT});
    EXPECT_EQ(std::count(formats.begin(), formats.end(), HtmlFormat()), 0);
    EXPECT_EQ(std::count(formats.begin(), formats.end(), RtfFormat()), 0);
    EXPECT_NE(ClipboardText().find(L"tail spaces"), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(Clipboard, ClipboardTextOnly, ::testing::ValuesIn(kTextOnlyCases),
                         [](const ::testing::TestParamInfo<TextOnlyCase>& entry) { return entry.param.name; });

// ---------------------------------------------------------------------------
// Failures: the user's clipboard keeps what it had, or (once emptied) keeps
// nothing; the run reports the copy's failure, exits 2 and leaves no
// temporary file; every block is freed unless the clipboard took it.

const std::wstring kMarker = L"what the user had copied";

// 600 full rows of 120 columns: every payload outgrows its first block.
const ConsolePicture kLarge{120, 600, 600, 599, {0, 570, 119, 599}, true};

enum class Fault { None, FirstBlock, SecondBlock, TextBlock, Growth, HtmlRefused, RtfRefused, TextRefused };

struct Ledger : BlockLedger {
    Fault fault = Fault::None;
    int allocations = 0;
    int sets = 0;
};

Ledger ledger;

struct Originals {
    decltype(&GlobalAlloc) globalAlloc;
    decltype(&GlobalReAlloc) globalReAlloc;
    decltype(&GlobalFree) globalFree;
    decltype(&SetClipboardData) setClipboardData;
} originals;

HGLOBAL WINAPI LedgerGlobalAlloc(UINT flags, SIZE_T bytes)
{
    const int number = ++ledger.allocations;
    if ((ledger.fault == Fault::FirstBlock && number == 1) || (ledger.fault == Fault::SecondBlock && number == 2) ||
        (ledger.fault == Fault::TextBlock && number == 3)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HGLOBAL memory = originals.globalAlloc(flags, bytes);
    if (memory != nullptr)
        ledger.allocated.push_back(memory);
    return memory;
}

HGLOBAL WINAPI LedgerGlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags)
{
    if (ledger.fault == Fault::Growth) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HGLOBAL moved = originals.globalReAlloc(memory, bytes, flags);
    if (moved != nullptr)
        ledger.Moved(memory, moved);
    return moved;
}

HGLOBAL WINAPI LedgerGlobalFree(HGLOBAL memory)
{
    ledger.freed.push_back(memory);
    return originals.globalFree(memory);
}

HANDLE WINAPI LedgerSetClipboardData(UINT format, HANDLE data)
{
    const int number = ++ledger.sets;
    if ((ledger.fault == Fault::HtmlRefused && number == 1) || (ledger.fault == Fault::RtfRefused && number == 2) ||
        (ledger.fault == Fault::TextRefused && number == 3)) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    HANDLE result = originals.setClipboardData(format, data);
    if (result != nullptr)
        ledger.taken.push_back(data);
    return result;
}

::testing::AssertionResult NothingLeaked()
{
    return EveryBlockFreedOrTaken(ledger);
}

// The stand-ins in vantorle.dll's import table, for as long as they live.
class DllPatches {
public:
    explicit DllPatches(HMODULE dll)
        : alloc_(dll, "kernel32.dll", "GlobalAlloc", reinterpret_cast<const void*>(&LedgerGlobalAlloc)),
          realloc_(dll, "kernel32.dll", "GlobalReAlloc", reinterpret_cast<const void*>(&LedgerGlobalReAlloc)),
          free_(dll, "kernel32.dll", "GlobalFree", reinterpret_cast<const void*>(&LedgerGlobalFree)),
          set_(dll, "user32.dll", "SetClipboardData", reinterpret_cast<const void*>(&LedgerSetClipboardData))
    {
        originals = {alloc_.original<decltype(&GlobalAlloc)>(), realloc_.original<decltype(&GlobalReAlloc)>(),
                     free_.original<decltype(&GlobalFree)>(), set_.original<decltype(&SetClipboardData)>()};
    }
    bool applied() const { return alloc_.applied() && realloc_.applied() && free_.applied() && set_.applied(); }

private:
    ImportPatch alloc_, realloc_, free_, set_;
};

struct FaultCase {
    const char* name;
    Fault fault;
    bool emptied;   // the clipboard had been emptied when the fault came
    DWORD code;
};

const FaultCase kFaultCases[] = {
    {"HtmlBlockNotAllocated", Fault::FirstBlock, false, ERROR_NOT_ENOUGH_MEMORY},
    {"RtfBlockNotAllocated", Fault::SecondBlock, false, ERROR_NOT_ENOUGH_MEMORY},
    {"TextBlockNotAllocated", Fault::TextBlock, false, ERROR_NOT_ENOUGH_MEMORY},
    {"BlockCannotGrow", Fault::Growth, false, ERROR_NOT_ENOUGH_MEMORY},
    {"HtmlRefused", Fault::HtmlRefused, true, ERROR_OUTOFMEMORY},
    {"RtfRefused", Fault::RtfRefused, true, ERROR_OUTOFMEMORY},
    {"TextRefused", Fault::TextRefused, true, ERROR_OUTOFMEMORY},
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c)
{
    return out << c.name;
}

class ClipboardFaults : public E2eTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // The failure as the run must report it: the copy's message with the
    // temporary file's name, then the system's text for `code`.
    void ExpectCopyFailure(DWORD code)
    {
        const std::wstring start = L"Vantorle plugin: Error copying \"" + temporary_ + L"\\vantorle-";
        const std::wstring error = Error();
        EXPECT_EQ(Narrow(error.substr(0, start.size())), Narrow(start));
        const size_t lineEnd = error.find(L"\r\n");
        ASSERT_NE(lineEnd, std::wstring::npos);
        EXPECT_EQ(Narrow(error.substr(lineEnd - 6)), Narrow(L" CLIP:\r\n   " + SystemText(code) + L"\r\n"));
        EXPECT_TRUE(TemporaryFiles().empty()) << Narrow(TemporaryFiles().front());
        EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "*ERROR*");
        EXPECT_EQ(Narrow(Output()), "");
    }
};

TEST_P(ClipboardFaults, LeaveNoCopyBehind)
{
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Paint(kLarge));
    ASSERT_NO_FATAL_FAILURE(PutMarker(kMarker));
    {
        DllPatches patches(plugin_.module());
        ASSERT_TRUE(patches.applied());
        ledger = Ledger{};
        ledger.fault = c.fault;
        EXPECT_EQ(Run(L"/H CLIP:"), 2);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectCopyFailure(c.code));
    EXPECT_TRUE(NothingLeaked());
    if (c.emptied)
        EXPECT_TRUE(ClipboardFormats().empty()) << ClipboardFormats().size() << " formats left";
    else
        EXPECT_EQ(Narrow(ClipboardText()), Narrow(kMarker));
}

INSTANTIATE_TEST_SUITE_P(Clipboard, ClipboardFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& entry) { return entry.param.name; });

// Another thread of this process holds the clipboard open for a window of
// its own: the run cannot open it, and the clipboard keeps what it had.
TEST_F(E2eTest, ClipboardHeldByAnotherThreadKeepsItsContents)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kLarge));
    ASSERT_NO_FATAL_FAILURE(PutMarker(kMarker));
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        const bool open = window != nullptr && OpenClipboard(window);
        SetEvent(held);
        WaitForSingleObject(release, 60000);
        if (open)
            CloseClipboard();
        if (window != nullptr)
            DestroyWindow(window);
    });
    WaitForSingleObject(held, 60000);
    const int exitCode = Run(L"/R CLIP:");
    SetEvent(release);
    holder.join();
    CloseHandle(held);
    CloseHandle(release);

    EXPECT_EQ(exitCode, 2);
    const std::wstring start = L"Vantorle plugin: Error copying \"" + temporary_ + L"\\vantorle-";
    EXPECT_EQ(Narrow(Error().substr(0, start.size())), Narrow(start));
    EXPECT_NE(Error().find(L" CLIP:\r\n   " + SystemText(ERROR_ACCESS_DENIED) + L"\r\n"), std::wstring::npos)
        << Narrow(Error());
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(Narrow(ClipboardText()), Narrow(kMarker));
    EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), "*ERROR*");
}

}  // namespace

// The clipboard, standard output, the report's numbers, /CP and the end of a
// run after a command line too long to split.
#include "E2eFixture.h"

#include <algorithm>
#include <iterator>
#include <regex>

#include "HostTestApi.h"

namespace {

const ConsolePicture kCursorAbove{80, 300, 50, 10, {0, 0, 79, 40}, false};
const ConsolePicture kLong{100, 200, 200, 199, {0, 170, 99, 199}, true};
// 16,000 full rows of 160 columns: over 5 MB as UTF-16, more than the file-size
// limit the test's start-up sets (see file-size-limit.sh).
const ConsolePicture kHuge{160, 16000, 16000, 15999, {0, 15970, 159, 15999}, true};

// The host's @comma grouping, as the stand-in host does it.
std::wstring Grouped(uint64_t value)
{
    std::wstring digits = std::to_wstring(value);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, L",");
    return digits;
}

// ---- CLIP: -------------------------------------------------------------------

struct ClipCase {
    const char* name;
    const wchar_t* arguments;
    Format format;
    const wchar_t* mode;
};

const ClipCase kClipCases[] = {
    {"Text", L"CLIP:", Format::Text, L"text"},
    {"Html", L"/H clip:", Format::Html, L"HTML"},
    {"Rtf", L"/R Clip:", Format::Rtf, L"RTF"},
    {"OpenIsIgnored", L"/O CLIP:", Format::Text, L"text"},
};

std::ostream& operator<<(std::ostream& out, const ClipCase& c)
{
    return out << c.name;
}

class ClipScenario : public E2eTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipScenario, CopiesAndLeavesNoTemporaryFile)
{
    const ClipCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    EmptyTheClipboard();

    EXPECT_EQ(Run(c.arguments), 0) << Narrow(Error());

    const std::wstring clipboard = ClipboardText();
    ExpectDocument(clipboard, c.format, kCursorAbove, 0, 40, false);
    for (size_t at = clipboard.find(L'\n'); at != std::wstring::npos; at = clipboard.find(L'\n', at + 1))
        ASSERT_TRUE(at > 0 && clipboard[at - 1] == L'\r') << "a line end without CR at " << at;
    EXPECT_EQ(Narrow(Output().substr(0, 40)).find("\r\nSaved to CLIP: as " + Narrow(c.mode) + ".\r\n"), 0u)
        << Narrow(Output());
    EXPECT_EQ(Narrow(Error()), "");
    EXPECT_TRUE(TemporaryFiles().empty()) << Narrow(TemporaryFiles().front());
    EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "CLIP:");
    EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), Narrow(c.mode));
}

INSTANTIATE_TEST_SUITE_P(Clipboard, ClipScenario, ::testing::ValuesIn(kClipCases),
                         [](const ::testing::TestParamInfo<ClipCase>& entry) { return entry.param.name; });

// The temporary file holds the console's contents: it must go also when the
// writer fails. The failure is a full disk, made by the file-size limit that
// the test's start-up sets for this program.
TEST_F(E2eTest, ClipWriteFailureLeavesNoTemporaryFile)
{
    if (GetEnvironmentVariableW(L"VANTORLE_FILE_SIZE_LIMIT", nullptr, 0) == 0) {
        GTEST_SKIP() << "needs the file-size limit of tests/e2e/file-size-limit.sh (run it through ctest)";
    }
    ASSERT_NO_FATAL_FAILURE(Paint(kHuge));

    EXPECT_EQ(Run(L"CLIP:"), 2);

    const std::wstring start = L"Vantorle plugin: Error saving to \"" + temporary_ + L"\\vantorle-";
    EXPECT_EQ(Narrow(Error().substr(0, start.size())), Narrow(start));
    EXPECT_TRUE(TemporaryFiles().empty()) << Narrow(TemporaryFiles().front());
    EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "*ERROR*");
    EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), "*ERROR*");
}

// ---- Standard output ---------------------------------------------------------

TEST_F(E2eTest, DashWritesToStandardOutput)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    HostSetTrueName(L"-", L"-");   // the stand-in host would make a path of it
    const std::wstring path = Path(L"{dir}\\stdout.txt");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    int exitCode = 0;
    {
        StandardOutputSwap swap(file);
        exitCode = Run(L"/H -");
    }
    // Standard output is the caller's: the run must leave it open.
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "", 0, &written, nullptr));
    CloseHandle(file);

    EXPECT_EQ(exitCode, 0) << Narrow(Error());
    ExpectDocument(DecodeSaved(ReadBytes(path)), Format::Html, kCursorAbove, 0, 40, true);
    EXPECT_EQ(Narrow(Output().substr(0, 40)).find("\r\nSaved to \"-\" as HTML (UTF-8, LF).\r\n"), 0u);
    EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "-");
    EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), "HTML");
}

TEST_F(E2eTest, DashOnTheConsoleIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    HostSetTrueName(L"-", L"-");
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    int exitCode = 0;
    {
        StandardOutputSwap swap(console);
        exitCode = Run(L"-");
    }
    CloseHandle(console);

    EXPECT_EQ(exitCode, 2);
    EXPECT_EQ(Narrow(Error()), "Vantorle plugin: Console filename not allowed: \"-\"\r\n");
    EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "*ERROR*");
}

// ---- The report ----------------------------------------------------------------

// Every line of the report for a save, the seconds as a pattern.
std::wregex ReportPattern(const std::wstring& name, const wchar_t* modeText, uint64_t rows, uint64_t columns,
                          uint64_t lines, uint64_t characters, uint64_t bytes, const wchar_t* writes)
{
    std::wstring escapedName;
    for (wchar_t c : name) {
        if (wcschr(L"\\.^$|()[]{}*+?", c) != nullptr)
            escapedName += L'\\';
        escapedName += c;
    }
    return std::wregex(L"\r\nSaved to \"" + escapedName + L"\" as " + modeText + L"\\.\r\n" +
                       L"    Console area:  " + Grouped(rows) + L" lines \u00D7 " + Grouped(columns) +
                       L" columns\r\n" + L"    Output file :  " + Grouped(lines) + L" lines   " +
                       Grouped(characters) + L" characters   " + Grouped(bytes) + L" bytes\r\n" +
                       L"    Performance :  " + writes + L"    [0-9]+\\.[0-9]{3} seconds\r\n");
}

TEST_F(E2eTest, ReportOfASmallSaveSaysOneDiskWrite)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    ASSERT_EQ(Run(L"{dir}\\report.txt"), 0) << Narrow(Error());

    const std::string bytes = ReadBytes(Path(L"{dir}\\report.txt"));
    const std::wstring text = DecodeSaved(bytes);
    const std::wregex pattern = ReportPattern(Path(L"{dir}\\report.txt"), L"text \\(UTF-8, LF\\)", 41, 80, 41,
                                              text.size() - 1, bytes.size(), L"1 disk write");
    EXPECT_TRUE(std::regex_match(Output(), pattern)) << Narrow(Output());
}

TEST_F(E2eTest, ReportOfALargeSaveCountsDiskWritesWithGrouping)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kLong));
    ASSERT_EQ(Run(L"/L {dir}\\report.html"), 0) << Narrow(Error());

    const std::string bytes = ReadBytes(Path(L"{dir}\\report.html"));
    const std::wstring text = DecodeSaved(bytes);
    uint64_t lines = 0;
    for (wchar_t c : text)
        lines += c == L'\n';
    ASSERT_GT(bytes.size(), 16384u);
    const std::wregex pattern = ReportPattern(Path(L"{dir}\\report.html"), L"HTML \\(UTF-8, LF\\)", 200, 100,
                                              lines, text.size() - 1, bytes.size(), L"[2-9] disk writes");
    EXPECT_TRUE(std::regex_match(Output(), pattern)) << Narrow(Output());
    EXPECT_NE(Output().find(Grouped(bytes.size()) + L" bytes"), std::wstring::npos);
    EXPECT_NE(Grouped(bytes.size()).find(L','), std::wstring::npos);
}

// ---- Console palette -----------------------------------------------------------

// The colour table this console reports, in Windows' 0x00BBGGRR order.
bool ReadConsoleColourTable(COLORREF (&table)[16])
{
    using InfoEx = BOOL(WINAPI*)(HANDLE, PCONSOLE_SCREEN_BUFFER_INFOEX);
    auto getInfoEx = reinterpret_cast<InfoEx>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetConsoleScreenBufferInfoEx")));
    if (getInfoEx == nullptr)
        return false;
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    const bool read = getInfoEx(console, &info) != FALSE;
    CloseHandle(console);
    std::copy(std::begin(info.ColorTable), std::end(info.ColorTable), table);
    return read;
}

// /CP takes the console's own colours (whatever this console reports) for the
// page; without attributes (/D) it has nothing to colour.
TEST_F(E2eTest, ConsolePaletteColoursThePage)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    COLORREF table[16];
    ASSERT_TRUE(ReadConsoleColourTable(table));
    // Windows keeps 0x00BBGGRR; the page shows #rrggbb.
    auto css = [](COLORREF c) {
        wchar_t text[8];
        wsprintfW(text, L"#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
        std::wstring s = text;
        if (s[1] == s[2] && s[3] == s[4] && s[5] == s[6])
            s = {L'#', s[1], s[3], s[5]};
        return s;
    };
    const std::wstring numberRule = L".X1e\t{ color: " + css(table[14]) +
                                    L"; background-color: " + css(table[1]) + L"; }";

    ASSERT_EQ(Run(L"/CP {dir}\\cp.html"), 0) << Narrow(Error());
    ASSERT_EQ(Run(L"/CP /D {dir}\\cpd.html"), 0) << Narrow(Error());

    const std::wstring page = DecodeSaved(ReadBytes(Path(L"{dir}\\cp.html")));
    EXPECT_NE(page.find(numberRule), std::wstring::npos) << Narrow(numberRule);
    const std::wstring plain = DecodeSaved(ReadBytes(Path(L"{dir}\\cpd.html")));
    EXPECT_NE(plain.find(L"color: #ccc; background-color: #000;"), std::wstring::npos);
}

// ---- The RTF colour table ------------------------------------------------------

// Word processors' sixteen colours, which an RTF save uses unless /CP or /P
// gives others; 0x00RRGGBB in console order.
const uint32_t kRtfColours[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
                                  0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
const uint32_t kCampbellColours[16] = {0x0C0C0C, 0x0037DA, 0x13A10E, 0x3A96DD, 0xC50F1F, 0x881798, 0xC19C00,
                                       0xCCCCCC, 0x767676, 0x3B78FF, 0x16C60C, 0x61D6D6, 0xE74856, 0xB4009E,
                                       0xF9F1A5, 0xF2F2F2};

// The colour table an RTF document must hold for `colours`: its entries 1 to
// 16 are the console colours 0, 9, 11, 10, 13, 12, 14, 15, 1, 3, 2, 5, 4, 6, 8, 7.
std::wstring RtfColourTable(const uint32_t (&colours)[16], const std::wstring& lineEnd)
{
    std::wstring table = L"{\\colortbl" + lineEnd + L";" + lineEnd;
    for (int number : {0, 9, 11, 10, 13, 12, 14, 15, 1, 3, 2, 5, 4, 6, 8, 7}) {
        const uint32_t c = colours[number];
        table += L"\\red" + std::to_wstring(c >> 16 & 0xFF) + L"\\green" + std::to_wstring(c >> 8 & 0xFF) +
                 L"\\blue" + std::to_wstring(c & 0xFF) + L";" + lineEnd;
    }
    return table + L"}" + lineEnd;
}

enum class RtfColours { Rtf, Console, Campbell, None };

struct RtfTableCase {
    const char* name;
    const wchar_t* arguments;
    const wchar_t* file;   // null: the clipboard
    RtfColours colours;
};

const RtfTableCase kRtfTableCases[] = {
    {"RtfSwitch", L"/R {dir}\\r.txt", L"{dir}\\r.txt", RtfColours::Rtf},
    {"RtfExtension", L"{dir}\\e.rtf", L"{dir}\\e.rtf", RtfColours::Rtf},
    {"ConsolePalette", L"/R /CP {dir}\\cp.rtf", L"{dir}\\cp.rtf", RtfColours::Console},
    {"TerminalScheme", L"/P:campbell {dir}\\p.rtf", L"{dir}\\p.rtf", RtfColours::Campbell},
    {"ConsolePaletteAfterScheme", L"/P:campbell /CP {dir}\\pcp.rtf", L"{dir}\\pcp.rtf", RtfColours::Console},
    {"NoColours", L"/R /CP /D {dir}\\d.rtf", L"{dir}\\d.rtf", RtfColours::None},
    {"Clipboard", L"/R CLIP:", nullptr, RtfColours::Rtf},
    {"ClipboardWithConsolePalette", L"/CP /R CLIP:", nullptr, RtfColours::Console},
};

std::ostream& operator<<(std::ostream& out, const RtfTableCase& c)
{
    return out << c.name;
}

class RtfTableScenario : public E2eTest, public ::testing::WithParamInterface<RtfTableCase> {};

// What the command hands the RTF writer: the colour table of a save through
// the command, whatever the writer would fall back to on its own.
TEST_P(RtfTableScenario, ListsThePaletteOfTheRun)
{
    const RtfTableCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    COLORREF table[16];
    ASSERT_TRUE(ReadConsoleColourTable(table));
    uint32_t console[16];
    for (int i = 0; i < 16; ++i)
        console[i] = static_cast<uint32_t>(GetRValue(table[i])) << 16 | GetGValue(table[i]) << 8 | GetBValue(table[i]);
    if (c.file == nullptr)
        EmptyTheClipboard();

    ASSERT_EQ(Run(c.arguments), 0) << Narrow(Error());

    const std::wstring document = c.file != nullptr ? DecodeSaved(ReadBytes(Path(c.file))) : ClipboardText();
    ExpectDocument(document, Format::Rtf, kCursorAbove, 0, 40, false);
    const std::wstring lineEnd = c.file != nullptr ? L"\n" : L"\r\n";
    switch (c.colours) {
    case RtfColours::Rtf:
        EXPECT_NE(document.find(RtfColourTable(kRtfColours, lineEnd)), std::wstring::npos);
        break;
    case RtfColours::Console:
        EXPECT_NE(document.find(RtfColourTable(console, lineEnd)), std::wstring::npos);
        break;
    case RtfColours::Campbell:
        EXPECT_NE(document.find(RtfColourTable(kCampbellColours, lineEnd)), std::wstring::npos);
        break;
    case RtfColours::None:
        EXPECT_EQ(document.find(L"{\\colortbl"), std::wstring::npos);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rtf, RtfTableScenario, ::testing::ValuesIn(kRtfTableCases),
                         [](const ::testing::TestParamInfo<RtfTableCase>& entry) { return entry.param.name; });

// ---- Command lines the tokenizer cannot hold -----------------------------------

// After the overflow message the run ends as a command-line error; it must
// not go on as if nothing had been typed (which would open the dialog).
TEST_F(E2eTest, OverflowEndsTheRunAsACommandLineError)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    ASSERT_EQ(Run(L"/Q {dir}\\first.txt"), 0);

    EXPECT_EQ(Run(std::wstring(8192, L'x')), 1);

    EXPECT_EQ(Narrow(Error()), "Vantorle plugin: Buffer overflow: b = 8191, MAX_ARG_LEN = 8192 \r\n");
    EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), Narrow(Path(L"{dir}\\first.txt")));
    EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), "text");
}

}  // namespace

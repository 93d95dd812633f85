// The console capture through fake console hosts. A screen read through any
// host that can show it, with colours or without, must give the same cells,
// and the real writers must make the same text, HTML and RTF of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeConsole.h"
#include "WriterSupport.h"
#include "output/HtmlWriter.h"
#include "output/RtfWriter.h"
#include "output/TextWriter.h"

namespace {

constexpr wchar_t kNul[] = L"\x2400";   // a NUL cell in the rows of expected cells

const std::map<char, uint16_t> kLegend{
    {'.', 0x07}, {'y', 0x1E}, {'r', 0x4F}, {'g', 0x0A},
    {'L', 0x0107},   // a leading flag on a cell that is no wide glyph's
};

// ---------------------------------------------------------------------------
// A capture made from a fake console

struct FakeCapture {
    FakeCapture(uint32_t rows, uint32_t columns, bool colours)
        : chars(static_cast<size_t>(rows) * columns), attributes(colours ? chars.size() : 0)
    {
        ResetScreenCapture(record);
        record.chars = chars.data();
        record.attributes = colours ? attributes.data() : nullptr;
        record.rows = rows;
        record.columns = columns;
        record.localTime = FixedTime();
    }

    CaptureFailure Read(FakeConsole& console, ColourValue* consoleColours = nullptr)
    {
        return CaptureConsole(console.reads(), console.handle(), 0, record, consoleColours, &errorCode);
    }

    // The cells row by row as UTF-8, NUL as "␀", for readable failures.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (uint32_t row = 0; row < record.rows; ++row) {
            std::wstring text;
            for (uint32_t column = 0; column < record.columns; ++column) {
                const wchar_t cell = chars[static_cast<size_t>(row) * record.columns + column];
                text += cell == L'\0' ? std::wstring(kNul) : std::wstring(1, cell);
            }
            rows.push_back(Encode(text, Utf8));
        }
        return rows;
    }

    ScreenCapture record{};
    std::vector<wchar_t> chars;
    std::vector<uint16_t> attributes;
    DWORD errorCode = 0;
};

// Expected rows, padded with spaces to the width, as FakeCapture::Rows gives
// them (each unit of an expected row is one cell, "␀" included).
std::vector<std::string> Padded(const std::vector<std::wstring>& rows, uint32_t columns)
{
    std::vector<std::string> padded;
    for (const std::wstring& row : rows)
        padded.push_back(Encode(row + std::wstring(columns - row.size(), L' '), Utf8));
    return padded;
}

// ---------------------------------------------------------------------------
// What the writers make of a capture

struct Documents {
    std::string text;   // the whole text document (UTF-8, no byte order mark)
    std::string html;   // what the HTML page holds inside <pre>
    std::string rtf;    // the RTF document's rows
};

std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t start = text.find(open);
    const size_t end = start == std::string::npos ? start : text.rfind(close);
    if (end == std::string::npos || end < start + open.size())
        return "(not found in: " + text + ")";
    return text.substr(start + open.size(), end - start - open.size());
}

Documents Write(const ScreenCapture& capture, const TempFolder& folder)
{
    const WriterRun text = RunWriter(WriteText, NoBom, capture, Utf8, folder.File(L"capture.txt"));
    const WriterRun html = RunWriter(WriteHtml, NoBom, capture, Utf8, folder.File(L"capture.html"));
    const WriterRun rtf = RunWriter(WriteRtf, NoRtfInfo, capture, Ascii, folder.File(L"capture.rtf"));
    EXPECT_EQ(text.status, 0u);
    EXPECT_EQ(html.status, 0u);
    EXPECT_EQ(rtf.status, 0u);
    return {text.bytes, Between(html.bytes, "<pre>", "</pre>"), Between(rtf.bytes, "\\fs20\n", "}")};
}

// ---------------------------------------------------------------------------
// Screens and the hosts that show them

struct ScreenCase {
    const char* name;
    CaptureSpec screen;                 // what the console shows
    std::vector<std::wstring> cells;    // the capture, "␀" for NUL; rows are padded with spaces
    Documents documents;                // with colours (the text document is the same without)
    std::vector<const FakeHost*> hosts;
};

const std::vector<const FakeHost*> kWideGlyphHosts{&kWindows10, &kTerminal119, &kLegacyTrueType, &kLegacyRaster};
const std::vector<const FakeHost*> kWindows7Hosts{&kLegacyTrueType, &kLegacyRaster};

std::wstring Blanks(size_t count)
{
    return std::wstring(count, L' ');
}

std::string Spaces(size_t count)
{
    return std::string(count, ' ');
}

const ScreenCase kScreens[] = {
    // Wide glyphs at the start, in the middle and at the end of rows, a wide
    // emoji (its two halves in its two cells), and a row of wide glyphs only.
    {"WideGlyphs",
     {10, {L"中a文bc字", L"ab 😀 cd中", L"x", L"字字字字字"}, {"yy...rr...", "...gg...rr", "", "yyyyyyyyyy"}, kLegend},
     {L"中␀a文␀bc字␀", L"ab 😀 cd中␀", L"x", L"字␀字␀字␀字␀字␀"},
     {"中a文bc字\nab 😀 cd中\nx\n字字字字字\n",
      "<span class=\"X1e\">中</span>a文<span class=\"X4f\">bc</span>字 \n"
      "ab <span class=\"X0a\">😀</span> cd<span class=\"X4f\">中\n"
      "</span>x\n"
      "<span class=\"X1e\">字字字字字\n"
      "</span>",
      "\\highlight9\\cf7 \\u20013 \\highlight1\\cf16 a\\u25991 \\highlight13\\cf8 bc\\highlight1\\cf16 \\u23383 \\line\n"
      "ab \\cf4 \\u-10179 \\u-8704 \\cf16  cd\\highlight13\\cf8 \\u20013 \\line\n"
      "\\highlight1\\cf16 x\\line\n"
      "\\highlight9\\cf7 \\u23383 \\u23383 \\u23383 \\u23383 \\u23383 \\line\n"},
     kWideGlyphHosts},
    // Wine keeps one unit per cell, wide or not.
    {"OneUnitPerCell",
     {8, {L"中a文😀b", L"𝐀 � z"}, {"y..gg", "...rr"}, kLegend},
     {L"中a文😀b", L"𝐀 � z"},
     {"中a文😀b\n𝐀 � z\n",
      "<span class=\"X1e\">中</span>a文<span class=\"X0a\">😀</span>b  \n"
      "𝐀 <span class=\"X4f\">� </span>z\n",
      "\\highlight9\\cf7 \\u20013 \\highlight1\\cf16 a\\u25991 \\cf4 \\u-10179 \\u-8704 \\cf16 b\\line\n"
      "\\u-10187 \\u-9216  \\highlight13\\cf8 \\u-3  \\highlight1\\cf16 z\\line\n"},
     {&kWine}},
    {"Ascii",
     {12, {L"dir C:\\", L"<OK> & done"}, {"", "gggg"}, kLegend},
     {L"dir C:\\", L"<OK> & done"},
     {"dir C:\\\n<OK> & done\n",
      "dir C:\\     \n"
      "<span class=\"X0a\">&lt;OK&gt;</span> &amp; done\n",
      "\\highlight1\\cf16 dir C:\\\\\\line\n"
      "\\cf4 <OK>\\cf16  & done\\line\n"},
     {&kWine, &kWindows10, &kTerminal119, &kLegacyTrueType, &kLegacyRaster}},
    // A surrogate pair in one cell: U+FFFD from the character read, or no
    // characters at all (Windows Terminal 1.19) and U+FFFD from the records.
    {"PairInOneCell",
     {6, {L"a𝐀b", L"� z"}, {"rrr", ""}, kLegend},
     {L"a�b", L"� z"},
     {"a�b\n� z\n",
      "<span class=\"X4f\">a�b</span>   \n"
      "� z\n",
      "\\highlight13\\cf8 a\\u-3 b\\line\n"
      "\\highlight1\\cf16 \\u-3  z\\line\n"},
     {&kWindows10, &kTerminal119, &kLegacyTrueType, &kLegacyRaster, &kNothingRead}},
    // No characters came back: the records alone, where a surrogate pair is U+FFFD.
    {"NothingRead",
     {8, {L"𝐀𝐀𝐀中", L"😀x"}, {"...yy", "gg"}, kLegend},
     {L"���中␀", L"�␀x"},
     {"���中\n�x\n",
      "���<span class=\"X1e\">中</span>   \n"
      "<span class=\"X0a\">�</span>x\n",
      "\\highlight1\\cf16 \\u-3 \\u-3 \\u-3 \\highlight9\\cf7 \\u20013 \\line\n"
      "\\highlight1\\cf4 \\u-3 \\cf16 x\\line\n"},
     {&kTerminal119, &kNothingRead, &kRasterNothingRead}},
    // A leading flag on a cell that is no wide glyph's: the characters do not
    // fit the flags, and the records are laid out instead.
    {"ContradictingFlags",
     {6, {L"q中x"}, {"L"}, kLegend},
     {L"q中␀x"},
     {"q中x\n", "q中x  \n", "\\highlight1\\cf16 q\\u20013 x\\line\n"},
     kWideGlyphHosts},
    // Windows 7 reads two rows of 4,096 cells at a time: wide glyphs at the
    // ends and starts of blocks.
    {"BlocksOnWindows7",
     {4096, {L"a" + Blanks(4093) + L"中", L"字" + Blanks(4092) + L"😀", L"中b", Blanks(4094) + L"文"}, {}, kLegend},
     {L"a" + Blanks(4093) + L"中␀", L"字␀" + Blanks(4092) + L"😀", L"中␀b", Blanks(4094) + L"文␀"},
     {"a" + Spaces(4093) + "中\n字" + Spaces(4092) + "😀\n中b\n" + Spaces(4094) + "文\n",
      "a" + Spaces(4093) + "中\n字" + Spaces(4092) + "😀\n中b\n" + Spaces(4094) + "文\n",
      "\\highlight1\\cf16 a" + Spaces(4093) + "\\u20013 \\line\n\\u23383 " + Spaces(4092) +
          "\\u-10179 \\u-8704 \\line\n\\u20013 b\\line\n" + Spaces(4094) + "\\u25991 \\line\n"},
     {&kLegacyTrueType, &kLegacyRaster, &kWindows10}},
    // A row wider than a Windows 7 read is read in parts; a wide glyph cut by
    // the parts comes back as two edge halves, each a space.
    {"EdgeHalvesOnWindows7",
     {10000, {Blanks(8191) + L"中z", L"x" + Blanks(9997) + L"字"}, {}, kLegend},
     {Blanks(8193) + L"z", L"x" + Blanks(9997) + L"字␀"},
     {Spaces(8193) + "z\nx" + Spaces(9997) + "字\n",
      Spaces(8193) + "z" + Spaces(1806) + "\nx" + Spaces(9997) + "字\n",
      "\\highlight1\\cf16 " + Spaces(8193) + "z\\line\nx" + Spaces(9997) + "\\u23383 \\line\n"},
     kWindows7Hosts},
};

class CaptureTest : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(CaptureTest, EveryHostGivesTheCellsAsOnScreen)
{
    for (const ScreenCase& screen : kScreens) {
        for (const FakeHost* host : screen.hosts) {
            for (const bool colours : {true, false}) {
                SCOPED_TRACE(std::string(screen.name) + " on " + host->name + (colours ? ", colours" : ", no colours"));
                FakeConsole console(*host, screen.screen);
                FakeCapture capture(static_cast<uint32_t>(screen.screen.rows.size()), screen.screen.columns, colours);
                ASSERT_EQ(capture.Read(console), CaptureFailure::None);
                EXPECT_EQ(capture.Rows(), Padded(screen.cells, screen.screen.columns));
                const Documents documents = Write(capture.record, folder_);
                EXPECT_EQ(documents.text, screen.documents.text);
                if (colours) {
                    EXPECT_EQ(capture.attributes, console.Attributes());
                    EXPECT_EQ(documents.html, screen.documents.html);
                    EXPECT_EQ(documents.rtf, screen.documents.rtf);
                }
            }
        }
    }
}

// Windows Terminal 1.19 returns a surrogate pair in one cell whole: beside a
// wide glyph, the count comes out as the cells asked for. The trailing flag
// keeps such a read from being taken as one unit per cell. (Without colours
// there are no flags to tell, and such a row is kept as read.)
TEST_F(CaptureTest, AFullCountWithATrailingHalfIsLaidOut)
{
    FakeConsole console(kTerminal119, CaptureSpec{4, {L"𝐀中z"}, {}, kLegend});
    FakeCapture capture(1, 4, true);
    ASSERT_EQ(capture.Read(console), CaptureFailure::None);
    EXPECT_EQ(capture.Rows(), Padded({L"�中␀z"}, 4));
}

// ---------------------------------------------------------------------------
// The read plan

// The calls of one kind cover every cell once, in order, and none asks for
// more than `limit` cells; a row that fits is never cut.
void ExpectCovered(const FakeConsole& console, ReadKind kind, uint32_t rows, uint32_t columns, uint32_t limit)
{
    size_t next = 0;
    for (const ReadCall& call : console.calls) {
        if (call.kind != kind)
            continue;
        EXPECT_LE(call.cells, limit);
        EXPECT_EQ(static_cast<size_t>(call.start.Y) * columns + call.start.X, next);
        if (columns <= limit) {
            EXPECT_EQ(call.start.X, 0);
            EXPECT_EQ(call.cells % columns, 0u);
        }
        next += call.cells;
    }
    EXPECT_EQ(next, static_cast<size_t>(rows) * columns);
}

struct PlanCase {
    const char* name;
    const FakeHost* host;
    uint32_t rows;
    uint32_t columns;
    const wchar_t* row;
    bool colours;
    bool consolePalette;
    unsigned characterReads;
    unsigned attributeReads;
    unsigned recordReads;
};

// 32,766 x 120 cells: four blocks of 8,738 rows from Windows 8 on, 482
// blocks of 68 rows on Windows 7. Without colours, a block with wide glyphs
// is laid out by the flags of its records, 68 rows per re-read.
const PlanCase kPlans[] = {
    {"Windows10Colours", &kWindows10, 32766, 120, L"dir", true, false, 4, 4, 0},
    {"Windows10Text", &kWindows10, 32766, 120, L"dir", false, false, 4, 0, 0},
    {"Windows10WideColoursPalette", &kWindows10, 32766, 120, L"中文字中文字中文字中文字中文字中文字中文字中文字中文字中文字",
     true, true, 4, 4, 0},
    {"Windows10WideText", &kWindows10, 32766, 120, L"中文字中文字中文字中文字中文字中文字中文字中文字中文字中文字", false,
     false, 4, 0, 3 * 129 + 97},
    {"WineColours", &kWine, 32766, 120, L"中文字😀", true, false, 4, 4, 0},
    {"Windows7Colours", &kLegacyTrueType, 32766, 120, L"dir", true, false, 482, 482, 0},
    {"Windows7WideColours", &kLegacyRaster, 32766, 120, L"中文字中文字", true, true, 482, 482, 0},
    {"Windows7WideRows", &kLegacyTrueType, 3, 10000, L"中", true, false, 6, 6, 0},
    {"Windows10WideRows", &kWindows10, 100, 20000, L"dir", true, false, 2, 2, 0},
};

TEST(CapturePlan, FewReadsOfWholeRowsWithinTheSystemsLimit)
{
    for (const PlanCase& plan : kPlans) {
        SCOPED_TRACE(plan.name);
        FakeConsole console(*plan.host, plan.columns, plan.rows, plan.row, 0x1E);
        FakeCapture capture(plan.rows, plan.columns, plan.colours);
        ColourPalette palette{};
        ASSERT_EQ(capture.Read(console, plan.consolePalette ? palette : nullptr), CaptureFailure::None);
        EXPECT_EQ(console.Count(ReadKind::Characters), plan.characterReads);
        EXPECT_EQ(console.Count(ReadKind::Attributes), plan.attributeReads);
        EXPECT_EQ(console.Count(ReadKind::Records), plan.recordReads);
        EXPECT_EQ(console.Count(ReadKind::Palette), plan.consolePalette ? plan.attributeReads : 0u);
        const uint32_t limit = plan.host->windows8 ? kReadCells : kOldSystemReadCells;
        ExpectCovered(console, ReadKind::Characters, plan.rows, plan.columns, limit);
        if (plan.colours)
            ExpectCovered(console, ReadKind::Attributes, plan.rows, plan.columns, limit);
        for (size_t call = 0; call < console.calls.size(); ++call) {
            if (console.calls[call].kind == ReadKind::Palette) {
                EXPECT_EQ(console.calls[call - 1].kind, ReadKind::Attributes);
            }
            if (console.calls[call].kind == ReadKind::Records) {
                EXPECT_LE(console.calls[call].cells, kRecordCells);
            }
        }
        if (plan.consolePalette) {
            EXPECT_EQ(capture.record.palette, palette);
        }
    }
}

template <DWORD Major, DWORD Minor>
LONG WINAPI ReportVersion(PRTL_OSVERSIONINFOW version)
{
    version->dwMajorVersion = Major;
    version->dwMinorVersion = Minor;
    return 0;
}

LONG WINAPI FailVersion(PRTL_OSVERSIONINFOW)
{
    return static_cast<LONG>(0xC0000001);
}

const char* CDECL ReportWine()
{
    return "8.0";
}

TEST(CapturePlan, LargeReadsFromWindows8OnAndUnderWine)
{
    const struct {
        const char* name;
        LONG(WINAPI* getVersion)(PRTL_OSVERSIONINFOW);
        const char*(CDECL* getWineVersion)();
        uint32_t cells;
    } versions[] = {
        {"XP", ReportVersion<5, 1>, nullptr, kOldSystemReadCells},
        {"7", ReportVersion<6, 1>, nullptr, kOldSystemReadCells},
        {"8", ReportVersion<6, 2>, nullptr, kReadCells},
        {"8.1", ReportVersion<6, 3>, nullptr, kReadCells},
        {"10", ReportVersion<10, 0>, nullptr, kReadCells},
        {"Wine as 7", ReportVersion<6, 1>, ReportWine, kReadCells},
        {"failing", FailVersion, nullptr, kOldSystemReadCells},
        {"none", nullptr, nullptr, kOldSystemReadCells},
    };
    for (const auto& version : versions) {
        SCOPED_TRACE(version.name);
        ConsoleReads reads = SystemConsoleReads();
        reads.getVersion = version.getVersion;
        reads.getWineVersion = version.getWineVersion;
        EXPECT_EQ(CellsPerRead(reads), version.cells);
    }
}

// The product's own look-ups in ntdll: this program runs under Wine, whose
// console takes the large reads.
TEST(CapturePlan, TheSystemsVersionIsFound)
{
    const ConsoleReads& reads = SystemConsoleReads();
    EXPECT_NE(reads.getVersion, nullptr);
    EXPECT_NE(reads.getWineVersion, nullptr);
    EXPECT_EQ(CellsPerRead(reads), kReadCells);
}

// ---------------------------------------------------------------------------
// Failures

TEST(CaptureFailures, AFailedReadEndsTheCaptureWithItsKindAndCode)
{
    const struct {
        const char* name;
        const FakeHost* host;
        const wchar_t* row;
        bool colours;
        ReadKind failing;
        unsigned nth;
        CaptureFailure failure;
    } cases[] = {
        {"FirstCharacters", &kWindows10, L"dir", true, ReadKind::Characters, 0, CaptureFailure::Characters},
        {"LaterCharacters", &kLegacyTrueType, L"dir", false, ReadKind::Characters, 3, CaptureFailure::Characters},
        {"Attributes", &kLegacyTrueType, L"dir", true, ReadKind::Attributes, 1, CaptureFailure::Attributes},
        {"WideAttributes", &kLegacyRaster, L"中文", true, ReadKind::Attributes, 2, CaptureFailure::Attributes},
        {"RecordsForFlags", &kWindows10, L"中文", false, ReadKind::Records, 5, CaptureFailure::Characters},
        {"RecordsLaidOut", &kNothingRead, L"中文", true, ReadKind::Records, 0, CaptureFailure::Characters},
        {"AttributesOfPackedRecords", &kLegacyRaster, L"中文", false, ReadKind::Attributes, 0,
         CaptureFailure::Characters},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FakeConsole console(*test.host, 120, 3000, test.row, 0x07);
        console.FailCall(test.failing, test.nth, ERROR_INVALID_HANDLE);
        FakeCapture capture(3000, 120, test.colours);
        EXPECT_EQ(capture.Read(console), test.failure);
        EXPECT_EQ(capture.errorCode, static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(console.calls.back().kind, test.failing);
    }
}

// The buffer shrank after its size was taken: the rows it no longer has stay
// NUL with attribute 0, and the rows it has are laid out as always.
TEST(CaptureFailures, RowsBeyondTheBufferStayEmpty)
{
    for (const FakeHost* host : {&kWine, &kWindows10, &kLegacyRaster}) {
        SCOPED_TRACE(host->name);
        FakeConsole console(*host, CaptureSpec{6, {L"a中b", L"xy"}, {"rr"}, kLegend});
        FakeCapture capture(4, 6, true);
        ASSERT_EQ(capture.Read(console), CaptureFailure::None);
        const std::vector<std::wstring> cells = host->wideGlyphs ? std::vector<std::wstring>{L"a中␀b", L"xy"}
                                                                 : std::vector<std::wstring>{L"a中b", L"xy"};
        std::vector<std::string> expected = Padded(cells, 6);
        expected.push_back("␀␀␀␀␀␀");
        expected.push_back("␀␀␀␀␀␀");
        EXPECT_EQ(capture.Rows(), expected);
        std::vector<uint16_t> attributes = console.Attributes();
        attributes.resize(24, 0);
        EXPECT_EQ(capture.attributes, attributes);
    }
}

}  // namespace

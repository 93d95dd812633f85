// Whole documents compared byte for byte with the files in golden/. The date
// and time of the title line follow the user's locale, so the goldens hold
// @DATE@ and @TIME@ in their place; everything else is literal.
//
// To regenerate after a deliberate change: set VANTORLE_UPDATE_GOLDENS=1, run
// this program, and review every changed file by eye before committing it.
#define SECURITY_WIN32
#include <gtest/gtest.h>

#include <windows.h>
#include <secext.h>

#include <cstdlib>

#include "WriterSupport.h"
#include "output/Colour.h"
#include "output/AnsiWriter.h"
#include "output/HtmlFragmentWriter.h"
#include "output/HtmlWriter.h"
#include "output/RtfWriter.h"
#include "output/SvgWriter.h"
#include "output/TextWriter.h"

namespace {

// "&", "<", ">", "{", "}" and characters beyond ASCII, with and without an
// ASCII stand-in, so every escaping of the title shows in the goldens.
constexpr wchar_t kConsoleTitle[] = L"Caf\x00E9 & {build} <x64> \x00B1\x03A9";

// ---------------------------------------------------------------------------
// Captures

// Default 0x07. Row 1 ends in a blue run that row 2 continues; rows 2-7 show
// surrogate pairs, two attributes with one low byte, NUL cells, a red bar of
// trailing spaces, an attribute only in trimmed cells, the arrow entities and
// the RTF escapes.
const CaptureSpec kColours{
    20,
    {
        L"dir C:\\{x} <OK>",
        L"ok \x00E9\x20AC\U0001F600 \x00BD",
        L"a\x2400\x2400" L"b  \x2400",
        L"bar",
        L"R&D",
        L"\x18\x19\x1A\x1B\t\x00A0\xFFFD\x4E2D",
        L"",
    },
    {
        "...........BBBBBBBBB",
        "BByyYYY",
        "",
        "....rrr",
        "...ggg",
        "kkkk",
        "",
    },
    {{'.', 0x07}, {'B', 0x1F}, {'y', 0x1E}, {'Y', 0x011E}, {'g', 0x0A}, {'r', 0x4F}, {'k', 0x70}},
};

// The same cells without attributes, as /D captures them.
CaptureSpec WithoutAttributes(CaptureSpec spec)
{
    spec.attributeRows.clear();
    return spec;
}
const CaptureSpec kColoursNoAttributes = WithoutAttributes(kColours);

// Default 0x1F (white on blue): row numbers must switch back to it after a
// row that ends in another attribute.
const CaptureSpec kBlue{
    10,
    {L"Blue page", L"grey  ", L"yellow"},
    {"..........", "wwwwww", "hhhhhh"},
    {{'.', 0x1F}, {'w', 0x07}, {'h', 0x1E}},
    0x1F,
};

// Short rows with characters inside and outside the ANSI code page.
const CaptureSpec kPlain{
    12,
    {L"Line one", L"  Caf\x00E9 \x00BD \x03C9", L"\x20AC \U0001F600 \x4E2D"},
    {"", "..gggg", "rr"},
    {{'.', 0x07}, {'g', 0x0A}, {'r', 0x4F}},
};

// A table in box-drawing characters whose middle row has runs of three
// colours, a wide glyph as the console holds it (the character, then NUL in
// its trailing cell), "&<>", and coloured last column and row: the picture
// checks render it and look at its pixels.
const CaptureSpec kBoxes{
    16,
    {
        L"\x250C\x2500\x2500\x2500\x2500\x2500\x2500\x252C\x2500\x2500\x2500\x2500\x2500\x2510",
        L"\x2502 name \x2502 \x4E2D\x2400x \x2502",
        L"\x251C\x2500\x2500\x2500\x2500\x2500\x2500\x253C\x2500\x2500\x2500\x2500\x2500\x2524",
        L"\x2502 a&b  \x2502 <c> \x2502",
        L"\x2514\x2500\x2500\x2500\x2500\x2500\x2500\x2534\x2500\x2500\x2500\x2500\x2500\x2518  ",
        L"end",
    },
    {
        "",
        ".yyyyyy.gggGG..m",
        "",
        "...............m",
        "..............mm",
        "bbbbbbbbbbbbbbbm",
    },
    {{'.', 0x07}, {'y', 0x1E}, {'g', 0x2F}, {'G', 0x20}, {'m', 0x50}, {'b', 0x17}},
};

// Characters a reader must never get as they are: ESC, BEL, CR, LF, DEL, C1
// controls (CSI among them), lone surrogate halves, U+FFFE and U+FFFF, with
// the arrows U+0018..U+001B and a tab between them.
const CaptureSpec kControls{
    12,
    {
        L"\x1B[2J\x07\x1B]0;x\x07!",
        L"a\x0D" L"b\x0A" L"c\x7F" L"d\x9B" L"e\x85\x90",
        L"\xD800z\xDC00\xFFFE\xFFFF\x18\x19\x1A\x1B\t.",
        L"\x01\x02\x1F ok",
    },
    {"rrrr", "....gg", "", ""},
    {{'.', 0x07}, {'r', 0x4C}, {'g', 0x0A}},
};

// ---------------------------------------------------------------------------
// Cases

struct GoldenCase {
    const char* name;
    Writer writer;
    const CaptureSpec* spec;
    uint32_t saveFlags;
    OutputEncoding encoding;
    const wchar_t* lineEnd;
    uint32_t fontSize = 0;
    const wchar_t* styleSheet = nullptr;
    const wchar_t* preStyle = nullptr;
    ColourValue pageColour = kDefaultPageColour;
};

const GoldenCase kCases[] = {
    {"text-colours", WriteText, &kColours, 0, Utf8, L"\n"},
    {"text-full-width", WriteText, &kColours, FullWidth | NoBom, Utf8, L"\n"},
    {"text-header-numbers", WriteText, &kColours, HeaderLine | LineNumbers, Utf8, L"\r\n"},
    {"text-utf16", WriteText, &kPlain, 0, Utf16, L"\r\n"},
    {"text-utf16-nobom", WriteText, &kPlain, NoBom, Utf16, L"\r\n"},
    {"text-ascii-cr", WriteText, &kPlain, NoBom, Ascii, L"\r"},

    {"html-colours", WriteHtml, &kColours, 0, Utf8, L"\n"},
    {"html-header-numbers", WriteHtml, &kBlue, HeaderLine | LineNumbers | NoBom, Utf8, L"\r\n", 12},
    {"html-no-colours", WriteHtml, &kColoursNoAttributes, HeaderLine, Utf8, L"\n"},
    {"html-utf16", WriteHtml, &kPlain, 0, Utf16, L"\r\n"},
    {"html-utf16-nobom", WriteHtml, &kPlain, NoBom, Utf16, L"\r\n"},
    {"html-stylesheet-quote", WriteHtml, &kPlain, NoBom, Utf8, L"\n", 0, L"themes/a\"b&c<d>.css",
     L"font-family: Consolas", 0xFFFFFF},
    {"html-prestyle-semicolon", WriteHtml, &kPlain, NoBom, Utf8, L"\n", 9, L"https://example.com/site.css?v=2",
     L"font-family: Consolas; line-height: 1.1;", 0x336699},
    {"html-font-size", WriteHtml, &kPlain, NoBom, Utf8, L"\n", 14},
    {"html-prestyle-markup", WriteHtml, &kPlain, NoBom, Utf8, L"\n", 0, nullptr,
     L"color: red}</style><script>alert(1)</script><style>pre{"},

    // The clipboard's fragment: inline colours, <br> row ends, every row trimmed.
    {"fragment-colours", WriteHtmlFragment, &kColours, 0, Utf8, L"\r\n"},
    {"fragment-header-numbers", WriteHtmlFragment, &kBlue, HeaderLine | LineNumbers, Utf8, L"\r\n", 12},
    {"fragment-no-colours", WriteHtmlFragment, &kColoursNoAttributes, HeaderLine, Utf8, L"\r\n"},

    {"rtf-colours", WriteRtf, &kColours, 0, Ascii, L"\n"},
    {"rtf-header-numbers", WriteRtf, &kBlue, HeaderLine | LineNumbers, Ascii, L"\r\n", 12},
    {"rtf-no-colours", WriteRtf, &kColoursNoAttributes, HeaderLine | NoRtfInfo, Ascii, L"\n"},
    {"rtf-utf16-clip", WriteRtf, &kPlain, NoBom, Utf16, L"\r\n"},

    {"svg-colours", WriteSvg, &kColours, 0, Utf8, L"\n"},
    {"svg-no-colours", WriteSvg, &kColoursNoAttributes, HeaderLine, Utf8, L"\n"},
    {"svg-header-numbers", WriteSvg, &kBlue, HeaderLine | LineNumbers, Utf8, L"\r\n", 12},
    {"svg-utf16", WriteSvg, &kPlain, 0, Utf16, L"\r\n"},
    {"svg-utf16-nobom", WriteSvg, &kPlain, NoBom, Utf16, L"\r\n"},
    {"svg-boxes", WriteSvg, &kBoxes, 0, Utf8, L"\n"},
    {"svg-controls", WriteSvg, &kControls, HeaderLine, Utf8, L"\n"},

    {"ansi-colours", WriteAnsi, &kColours, 0, Utf8, L"\n"},
    {"ansi-full-width", WriteAnsi, &kColours, FullWidth, Utf8, L"\n"},
    {"ansi-no-colours", WriteAnsi, &kColoursNoAttributes, HeaderLine, Utf8, L"\n"},
    {"ansi-header-numbers", WriteAnsi, &kBlue, HeaderLine | LineNumbers, Utf8, L"\r\n"},
    {"ansi-utf16", WriteAnsi, &kPlain, 0, Utf16, L"\r\n"},
    {"ansi-boxes", WriteAnsi, &kBoxes, 0, Utf8, L"\n"},
    {"ansi-controls", WriteAnsi, &kControls, HeaderLine, Utf8, L"\n"},
};

const char* Extension(Writer writer)
{
    if (writer == WriteHtmlFragment)
        return ".fragment";
    return writer == WriteHtml ? ".html" : writer == WriteRtf ? ".rtf" : writer == WriteSvg ? ".svg"
         : writer == WriteAnsi ? ".ans" : ".txt";
}

std::wstring Widen(const char* text)
{
    return FromUtf8(text);
}

// The first difference with some context, for a readable failure.
std::string DescribeDifference(const Bytes& expected, const Bytes& actual)
{
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    auto excerpt = [at](const Bytes& bytes) {
        std::string shown;
        const size_t from = at > 40 ? at - 40 : 0;
        for (size_t i = from; i < bytes.size() && i < at + 40; ++i) {
            const unsigned char byte = static_cast<unsigned char>(bytes[i]);
            if (byte >= 0x20 && byte < 0x7F) {
                shown += static_cast<char>(byte);
            } else {
                char hex[8];
                wsprintfA(hex, "\\x%02x", byte);
                shown += hex;
            }
        }
        return shown;
    };
    return "first difference at byte " + std::to_string(at) + "\n  expected: " + excerpt(expected) +
           "\n  actual:   " + excerpt(actual);
}

// ---------------------------------------------------------------------------
// Fixture

class GoldenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SetConsoleTitleW(kConsoleTitle)) << "the test needs a console (run it through run-in-console)";
        const SYSTEMTIME time = FixedTime();
        wchar_t text[256];
        ASSERT_NE(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, text, 256), 0);
        date_ = text;
        ASSERT_NE(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, 256), 0);
        time_ = text;
        // The placeholders stand for the same text in every escaped form only
        // when the locale's date and time need no escaping at all.
        for (wchar_t character : date_ + time_) {
            ASSERT_TRUE(character >= 0x20 && character < 0x7F && wcschr(L"&<>\\{}", character) == nullptr)
                << "the goldens need a locale whose date and time are plain ASCII";
        }
        wchar_t author[1024] = L"";
        ULONG size = 1024;
        ASSERT_FALSE(GetUserNameExW(NameDisplay, author, &size) && author[0] != L'\0')
            << "the RTF goldens assume that the system gives no author name, as under Wine";
        goldenFolder_ = WinePath("VANTORLE_SOURCE_DIR", L"tests\\writers\\golden");
        const char* update = std::getenv("VANTORLE_UPDATE_GOLDENS");
        update_ = update != nullptr && update[0] == '1';
    }

    // Compares `actual` with the golden file, or rewrites the file when updating.
    void CheckGolden(const std::wstring& file, const Bytes& actual, OutputEncoding encoding)
    {
        const std::wstring path = goldenFolder_ + L"\\" + file;
        if (update_) {
            Bytes stored = actual;
            ReplaceAll(stored, Encode(date_, encoding), Encode(L"@DATE@", encoding), encoding);
            ReplaceAll(stored, Encode(time_, encoding), Encode(L"@TIME@", encoding), encoding);
            ASSERT_TRUE(WriteFileBytes(path, stored));
            return;
        }
        Bytes expected = ReadFileBytes(path);
        ASSERT_FALSE(expected.empty()) << "missing golden file";
        ReplaceAll(expected, Encode(L"@DATE@", encoding), Encode(date_, encoding), encoding);
        ReplaceAll(expected, Encode(L"@TIME@", encoding), Encode(time_, encoding), encoding);
        EXPECT_TRUE(expected == actual) << DescribeDifference(expected, actual);
    }

    TempFolder folder_;
    std::wstring goldenFolder_;
    std::wstring date_;
    std::wstring time_;
    bool update_ = false;
};

void Configure(Capture& capture, const GoldenCase& test)
{
    ScreenCapture& record = capture.record;
    lstrcpynW(record.lineEnd, test.lineEnd, 3);
    record.fontSize = test.fontSize;
    record.styleSheet = test.styleSheet;
    record.preStyle = test.preStyle;
    record.pageColour = test.pageColour;
    record.palette = test.writer == WriteRtf ? RtfPalette : DefaultPalette;
}

TEST_F(GoldenTest, DocumentsMatchTheirGoldens)
{
    for (const GoldenCase& test : kCases) {
        SCOPED_TRACE(test.name);
        Capture capture(*test.spec);
        Configure(capture, test);
        const std::wstring file = Widen(test.name) + Widen(Extension(test.writer));
        WriterRun run = RunWriter(test.writer, test.saveFlags, capture.record, test.encoding, folder_.File(L"out"));
        ASSERT_EQ(run.status, 0u);
        CheckGolden(file, run.bytes, test.encoding);
    }
}

// The text a reader should find in each RTF, SVG and ANSI golden: the
// plain-text writer's lines for the same capture, header and numbers
// included. The golden check script compares unrtf's output, the SVG rows
// and ansi2txt's output with these files.
TEST_F(GoldenTest, GoldensHaveTheirPlainTextTwins)
{
    for (const GoldenCase& test : kCases) {
        if (test.writer != WriteRtf && test.writer != WriteSvg && test.writer != WriteAnsi)
            continue;
        SCOPED_TRACE(test.name);
        Capture capture(*test.spec);
        // CR LF splits the SVG and ANSI twins into rows even where a row
        // holds a lone CR or LF of its own.
        lstrcpyW(capture.record.lineEnd, test.writer == WriteRtf ? L"\n" : L"\r\n");
        const uint32_t flags = (test.saveFlags & (HeaderLine | LineNumbers)) | NoBom;
        WriterRun run = RunWriter(WriteText, flags, capture.record, Utf8, folder_.File(L"twin"));
        ASSERT_EQ(run.status, 0u);
        const wchar_t* twin = test.writer == WriteRtf ? L".unrtf.txt" : test.writer == WriteSvg ? L".rows.txt"
                            : L".ansi2txt.txt";
        CheckGolden(Widen(test.name) + twin, run.bytes, Utf8);
    }
}

}  // namespace

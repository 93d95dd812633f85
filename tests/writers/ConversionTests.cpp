// The writers' conversions and small steps, each against a table of cases:
// escaping, the ASCII stand-ins, colour switches, information fields, the
// header's size and page colour, row numbers, and the title line.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "WriterSupport.h"
#include "output/Colour.h"
#include "output/HtmlWriter.h"
#include "output/RtfWriter.h"
#include "output/TextWriter.h"
#include "output/WriterSteps.h"

namespace {

// The size of every output buffer the writers take; each conversion keeps at most 8,191 characters
// so the terminator fits.
constexpr size_t kOutputChars = 8192;

// An 8,192-character output with guard characters behind it, to see any overrun.
struct GuardedOutput {
    static constexpr size_t kGuard = 64;
    // 64 '#' cells past the 8,192 a writer may use; any change to them means it wrote beyond its
    // buffer.
    std::vector<wchar_t> cells = std::vector<wchar_t>(kOutputChars + kGuard, L'#');
    wchar_t* data() { return cells.data(); }
    bool GuardIntact() const
    {
        // Checks only the cells past kOutputChars; the first 8,192 are the writer's to fill.
        return std::all_of(cells.begin() + kOutputChars, cells.end(), [](wchar_t c) { return c == L'#'; });
    }
};

// Runs `write` on a fresh UTF-16 stream and gives back the text it produced.
template <typename Write>
std::wstring Produced(Write write, StreamStatus* status = nullptr)
{
    TempFolder folder;
    // A UTF-16 file stream lets the bytes be read back as wchar_t units without conversion; the
    // stream is closed before the file is read.
    OutputStream* stream = OpenOutputStream(folder.File(L"out").c_str(), Utf16);
    // The status goes back through `status` only when asked; the text is returned either way.
    StreamStatus result = write(stream);
    if (status != nullptr)
        *status = result;
    CloseOutputStream(stream);
    const Bytes bytes = ReadFileBytes(folder.File(L"out"));
    // The byte count is divided by the unit size, so an odd trailing byte would be dropped.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

// ---------------------------------------------------------------------------
// HTML escaping

struct EscapeCase {
    // Labels the case in SCOPED_TRACE output.
    const char* name;
    const wchar_t* text;
    const wchar_t* expected;
};

TEST(EscapeHtmlTest, WritesEntitiesAndLeavesEverythingElse)
{
    // Only &, < and > and the four arrow controls 0x18 to 0x1B become entities; quotes, non-ASCII
    // characters and other controls pass through unchanged.
    const EscapeCase cases[] = {
        {"plain", L"Cmd", L"Cmd"},
        {"entities", L"a&b<c>d", L"a&amp;b&lt;c&gt;d"},
        {"arrows", L"\x18\x19\x1A\x1B", L"&uarr;&darr;&rarr;&larr;"},
        {"quotes and non-ASCII stay", L"\"it's\" \x00E9\x2014", L"\"it's\" \x00E9\x2014"},
        {"other controls stay", L"\x01\x1C", L"\x01\x1C"},
        {"empty", L"", L""},
    };
    for (const EscapeCase& test : cases) {
        SCOPED_TRACE(test.name);
        GuardedOutput output;
        ASSERT_EQ(EscapeHtml(test.text, output.data()), 0u);
        EXPECT_EQ(std::wstring(output.data()), test.expected);
    }
}

TEST(EscapeHtmlTest, EscapesInPlace)
{
    wchar_t text[kOutputChars] = L"<&>";
    // The same buffer serves as input and output, and escaping lengthens the text, so this passes
    // only if the escaper never reads characters it has already overwritten.
    ASSERT_EQ(EscapeHtml(text, text), 0u);
    EXPECT_STREQ(text, L"&lt;&amp;&gt;");
}

TEST(EscapeHtmlTest, DropsWhatNoLongerFitsWithoutOverrun)
{
    const struct {
        const char* name;
        wchar_t fill;
        size_t count;
        const wchar_t* expectedEnd;
        size_t expectedLength;
    } cases[] = {
        // 1,638 entities of five characters fill 8,190; the 1,639th would pass 8,191.
        {"ampersands", L'&', 3000, L"&amp;", 1638 * 5},
        {"plain characters", L'x', 9000, L"x", 8191},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // 3,000 ampersands would need 15,000 characters and 9,000 plain ones exceed the limit, so
        // both cases reach the 8,191-character cap.
        std::wstring text(test.count, test.fill);
        GuardedOutput output;
        ASSERT_EQ(EscapeHtml(text.c_str(), output.data()), 0u);
        const std::wstring result(output.data());
        // Whole entities only: the cut never leaves part of "&amp;" at the end.
        EXPECT_EQ(result.size(), test.expectedLength);
        EXPECT_TRUE(result.ends_with(test.expectedEnd));
        EXPECT_TRUE(output.GuardIntact());
    }
}

TEST(EscapeHtmlTest, RefusesMissingArguments)
{
    wchar_t output[kOutputChars];
    // kStreamMissing is also the status for a missing text or output buffer.
    EXPECT_EQ(EscapeHtml(nullptr, output), kStreamMissing);
    EXPECT_EQ(EscapeHtml(L"x", nullptr), kStreamMissing);
}

// ---------------------------------------------------------------------------
// RTF escaping

TEST(EscapeRtfTest, AppliesTheCharacterRules)
{
    const EscapeCase cases[] = {
        {"specials", L"a{b}\\c", L"a\\{b\\}\\\\c"},
        {"e acute", L"\x00E9", L"\\u233 "},
        {"euro", L"\x20AC", L"\\u8364 "},
        {"last positive", L"\x7FFF", L"\\u32767 "},
        {"first negative", L"\x8000", L"\\u-32768 "},
        {"replacement character", L"\xFFFD", L"\\u-3 "},
        {"fullwidth exclamation", L"\xFF01", L"\\u-255 "},
        {"no-break space", L"\x00A0", L"\\~"},
        {"surrogate pair", L"\U0001F600", L"\\u-10179 \\u-8704 "},
        {"controls stay", L"\x01\t", L"\x01\t"},
        {"title with em dash", L"Cmd \x2014 x", L"Cmd \\u8212  x"},
    };
    for (const EscapeCase& test : cases) {
        SCOPED_TRACE(test.name);
        GuardedOutput output;
        ASSERT_EQ(EscapeRtf(test.text, output.data()), 0);
        EXPECT_EQ(std::wstring(output.data()), test.expected);
    }
}

TEST(EscapeRtfTest, LimitsItsOutput)
{
    {
        SCOPED_TRACE("plain characters beyond 8,191 are dropped");
        const std::wstring text(9000, L'x');
        GuardedOutput output;
        ASSERT_EQ(EscapeRtf(text.c_str(), output.data()), 0);
        // One fewer than kOutputChars, leaving the last cell for the terminator.
        EXPECT_EQ(wcslen(output.data()), 8191u);
        EXPECT_TRUE(output.GuardIntact());
    }
    {
        SCOPED_TRACE("an escape that does not fit fails and leaves the output empty");
        const std::wstring text = std::wstring(8190, L'x') + L"\x00E9";
        GuardedOutput output;
        EXPECT_EQ(EscapeRtf(text.c_str(), output.data()), static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
        // On failure the first cell is the terminator, so a caller sees an empty string, not a cut
        // one.
        EXPECT_EQ(output.data()[0], L'\0');
        EXPECT_TRUE(output.GuardIntact());
    }
    {
        SCOPED_TRACE("an escape that just fits");
        // 8,189 plus the two characters of "\{" is exactly 8,191.
        const std::wstring text = std::wstring(8189, L'x') + L"{";
        GuardedOutput output;
        ASSERT_EQ(EscapeRtf(text.c_str(), output.data()), 0);
        EXPECT_EQ(wcslen(output.data()), 8191u);
    }
    wchar_t output[8];
    // Here a missing argument gives -1, not kStreamMissing as EscapeHtml returns.
    EXPECT_EQ(EscapeRtf(nullptr, output), -1);
    EXPECT_EQ(EscapeRtf(L"x", nullptr), -1);
}

TEST(EscapeRtfSpecialsTest, EscapesOnlyBackslashAndBraces)
{
    const EscapeCase cases[] = {
        {"specials", L"a{b}\\c", L"a\\{b\\}\\\\c"},
        {"everything else stays", L"\x00E9\x2014 \x01", L"\x00E9\x2014 \x01"},
        {"empty", L"", L""},
    };
    for (const EscapeCase& test : cases) {
        SCOPED_TRACE(test.name);
        wchar_t text[kOutputChars];
        lstrcpyW(text, test.text);
        ASSERT_EQ(EscapeRtfSpecials(text, text), 0);   // in place, as the writer uses it
        EXPECT_EQ(std::wstring(text), test.expected);
    }
}

TEST(EscapeRtfSpecialsTest, FailsEmptyWhenTooLong)
{
    // 8,190 plus "\}" makes 8,192, one too many; this function reports -2 where EscapeRtf reports
    // ERROR_NOT_ENOUGH_MEMORY.
    const std::wstring text = std::wstring(8190, L'x') + L"}";
    GuardedOutput output;
    EXPECT_EQ(EscapeRtfSpecials(text.c_str(), output.data()), -2);
    EXPECT_EQ(output.data()[0], L'\0');
    EXPECT_TRUE(output.GuardIntact());
    EXPECT_EQ(EscapeRtfSpecials(nullptr, output.data()), -1);
}

// ---------------------------------------------------------------------------
// ASCII stand-ins

TEST(AsciiFallbackTest, ReplacesCharactersBeyondAscii)
{
    // Characters beyond ASCII map to zero to three ASCII characters: plus-minus maps to nothing,
    // and any code point missing from the table becomes '?'.
    const EscapeCase cases[] = {
        {"plus-minus is dropped", L"a\x00B1" L"b", L"ab"},
        {"U circumflex", L"\x00DB\x00FB", L"Uu"},
        {"multi-character stand-ins", L"\x00A9\x00AE\x00B0\x00BD\x00C6\x00DF", L"(C)(R)deg1/2AEss"},
        {"dashes and quotes", L"\x2013\x2014\x2018\x201C\x2026", L"---'\"..."},
        {"euro and bullet", L"\x20AC\x2022\x2020", L"EUR*+"},
        {"spaces", L"\x00A0\x2000\x2006", L"   "},
        {"not in the table", L"\x00A4\x00A8\x00AC\x00AF\x0080\x009F\x2007\x200F\x4E2D", L"?????????"},
        {"ASCII stays", L"Cmd {x} \\ \x01", L"Cmd {x} \\ \x01"},
    };
    for (const EscapeCase& test : cases) {
        SCOPED_TRACE(test.name);
        GuardedOutput output;
        // The return value is the number of characters written, so it must equal the expected
        // text's length.
        EXPECT_EQ(AsciiFallback(test.text, output.data()), static_cast<int>(wcslen(test.expected)));
        EXPECT_EQ(std::wstring(output.data()), test.expected);
    }
}

TEST(AsciiFallbackTest, TableIsSortedAndPlainAscii)
{
    // Entries must be strictly ascending by code point from 0x80 up, which also rules out
    // duplicates, and each must give at most three printable ASCII characters.
    for (int i = 0; i < kAsciiFallbackCount; ++i) {
        SCOPED_TRACE(i);
        const AsciiFallbackEntry& entry = AsciiFallbackTable[i];
        EXPECT_GE(entry.codePoint, 0x80);
        if (i > 0) {
            EXPECT_LT(AsciiFallbackTable[i - 1].codePoint, entry.codePoint);
        }
        EXPECT_LE(strlen(entry.replacement), 3u);
        for (const char* c = entry.replacement; *c != '\0'; ++c)
            EXPECT_TRUE(*c >= 0x20 && *c < 0x7F);
    }
}

TEST(AsciiFallbackTest, StopsAt8191Characters)
{
    const std::wstring text(5000, L'\x00A9');   // 15,000 characters of "(C)"
    GuardedOutput output;
    // 8,191 is not a multiple of three, so the last "(C)" is cut after its "(" and the count
    // returned is the characters actually kept.
    EXPECT_EQ(AsciiFallback(text.c_str(), output.data()), 8191);
    EXPECT_EQ(wcslen(output.data()), 8191u);
    EXPECT_TRUE(output.GuardIntact());
    // As with EscapeRtf, a missing text gives -1.
    EXPECT_EQ(AsciiFallback(nullptr, output.data()), -1);
}

// ---------------------------------------------------------------------------
// RTF steps

TEST(RtfColourSwitchTest, WritesOnlyWhatChanged)
{
    // The attributes carry the text colour in the low nibble and the background in the next; a
    // from of 0xFFFF is the "none" state, so both keywords come out.
    const struct {
        const char* name;
        uint16_t from;
        uint16_t to;
        const wchar_t* expected;
    } cases[] = {
        {"none to grey on black", 0xFFFF, 0x07, L"\\highlight1\\cf16 "},
        {"none to white on blue", 0xFFFF, 0x1F, L"\\highlight9\\cf8 "},
        {"text colour only", 0x07, 0x0F, L"\\cf8 "},
        {"background only", 0x07, 0x17, L"\\highlight9 "},
        {"both", 0x07, 0x4E, L"\\highlight13\\cf7 "},
        {"high byte ignored", 0x07, 0x0107, L""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        uint16_t state = test.from;
        // The numbers are 1-based positions in the colour table checked below, position 0 being
        // its empty entry: text nibble F gives \cf8, the eighth entry (255,255,255), and
        // background 1 gives \highlight9 (0,0,128).
        const std::wstring text = Produced([&](OutputStream* stream) {
            return WriteRtfColourSwitch(stream, &state, test.to);
        });
        EXPECT_EQ(text, test.expected);
        // The state keeps only the low byte, so an attribute that differs only above it writes
        // nothing.
        EXPECT_EQ(state, test.to & 0xFF);
    }
}

TEST(RtfColourTableTest, ListsThePaletteInTableOrder)
{
    const std::wstring text = Produced([](OutputStream* stream) {
        // The third argument separates entries; the leading ";" is the empty default entry that
        // moves the palette colours to positions 1 to 16.
        return WriteRtfColourTable(stream, RtfPalette, L"\n");
    });
    EXPECT_EQ(text,
              L"{\\colortbl\n;\n"
              L"\\red0\\green0\\blue0;\n\\red0\\green0\\blue255;\n\\red0\\green255\\blue255;\n"
              L"\\red0\\green255\\blue0;\n\\red255\\green0\\blue255;\n\\red255\\green0\\blue0;\n"
              L"\\red255\\green255\\blue0;\n\\red255\\green255\\blue255;\n\\red0\\green0\\blue128;\n"
              L"\\red0\\green128\\blue128;\n\\red0\\green128\\blue0;\n\\red128\\green0\\blue128;\n"
              L"\\red128\\green0\\blue0;\n\\red128\\green128\\blue0;\n\\red128\\green128\\blue128;\n"
              L"\\red192\\green192\\blue192;\n}\n");
}

TEST(RtfInfoTextTest, WritesPlainOrUnicodeFields)
{
    const struct {
        const char* name;
        const wchar_t* keyword;
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {"plain author", L"\\author ", L"Jane Doe", L"{\\author Jane Doe}"},
        {"braces in plain text", L"\\title ", L"a{b}\\c", L"{\\title a\\{b\\}\\\\c}"},
        {"empty", L"\\title ", L"", L"{\\title }"},
        {"unicode title", L"\\title ", L"Cmd \x2014 Mon",
         L"{\\upr{\\title Cmd -- Mon}{\\*\\ud{\\title Cmd \\u8212  Mon}}}"},
        {"braces in both forms", L"\\title ", L"{\x00DB\x00B1}",
         L"{\\upr{\\title \\{U\\}}{\\*\\ud{\\title \\{\\u219 \\u177 \\}}}}"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // In the last case Û becomes U and ± vanishes in the ASCII form, while the braces are
        // escaped in both forms.
        const std::wstring text = Produced([&](OutputStream* stream) {
            return WriteRtfInfoText(stream, test.keyword, test.text);
        });
        EXPECT_EQ(text, test.expected);
    }
}

TEST(RtfInfoTextTest, WritesAnEmptyFormWhenAConversionFails)
{
    // 8,000 "é" escape to 40,000 characters: the Unicode form is left empty.
    const std::wstring text(8000, L'\x00E9');
    const std::wstring written = Produced([&](OutputStream* stream) {
        return WriteRtfInfoText(stream, L"\\title ", text.c_str());
    });
    // The ASCII form still fits, one 'e' per é, so only the Unicode form is emptied.
    EXPECT_EQ(written, L"{\\upr{\\title " + std::wstring(8000, L'e') + L"}{\\*\\ud{\\title }}}");
}

// Only the part of the header that a setting changes is checked here; the
// goldens hold whole headers.
TEST(RtfHeaderTest, FontSizeAndPageColour)
{
    // fontSize is in points and is written as \fs in half points (12 gives \fs24) when it lies in
    // 6 to 48; zero or anything outside that range falls back to \fs20. The page fill changes with
    // the default attribute.
    const struct {
        const char* name;
        uint32_t fontSize;
        uint16_t defaultAttribute;
        const wchar_t* sizeLine;
        const wchar_t* fill;
    } cases[] = {
        {"no size", 0, 0x07, L"\\fs20\n", L"{\\sv 0}"},
        {"12 points", 12, 0x07, L"\\fs24\n", L"{\\sv 0}"},
        {"smallest", 6, 0x07, L"\\fs12\n", L"{\\sv 0}"},
        {"largest", 48, 0x07, L"\\fs96\n", L"{\\sv 0}"},
        {"too small", 5, 0x07, L"\\fs20\n", L"{\\sv 0}"},
        {"too large", 49, 0x07, L"\\fs20\n", L"{\\sv 0}"},
        {"white on blue", 0, 0x1F, L"\\fs20\n", L"{\\sv 8388608}"},
    };
    // One row with one attribute is enough; only the header is written.
    const CaptureSpec spec{4, {L"x"}, {"."}, {{'.', 0x07}}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Capture capture(spec);
        capture.record.fontSize = test.fontSize;
        capture.record.defaultAttribute = test.defaultAttribute;
        capture.record.palette = RtfPalette;
        const std::wstring text = Produced([&](OutputStream* stream) {
            return WriteRtfHeader(stream, NoRtfInfo, L"", &capture.record);
        });
        // The size keyword ends the header, so the check anchors on the text's end.
        EXPECT_TRUE(text.ends_with(test.sizeLine)) << "header ends: " << testing::PrintToString(text.substr(text.size() - 8));
        EXPECT_NE(text.find(std::wstring(L"{\\sn fillColor}") + test.fill), std::wstring::npos);
    }
}

// ---------------------------------------------------------------------------
// Shared steps

TEST(RowNumberTest, RightAlignsInFourPlaces)
{
    // Width four, right-aligned, then a colon and two spaces; longer numbers, up to the largest
    // uint32_t, are printed whole.
    const struct {
        uint32_t row;
        const wchar_t* expected;
    } cases[] = {
        {1, L"   1:  "}, {12, L"  12:  "}, {9999, L"9999:  "}, {12345, L"12345:  "}, {4294967295u, L"4294967295:  "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.row);
        EXPECT_EQ(Produced([&](OutputStream* stream) { return WriteRowNumber(stream, test.row); }), test.expected);
    }
}

TEST(TitleTest, JoinsConsoleTitleDateAndTime)
{
    // ASSERT because the console title is where FormatTitle's text starts.
    ASSERT_TRUE(SetConsoleTitleW(L"Cmd"));
    const SYSTEMTIME time = FixedTime();
    wchar_t date[256];
    wchar_t clock[256];
    // The expected date and time are formatted in the user's locale, as the title is, so the test
    // does not depend on the machine's language.
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, date, 256);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, 256);
    std::vector<wchar_t> title(kOutputChars);
    FormatTitle(title.data(), time);
    // The console title, an em dash between spaces, the long date, a space and the time.
    EXPECT_EQ(std::wstring(title.data()), std::wstring(L"Cmd \x2014 ") + date + L" " + clock);
}

TEST(TitleTest, LongConsoleTitleStaysWithinItsBuffer)
{
    // 3,000 characters of console title still leave room within the 8,192 for the separator and
    // the date and time.
    const std::wstring longTitle(3000, L'T');
    SetConsoleTitleW(longTitle.c_str());
    GuardedOutput output;
    FormatTitle(output.data(), FixedTime());
    EXPECT_TRUE(output.GuardIntact());
    EXPECT_LT(wcslen(output.data()), kOutputChars);
    EXPECT_NE(std::wstring(output.data()).find(L" \x2014 "), std::wstring::npos);
}

}  // namespace

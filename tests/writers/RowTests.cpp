// Row handling that the small goldens cannot show: surrogate pairs at the
// buffer's edge, five-digit row numbers, the line ends the stream counts, and
// every kind of colour change of the ANSI writer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "WriterSupport.h"
#include "output/AnsiWriter.h"
#include "output/Colour.h"
#include "output/HtmlWriter.h"
#include "output/RtfWriter.h"
#include "output/SvgWriter.h"
#include "output/TextWriter.h"
#include "output/WriterSteps.h"

namespace {

const Bytes kSmileUtf8 = "\xF0\x9F\x98\x80";

size_t Count(const Bytes& bytes, const Bytes& what)
{
    size_t count = 0;
    for (size_t at = bytes.find(what); at != Bytes::npos; at = bytes.find(what, at + what.size()))
        ++count;
    return count;
}

class RowTest : public ::testing::Test {
protected:
    TempFolder folder_;
};

// Rows of pairs long enough to cross the buffer's end several times. Text
// already buffered before the writer starts moves the pairs against the block
// boundaries, so some pair meets the boundary. A pair cut between two writes
// would reach the UTF-8 file as two lone halves instead of one character.
TEST_F(RowTest, SurrogatePairsAreNeverCutBetweenWrites)
{
    const struct {
        const char* name;
        Writer writer;
    } writers[] = {{"text", WriteText}, {"html", WriteHtml}, {"svg", WriteSvg}, {"ansi", WriteAnsi}};
    CaptureSpec spec{600, std::vector<std::wstring>(100), std::vector<std::string>(100), {{'.', 0x07}}};
    for (std::wstring& row : spec.rows) {
        while (row.size() < spec.columns)
            row += L"\U0001F600";
    }
    Capture capture(spec);
    for (const auto& named : writers) {
        for (uint32_t prefill = 0; prefill < 4; ++prefill) {
            SCOPED_TRACE(std::string(named.name) + " after " + std::to_string(prefill) + " characters");
            OutputStream* stream = OpenOutputStream(folder_.File(L"out").c_str(), Utf8);
            ASSERT_NE(stream, nullptr);
            ASSERT_EQ(WriteOutputStream(stream, std::wstring(prefill, L'p').c_str()), 0u);
            EXPECT_EQ(named.writer(stream, NoBom, &capture.record), 0u);
            CloseOutputStream(stream);
            const Bytes bytes = ReadFileBytes(folder_.File(L"out"));
            EXPECT_EQ(Count(bytes, kSmileUtf8), 100u * 300u);
        }
    }
}

TEST_F(RowTest, RowNumbersReachFiveDigits)
{
    const struct {
        const char* name;
        Writer writer;
        const char* row9999;
        const char* row12345;
        const char* row1 = "   1:  x";
    } cases[] = {
        {"text", WriteText, "\n9999:  x\n", "\n12345:  x\n"},
        {"html", WriteHtml, "\n9999:  x\n", "\n12345:  x\n"},
        {"rtf", WriteRtf, "\n9999:  x\\line\n", "\n12345:  x\\line\n"},
        {"svg", WriteSvg, "\">9999:  <tspan x=\"42\">x</tspan>", "\">12345:  <tspan x=\"42\">x</tspan>",
         "<text y=\"9\">   1:  <tspan x=\"42\">x</tspan></text>"},
        {"ansi", WriteAnsi, "\n9999:  x\n", "\n12345:  x\n"},
    };
    CaptureSpec spec{1, std::vector<std::wstring>(12345, L"x"), std::vector<std::string>(12345, "."), {{'.', 0x07}}};
    Capture capture(spec);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        WriterRun run = RunWriter(test.writer, NoBom | LineNumbers, capture.record,
                                  test.writer == WriteRtf ? Ascii : Utf8, folder_.File(L"out"));
        ASSERT_EQ(run.status, 0u);
        EXPECT_NE(run.bytes.find(test.row9999), Bytes::npos);
        EXPECT_NE(run.bytes.find(test.row12345), Bytes::npos);
        EXPECT_NE(run.bytes.find(test.row1), Bytes::npos);
    }
}

TEST_F(RowTest, EveryRowEndsWithTheLineEnd)
{
    const struct {
        const char* name;
        uint32_t saveFlags;
        uint64_t lines;
    } cases[] = {
        {"rows only", 0, 25},
        {"with the header line", HeaderLine, 27},
        {"full width", FullWidth, 25},
    };
    CaptureSpec spec{10, std::vector<std::wstring>(25, L""), {}, {}};
    spec.rows[3] = L"text";
    Capture capture(spec);
    lstrcpyW(capture.record.lineEnd, L"\r\n");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        OutputStream* stream = OpenOutputStream(folder_.File(L"out").c_str(), Utf8);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(WriteText(stream, test.saveFlags, &capture.record), 0u);
        EXPECT_EQ(stream->lines, test.lines);
        CloseOutputStream(stream);
    }
}

// The ANSI writer writes only what changes: from plain the parts not plain,
// between colours the part that differs (39 or 49 where it returns to the
// terminal's own), back to plain a reset, and every line ends plain.
TEST_F(RowTest, AnsiSequencesCarryOnlyWhatChanges)
{
    const struct {
        const char* name;
        uint16_t defaultAttribute;
        const char* keys;
        const char* expected;
    } cases[] = {
        {"each part in turn", 0x07, ".ybBr.",
         "a\x1B[93;44mb\x1B[39mc\x1B[91md\x1B[49me\x1B[0mf\n"},
        {"a colour to the end of the row", 0x07, "..rrrr", "ab\x1B[91mcdef\x1B[0m\n"},
        {"plain is the console's default", 0x1F, "ww..ww", "ab\x1B[37;40mcd\x1B[0mef\n"},
        {"dark and bright", 0x07, "..kKgW", "ab\x1B[30mc\x1B[90;100md\x1B[39;47me\x1B[97;107mf\x1B[0m\n"},
    };
    const std::map<char, uint16_t> legend{{'.', 0x07}, {'y', 0x1E}, {'b', 0x17}, {'r', 0x0C}, {'B', 0x1C},
                                          {'w', 0x1F}, {'k', 0x00}, {'K', 0x88}, {'g', 0x77}, {'W', 0xFF}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CaptureSpec spec{6, {L"abcdef"}, {test.keys}, legend, test.defaultAttribute};
        Capture capture(spec);
        WriterRun run = RunWriter(WriteAnsi, 0, capture.record, Utf8, folder_.File(L"out"));
        ASSERT_EQ(run.status, 0u);
        EXPECT_EQ(run.bytes, test.expected);
    }
}

}  // namespace

namespace {

// A row number goes to the stream whole (all three writers number rows with
// WriteRowNumber): with fewer places left in the buffer than the number needs,
// the buffered text is written first and the number starts the next block.
TEST_F(RowTest, RowNumberNeverStraddlesTwoWrites)
{
    const std::wstring number = L"1234:  ";
    for (uint32_t left = 1; left <= 10; ++left) {
        SCOPED_TRACE(::testing::Message() << left << " places left");
        OutputStream* stream = OpenOutputStream(folder_.File(L"out").c_str(), Utf8);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(WriteOutputStream(stream, std::wstring(kStreamCapacity - 1 - left, L'p').c_str()), 0u);
        ASSERT_EQ(WriteRowNumber(stream, 1234), 0u);
        const std::wstring buffered = stream->buffer;
        if (left >= number.size()) {   // the number fits before the terminator
            EXPECT_EQ(stream->writes, 0u);
            EXPECT_EQ(buffered.substr(buffered.size() - number.size()), number);
        } else {
            EXPECT_EQ(stream->writes, 1u);
            EXPECT_EQ(buffered, number);
        }
        CloseOutputStream(stream);
    }
}

}  // namespace

// Row handling that the small goldens cannot show: surrogate pairs at the
// buffer's edge, five-digit row numbers, and the line ends the stream counts.
#include <gtest/gtest.h>

#include <string>

#include "WriterSupport.h"
#include "output/Colour.h"
#include "output/HtmlWriter.h"
#include "output/RtfWriter.h"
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
    } writers[] = {{"text", WriteText}, {"html", WriteHtml}};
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
    } cases[] = {
        {"text", WriteText, "\n9999:  x\n", "\n12345:  x\n"},
        {"html", WriteHtml, "\n9999:  x\n", "\n12345:  x\n"},
        {"rtf", WriteRtf, "\n9999:  x\\line\n", "\n12345:  x\\line\n"},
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
        EXPECT_NE(run.bytes.find("   1:  x"), Bytes::npos);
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

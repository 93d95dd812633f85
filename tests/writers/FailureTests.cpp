// A stream whose writes fail: every writer must return the first failure's
// code at once and try nothing more. A writer that went on would make the
// stream attempt further writes, which errorCount shows.
#include <gtest/gtest.h>

#include <string>

#include "WriterSupport.h"
#include "output/AnsiWriter.h"
#include "output/Colour.h"
#include "output/HtmlWriter.h"
#include "output/RtfWriter.h"
#include "output/SvgWriter.h"
#include "output/TextWriter.h"

namespace {

struct NamedWriter {
    const char* name;
    Writer writer;
};
const NamedWriter kWriters[] = {{"text", WriteText}, {"html", WriteHtml}, {"rtf", WriteRtf}, {"svg", WriteSvg},
                                {"ansi", WriteAnsi}};

// Rows of coloured, escaped and plain cells, large enough that the buffer
// fills in the middle of the rows.
CaptureSpec LargeSpec()
{
    CaptureSpec spec{120, {}, {}, {{'.', 0x07}, {'b', 0x1F}, {'r', 0x4C}}};
    for (int row = 0; row < 300; ++row) {
        spec.rows.push_back(L"plain <&> {x} \x00E9\x20AC " + std::wstring(80, L'x') + L" end");
        spec.attributeRows.push_back(row % 2 == 0 ? "....bbbb....rrrr" : "rrrr........bbbb");
    }
    return spec;
}

const CaptureSpec kSmall{8, {L"ab", L"c"}, {"..", "b"}, {{'.', 0x07}, {'b', 0x1F}}};
const CaptureSpec kLarge = LargeSpec();

// A stream on a file, then switched to a read-only handle of the same file,
// so that every write fails with ERROR_ACCESS_DENIED.
class ReadOnlyStream {
public:
    explicit ReadOnlyStream(const std::wstring& path) : stream_(OpenOutputStream(path.c_str(), Utf8))
    {
        if (stream_ == nullptr)
            return;
        CloseHandle(stream_->handle);
        stream_->handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~ReadOnlyStream() { CloseOutputStream(stream_); }
    ReadOnlyStream(const ReadOnlyStream&) = delete;
    ReadOnlyStream& operator=(const ReadOnlyStream&) = delete;
    OutputStream* get() const { return stream_; }

private:
    OutputStream* stream_;
};

struct FailureCase {
    const char* name;
    const CaptureSpec* spec;
    uint32_t saveFlags;
    uint32_t prefill;        // characters already buffered before the writer starts
    int32_t expectedErrors;  // failed write attempts, the byte order mark's included
};

const FailureCase kCases[] = {
    {"fails at the final flush", &kSmall, HeaderLine | LineNumbers, 0, 1},
    {"fails in the middle of the rows", &kLarge, LineNumbers, 0, 1},
    {"fails on the first write", &kSmall, NoBom | HeaderLine, kStreamCapacity - 4, 1},
    // The mark's own failed flush is tolerated; the next write's failure is returned.
    {"byte order mark cannot be placed", &kSmall, HeaderLine, kStreamCapacity - 1, 2},
};

class WriterFailureTest : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(WriterFailureTest, StopsAtTheFirstFailedWrite)
{
    for (const NamedWriter& named : kWriters) {
        for (const FailureCase& test : kCases) {
            // The RTF writer never writes a byte order mark, the SVG and ANSI
            // writers none in UTF-8.
            const bool writesMark = named.writer == WriteText || named.writer == WriteHtml;
            if (!writesMark && test.expectedErrors == 2)
                continue;
            SCOPED_TRACE(std::string(named.name) + ": " + test.name);
            Capture capture(*test.spec);
            ReadOnlyStream stream(folder_.File(L"out"));
            ASSERT_NE(stream.get(), nullptr);
            if (test.prefill != 0) {
                ASSERT_EQ(WriteOutputStream(stream.get(), std::wstring(test.prefill, L'p').c_str()), 0u);
            }

            EXPECT_EQ(named.writer(stream.get(), test.saveFlags, &capture.record),
                      static_cast<StreamStatus>(ERROR_ACCESS_DENIED));
            EXPECT_EQ(stream.get()->errorCount, test.expectedErrors);
            EXPECT_EQ(stream.get()->writes, 0u);
        }
    }
}

// A full disk gives its own code, which reaches the caller unchanged.
TEST_F(WriterFailureTest, FullDiskCodeIsReturnedUnchanged)
{
    for (const NamedWriter& named : kWriters) {
        SCOPED_TRACE(named.name);
        Capture capture(kLarge);
        OutputStream* stream = OpenOutputStream(L"Z:\\dev\\full", Utf8);
        if (stream == nullptr)
            GTEST_SKIP() << "no /dev/full here";
        const StreamStatus status = named.writer(stream, 0, &capture.record);
        EXPECT_NE(status, 0u);
        EXPECT_EQ(status, stream->lastError);
        EXPECT_EQ(stream->errorCount, 1);
        CloseOutputStream(stream);
    }
}

TEST_F(WriterFailureTest, MissingStreamOrCapture)
{
    Capture capture(kSmall);
    OutputStream* stream = OpenOutputStream(folder_.File(L"out").c_str(), Utf8);
    ASSERT_NE(stream, nullptr);
    for (const NamedWriter& named : kWriters) {
        SCOPED_TRACE(named.name);
        EXPECT_EQ(named.writer(nullptr, 0, &capture.record), kStreamMissing);
        EXPECT_EQ(named.writer(nullptr, NoBom, &capture.record), kStreamMissing);
        EXPECT_EQ(named.writer(stream, 0, nullptr), kStreamMissing);
    }
    EXPECT_EQ(stream->length, 0u);
    CloseOutputStream(stream);
}

}  // namespace

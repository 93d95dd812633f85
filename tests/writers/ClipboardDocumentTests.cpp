// The "HTML Format" document around the fragment: byte offsets that point
// where they must when the text goes beyond ASCII, the fragment between them
// exactly as the fragment writer writes it, and no stream but a UTF-8 memory
// stream accepted (the header is filled in at the end).
#include <gtest/gtest.h>

#include <string>

#include "WriterSupport.h"
#include "output/Colour.h"
#include "output/HtmlFragmentWriter.h"

namespace {

// Characters of one to four UTF-8 bytes (a, é, €, the emoji) make byte offsets differ from
// character counts, `<b>` and `&` need escaping, and the last row is empty.
const CaptureSpec kMixed{
    12,
    {L"a\x00E9\x20AC <b>", L"\U0001F600\x4E2D & x", L""},
    {"..gggg", "rr.gg"},
    {{'.', 0x07}, {'g', 0x0A}, {'r', 0x4F}},
};

uint64_t Field(const std::string& payload, const std::string& name)
{
    const size_t at = payload.find("\r\n" + name + ":");
    // Skips "\r\n", the name and the colon (3 + name length) and parses the ten digits after them;
    // a missing field gives all ones, a value no real offset can have.
    return at == std::string::npos ? ~uint64_t{0} : std::stoull(payload.substr(at + 3 + name.size(), 10));
}

TEST(HtmlClipboardDocument, OffsetsCountBytesAndFrameTheFragment)
{
    Capture capture(kMixed);
    capture.record.palette = DefaultPalette;
    TempFolder folder;
    // The fragment is first written to a file from the same record to get the reference bytes the
    // clipboard document must contain.
    const WriterRun fragment = RunWriter(WriteHtmlFragment, LineNumbers, capture.record, Utf8, folder.File(L"f"));
    ASSERT_EQ(fragment.status, 0u);

    OutputStream* stream = OpenMemoryStream(Utf8);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(WriteHtmlClipboard(stream, LineNumbers, &capture.record), 0u);
    HGLOBAL memory = nullptr;
    ASSERT_EQ(TakeOutputMemory(stream, &memory), 0u);
    CloseOutputStream(stream);
    // The payload spans the whole block, including the closing NUL that the last check expects.
    const std::string payload(static_cast<const char*>(GlobalLock(memory)), GlobalSize(memory));
    GlobalUnlock(memory);
    GlobalFree(memory);

    // 105 is the header's own length when each of the four offsets has ten digits: 13 bytes for
    // the version line, 22 for StartHTML, 20 for EndHTML, 26 for StartFragment and 24 for
    // EndFragment.
    const std::string header = "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:";
    EXPECT_EQ(payload.substr(0, header.size()), header);
    const uint64_t startFragment = Field(payload, "StartFragment");
    const uint64_t endFragment = Field(payload, "EndFragment");
    ASSERT_LE(endFragment, payload.size());
    EXPECT_EQ(payload.substr(105, startFragment - 105), "<html><body><!--StartFragment-->");
    EXPECT_TRUE(payload.substr(startFragment, endFragment - startFragment) == fragment.bytes)
        << "the fragment between the offsets is not the fragment writer's";
    EXPECT_EQ(payload.substr(endFragment), std::string("<!--EndFragment--></body></html>") + '\0');
    // EndHTML stops before the final NUL, one short of the payload size.
    EXPECT_EQ(Field(payload, "EndHTML"), payload.size() - 1);
}

TEST(HtmlClipboardDocument, NeedsAUtf8MemoryStream)
{
    Capture capture(kMixed);
    TempFolder folder;
    // A UTF-8 file stream gets the same status as a UTF-16 memory stream; only a missing stream
    // gets kStreamMissing.
    EXPECT_EQ(RunWriter(WriteHtmlClipboard, 0, capture.record, Utf8, folder.File(L"file")).status,
              DWORD{ERROR_INVALID_FUNCTION});
    OutputStream* wide = OpenMemoryStream(Utf16);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(WriteHtmlClipboard(wide, 0, &capture.record), DWORD{ERROR_INVALID_FUNCTION});
    // The refusal comes before any output, so the wide stream stays empty.
    EXPECT_EQ(wide->bytes, 0u);
    CloseOutputStream(wide);
    EXPECT_EQ(WriteHtmlClipboard(nullptr, 0, &capture.record), kStreamMissing);
}

}  // namespace

// Random work for the output stream: texts of every length, long ones cut
// into blocks, single characters, flushes in between, surrogate pairs
// everywhere. Whatever the order, the file must hold exactly the text in the
// stream's encoding, converted as one piece (so no block boundary may cut a
// pair), and the counters must agree with the file.
#include <string>

#include "FuzzSupport.h"
#include "output/OutputStream.h"

namespace {

constexpr int kStreams = 150;

// The text as the encoding writes it, converted in one piece.
std::string Encoded(const std::wstring& text, OutputEncoding encoding)
{
    if (encoding == Utf16)
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    const UINT codePage = encoding == Utf8 ? CP_UTF8 : CP_ACP;
    if (text.empty())
        return {};
    int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

std::string ReadFileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    std::string bytes;
    char block[65536];
    DWORD read = 0;
    while (ReadFile(file, block, sizeof block, &read, nullptr) && read > 0)
        bytes.append(block, read);
    CloseHandle(file);
    return bytes;
}

// One character for the stream: a pair, a line end, or one unit (no NUL,
// which the stream's callers never give it). No pairs for the ANSI stream:
// a code page converts each half by itself.
std::wstring RandomCharacter(Random& random, OutputEncoding encoding)
{
    if (encoding == Ascii) {
        const uint32_t roll = random.Below(10);
        const wchar_t unit = roll == 0 ? L"\r\n"[random.Below(2)]
                           : roll == 1 ? static_cast<wchar_t>(random.Between(0x80, 0xD7FF))
                                       : static_cast<wchar_t>(random.Between(0x20, 0x7E));
        return std::wstring(1, unit);
    }
    switch (random.Below(8)) {
    case 0: return L"\U0001F600";
    case 1: return random.Chance(50) ? L"\r\n" : std::wstring(1, L"\r\n"[random.Below(2)]);
    case 2: return std::wstring(1, static_cast<wchar_t>(random.Between(0x80, 0xD7FF)));
    default: return std::wstring(1, static_cast<wchar_t>(random.Between(0x20, 0x7E)));
    }
}

std::wstring RandomText(Random& random, OutputEncoding encoding)
{
    // Mostly short, sometimes around the buffer's size and its cut point.
    const uint32_t lengths[] = {random.Below(40), random.Below(40), random.Between(14300, 14400),
                                random.Between(16370, 16400), random.Below(50000)};
    const uint32_t length = lengths[random.Below(5)];
    std::wstring text;
    while (text.size() < length)
        text += RandomCharacter(random, encoding);
    return text;
}

const OutputEncoding kEncodings[] = {Utf8, Utf16, Ascii};

class StreamFuzz : public FuzzFolderTest {};

TEST_F(StreamFuzz, FilesHoldExactlyWhatWasWritten)
{
    SCOPED_TRACE(SeedTrace());
    Random random("StreamFuzz");
    const std::wstring path = folder_ + L"\\stream.out";
    for (int n = 0; n < kStreams; ++n) {
        SCOPED_TRACE("stream " + std::to_string(n));
        const OutputEncoding encoding = random.Pick(kEncodings);
        OutputStream* stream = OpenOutputStream(path.c_str(), encoding);
        ASSERT_NE(stream, nullptr);
        std::wstring written;
        for (uint32_t operations = random.Between(1, 40); operations > 0; --operations) {
            switch (random.Below(4)) {
            case 0: {
                const std::wstring text = RandomText(random, encoding);
                ASSERT_EQ(WriteOutputStream(stream, text.c_str()), 0u);
                written += text;
                break;
            }
            case 1: {
                // One character at a time, flushing before a pair that would
                // not fit whole, as the writers do.
                for (uint32_t count = random.Below(300); count > 0; --count) {
                    const std::wstring character = RandomCharacter(random, encoding);
                    if (character.size() == 2 && NeedsFlushBeforePair(stream)) {
                        ASSERT_EQ(FlushOutputStream(stream), 0u);
                    }
                    for (wchar_t unit : character)
                        ASSERT_EQ(PutOutputChar(stream, unit), 0u);
                    written += character;
                }
                break;
            }
            case 2:
                ASSERT_EQ(FlushOutputStream(stream), 0u);
                break;
            default:
                ASSERT_EQ(PutOutputChar(stream, L'x'), 0u);
                written += L'x';
                break;
            }
            ASSERT_LT(stream->length, stream->capacity);
            ASSERT_EQ(stream->buffer[stream->length], L'\0');
        }
        ASSERT_EQ(FlushOutputStream(stream), 0u);
        const uint64_t bytes = stream->bytes;
        const uint64_t characters = stream->characters;
        const uint32_t writes = stream->writes;
        ASSERT_EQ(CloseOutputStream(stream), 0u);

        const std::string expected = Encoded(written, encoding);
        const std::string actual = ReadFileBytes(path);
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_TRUE(actual == expected) << "the file differs from the text written";
        EXPECT_EQ(bytes, expected.size());
        EXPECT_EQ(characters, CountCharacters(written.c_str(), false)) << writes << " writes";
    }
}

}  // namespace

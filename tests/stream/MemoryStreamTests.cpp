// The stream's memory destination: the same bytes and counters as a file in
// every encoding, a block that grows and is handed over cut to size, a block
// that cannot grow failing the flush without losing text, and bytes written
// over in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImportPatch.h"
#include "output/OutputStream.h"

namespace {

// A text that crosses many flushes and growths: ASCII, two- and three-byte
// characters, surrogate pairs and line ends.
std::wstring LongText()
{
    std::wstring text;
    for (int row = 0; row < 12000; ++row)
        text += L"row " + std::to_wstring(row) + L" h\u00E9llo \u4E2D\u6587 \U0001F600 <&> \r\n";
    return text;
}

std::string FileBytes(const std::wstring& path)
{
    std::string data;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char chunk[65536];
    DWORD got = 0;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0)
        data.append(chunk, got);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return data;
}

// The bytes of a taken block, all of its size.
std::string BlockBytes(HGLOBAL memory)
{
    const char* data = static_cast<const char*>(GlobalLock(memory));
    std::string bytes(data != nullptr ? data : "", data != nullptr ? GlobalSize(memory) : 0);
    GlobalUnlock(memory);
    return bytes;
}

struct Counters {
    uint64_t lines, characters, bytes;
    uint32_t writes, errors;
    bool operator==(const Counters&) const = default;
};

Counters CountersOf(const OutputStream* stream)
{
    return {stream->lines, stream->characters, stream->bytes, stream->writes, uint32_t(stream->errorCount)};
}

// Writes the text in pieces of every length from 1 to 40 units, and single
// characters between them, as the writers do.
StreamStatus WritePieces(OutputStream* stream, const std::wstring& text)
{
    size_t at = 0;
    for (size_t length = 1; at < text.size(); length = length % 40 + 1) {
        const std::wstring piece = text.substr(at, length);
        if (StreamStatus status = WriteOutputStream(stream, piece.c_str()))
            return status;
        at += piece.size();
        if (at < text.size()) {
            if (StreamStatus status = PutOutputChar(stream, text[at++]))
                return status;
        }
    }
    return FlushOutputStream(stream);
}

struct EncodingCase {
    const char* name;
    OutputEncoding encoding;
};

const EncodingCase kEncodings[] = {{"Utf8", Utf8}, {"Utf16", Utf16}, {"Ascii", Ascii}};

class MemoryLikeFile : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(MemoryLikeFile, SameBytesAndCountersAsAFile)
{
    const OutputEncoding encoding = GetParam().encoding;
    const std::wstring text = LongText();
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"vantorle-memory-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(int(GetParam().encoding)) + L".out";

    OutputStream* file = OpenOutputStream(path.c_str(), encoding);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(WritePieces(file, text), 0u);
    const Counters fileCounters = CountersOf(file);
    ASSERT_EQ(CloseOutputStream(file), 0u);
    const std::string expected = FileBytes(path);
    DeleteFileW(path.c_str());

    OutputStream* memory = OpenMemoryStream(encoding);
    ASSERT_NE(memory, nullptr);
    ASSERT_EQ(WritePieces(memory, text), 0u);
    EXPECT_EQ(CountersOf(memory), fileCounters);
    ASSERT_GT(expected.size(), 4u * 0x10000) << "the text must outgrow the first block a few times";
    HGLOBAL block = nullptr;
    ASSERT_EQ(TakeOutputMemory(memory, &block), 0u);
    ASSERT_EQ(CloseOutputStream(memory), 0u);

    // The block is the caller's now, cut to the bytes written.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), expected.size());
    EXPECT_TRUE(BlockBytes(block) == expected) << "the block's bytes differ from the file's";
    EXPECT_EQ(GlobalFree(block), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stream, MemoryLikeFile, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<EncodingCase>& entry) { return entry.param.name; });

// ---------------------------------------------------------------------------
// A block that cannot grow

bool growthFails = false;
decltype(&GlobalReAlloc) originalReAlloc = nullptr;

HGLOBAL WINAPI FaultyGlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags)
{
    if (growthFails) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return originalReAlloc(memory, bytes, flags);
}

TEST(MemoryStream, BlockThatCannotGrowFailsTheFlushAndKeepsTheText)
{
    ImportPatch patch("kernel32.dll", "GlobalReAlloc", reinterpret_cast<const void*>(&FaultyGlobalReAlloc));
    ASSERT_TRUE(patch.applied());
    originalReAlloc = patch.original<decltype(&GlobalReAlloc)>();

    OutputStream* stream = OpenMemoryStream(Utf8);
    ASSERT_NE(stream, nullptr);
    const std::wstring block(0x3000, L'x');
    // The first block takes 64 KiB: five flushes of 12,288 bytes fit in it.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(WriteOutputStream(stream, block.c_str()), 0u) << i;
    ASSERT_EQ(FlushOutputStream(stream), 0u);
    ASSERT_EQ(WriteOutputStream(stream, block.c_str()), 0u);

    growthFails = true;
    EXPECT_EQ(FlushOutputStream(stream), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(stream->errorCount, 1);
    EXPECT_EQ(stream->lastError, DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(stream->length, 0x3000u) << "the text stays buffered";
    EXPECT_EQ(stream->bytes, 5u * 0x3000);

    growthFails = false;
    HGLOBAL memory = nullptr;
    ASSERT_EQ(TakeOutputMemory(stream, &memory), 0u);
    CloseOutputStream(stream);
    EXPECT_EQ(BlockBytes(memory), std::string(6 * 0x3000, 'x'));
    GlobalFree(memory);
}

// ---------------------------------------------------------------------------
// Bytes written over in place, and what is no memory stream's

TEST(MemoryStream, OverwritesOnlyBytesAlreadyWritten)
{
    OutputStream* stream = OpenMemoryStream(Utf8);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(WriteOutputStream(stream, L"Start:0000\r\nbody \u00E9"), 0u);
    EXPECT_EQ(OverwriteOutputBytes(stream, 6, "0042", 4), DWORD{ERROR_INVALID_PARAMETER})
        << "nothing has been flushed yet";
    ASSERT_EQ(FlushOutputStream(stream), 0u);
    EXPECT_EQ(OverwriteOutputBytes(stream, 6, "0042", 4), 0u);
    EXPECT_EQ(OverwriteOutputBytes(stream, 18, "xy", 2), DWORD{ERROR_INVALID_PARAMETER}) << "past the end";
    EXPECT_EQ(OverwriteOutputBytes(stream, 18, "!", 1), 0u) << "the last byte";
    HGLOBAL memory = nullptr;
    ASSERT_EQ(TakeOutputMemory(stream, &memory), 0u);
    EXPECT_EQ(OverwriteOutputBytes(stream, 0, "x", 1), kStreamMissing) << "the block is no longer the stream's";
    CloseOutputStream(stream);
    EXPECT_EQ(BlockBytes(memory), "Start:0042\r\nbody \xC3!");
    GlobalFree(memory);

    HGLOBAL none = nullptr;
    EXPECT_EQ(TakeOutputMemory(nullptr, &none), kStreamMissing);
    EXPECT_EQ(OverwriteOutputBytes(nullptr, 0, "x", 1), kStreamMissing);
}

}  // namespace

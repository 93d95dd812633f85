// The output stream: counters, block boundaries, bytes on disk per encoding,
// opening rules, standard output, and writes that fail without losing text.
#include "output/OutputStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Helpers

std::string ReadAll(const std::wstring& path)
{
    std::string data;
    // Read access shares writing too, so a file can be read back while a stream still holds it
    // open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened reads back as "<missing>" rather than an empty string, so a
    // file that was never created cannot pass for one that was created empty.
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char chunk[65536];
    DWORD got = 0;
    // Reads in 64 KiB chunks until ReadFile fails or reports zero bytes, which marks the end of
    // the file.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0)
        data.append(chunk, got);
    CloseHandle(file);
    return data;
}

// Replaces the file with exactly these bytes, to give a test an existing file to work on.
void WriteAll(const std::wstring& path, const std::string& data)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
}

HANDLE OpenReadOnly(const std::wstring& path)
{
    // OPEN_ALWAYS creates the file when it is missing, and GENERIC_READ alone means any WriteFile
    // on this handle fails; the failing-write tests depend on that.
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, 0, nullptr);
}

// Names a parameterised test after its case.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param)
{
    // The name becomes the test's suffix, so each case's name must be unique within its table and
    // a valid test name.
    return param.param.name;
}

std::wstring Repeat(wchar_t unit, size_t count) { return std::wstring(count, unit); }

// A unique folder per test, removed with everything in it.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id and the tick count alone can repeat for two tests started in the same
        // tick; the static counter keeps each folder name different within one run.
        static unsigned counter = 0;
        folder_ = std::wstring(temp) + L"vantorle-stream-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter);
        // Creation fails if the folder is already there, so no test can start with files left over
        // from another run.
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    }

    void TearDown() override
    {
        // Only plain files are deleted, since the tests create no subfolders; RemoveDirectoryW
        // then succeeds only once the folder is empty.
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                // Skips the "." and ".." entries, and any name that starts with a dot.
                if (entry.cFileName[0] != L'.')
                    DeleteFileW((folder_ + L"\\" + entry.cFileName).c_str());
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryW(folder_.c_str());
    }

    std::wstring Path(const wchar_t* name) const { return folder_ + L"\\" + name; }

    std::wstring folder_;
};

// ---------------------------------------------------------------------------
// Counters: a table of operation sequences and what they must count

// One step: put a character, write a string, or flush.
struct Step {
    // The test body turns each Kind into PutOutputChar, WriteOutputStream or FlushOutputStream, in
    // the order the steps are listed.
    enum Kind { Put, Write, Flush } kind;
    // Flush steps carry nullptr, and a Put of L"\0" still has a valid text[0], the NUL itself.
    const wchar_t* text;   // Put uses text[0]
};
constexpr Step PutStep(const wchar_t* character) { return {Step::Put, character}; }
constexpr Step WriteStep(const wchar_t* text) { return {Step::Write, text}; }
constexpr Step FlushStep() { return {Step::Flush, nullptr}; }

struct CounterCase {
    const char* name;
    OutputEncoding encoding;
    std::vector<Step> steps;
    uint64_t lines;
    uint64_t characters;
    uint64_t bytes;
    uint32_t writes;
    std::string file;
};

// Each case's counters are read after its last step but before the close, and file is what is on
// disk after the close. Lines, characters and bytes grow only as blocks are flushed, so
// "CloseFlushesWhatIsLeft" counts zero although its text reaches the file.
const CounterCase kCounterCases[] = {
    {"BomTwoLettersCrLfLetterCrLf", Utf8,
     {PutStep(L"\xFEFF"), WriteStep(L"ab\r\n"), PutStep(L"c"), WriteStep(L"\r\n"), FlushStep()},
     2, 7, 10, 1, "\xEF\xBB\xBF" "ab\r\nc\r\n"},
    {"CrLfIsOneLineEnd", Utf8, {WriteStep(L"a\r\nb"), FlushStep()}, 1, 4, 4, 1, "a\r\nb"},
    {"CrAloneIsOne", Utf8, {WriteStep(L"a\rb"), FlushStep()}, 1, 3, 3, 1, "a\rb"},
    {"LfAloneIsOne", Utf8, {WriteStep(L"a\nb"), FlushStep()}, 1, 3, 3, 1, "a\nb"},
    {"LfThenCrIsTwo", Utf8, {WriteStep(L"\n\r"), FlushStep()}, 2, 2, 2, 1, "\n\r"},
    {"CrCrLfIsTwo", Utf8, {WriteStep(L"\r\r\n"), FlushStep()}, 2, 3, 3, 1, "\r\r\n"},
    {"NextLineIsNoLineEnd", Utf8, {WriteStep(L"a\x0085" L"b"), FlushStep()}, 0, 3, 4, 1, "a\xC2\x85" "b"},
    {"CrEndingOneBlockAndLfStartingTheNextAreTwo", Utf8,
     {WriteStep(L"a\r"), FlushStep(), WriteStep(L"\nb"), FlushStep()}, 2, 4, 4, 2, "a\r\nb"},
    {"SurrogatePairIsOneCharacter", Utf8, {WriteStep(L"\xD83D\xDE00"), FlushStep()}, 0, 1, 4, 1,
     "\xF0\x9F\x98\x80"},
    {"UnpairedSurrogatesAreOneEach", Utf16, {WriteStep(L"\xDE00\xD83D" L"a"), FlushStep()}, 0, 3, 6, 1,
     std::string("\x00\xDE\x3D\xD8" "a\x00", 6)},
    {"LoneSurrogateStillGoesOutInUtf8", Utf8, {WriteStep(L"\xD800" L"a"), FlushStep()}, 0, 2, 4, 1,
     "\xEF\xBF\xBD" "a"},
    {"BomInUtf16IsTwoBytesAndNoCharacter", Utf16, {PutStep(L"\xFEFF"), PutStep(L"x"), FlushStep()}, 0, 1, 4, 1,
     std::string("\xFF\xFE" "x\x00", 4)},
    {"BomStartingALaterBlockIsACharacter", Utf8,
     {PutStep(L"\xFEFF"), PutStep(L"a"), FlushStep(), PutStep(L"\xFEFF"), PutStep(L"b"), FlushStep()}, 0, 3, 8, 2,
     "\xEF\xBB\xBF" "a\xEF\xBB\xBF" "b"},
    {"BomNotAtTheStartIsACharacter", Utf8, {WriteStep(L"a\xFEFF"), FlushStep()}, 0, 2, 4, 1, "a\xEF\xBB\xBF"},
    {"FlushOfAnEmptyStreamWritesNothing", Utf8, {FlushStep(), FlushStep()}, 0, 0, 0, 0, ""},
    {"EmptyWriteChangesNothing", Utf16, {WriteStep(L""), FlushStep()}, 0, 0, 0, 0, ""},
    {"CloseFlushesWhatIsLeft", Utf8, {WriteStep(L"left\n")}, 0, 0, 0, 0, "left\n"},
    {"NulPutByHandStillReachesTheFile", Utf8, {PutStep(L"a"), PutStep(L"\0"), PutStep(L"b"), FlushStep()}, 0, 3, 3,
     1, std::string("a\0b", 3)},
};

// Mixes the folder fixture with the parameter, so every case writes its own out.txt in its own
// folder.
class CounterTest : public StreamTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(CounterTest, CountsAndBytesOnDisk)
{
    const CounterCase& c = GetParam();
    std::wstring path = Path(L"out.txt");
    OutputStream* stream = OpenOutputStream(path.c_str(), c.encoding);
    ASSERT_NE(stream, nullptr);
    for (const Step& step : c.steps) {
        // Put passes only the first unit of its text, so a Put step can never hand over a
        // surrogate pair.
        StreamStatus status = step.kind == Step::Put     ? PutOutputChar(stream, step.text[0])
                              : step.kind == Step::Write ? WriteOutputStream(stream, step.text)
                                                         : FlushOutputStream(stream);
        // Every step must succeed; a failed step would make the counters that follow meaningless.
        ASSERT_EQ(status, 0u);
    }
    // Trace for the first case: the BOM at the start of the first block adds 3 bytes and no
    // character, and "ab\r\n", "c", "\r\n" add 7 characters and 2 line ends, so 7 characters, 10
    // bytes, and 1 write for the single flush.
    EXPECT_EQ(stream->lines, c.lines);
    EXPECT_EQ(stream->characters, c.characters);
    EXPECT_EQ(stream->bytes, c.bytes);
    EXPECT_EQ(stream->writes, c.writes);
    EXPECT_EQ(stream->errorCount, 0);
    // The close must also succeed, and it flushes anything still buffered before the file is read
    // back.
    EXPECT_EQ(CloseOutputStream(stream), 0u);
    EXPECT_EQ(ReadAll(path), c.file);
}

INSTANTIATE_TEST_SUITE_P(Stream, CounterTest, ::testing::ValuesIn(kCounterCases),
                         CaseName<CounterCase>);

// ---------------------------------------------------------------------------
// Encodings: the same text in each encoding, as it lands on disk

struct EncodingCase {
    const char* name;
    OutputEncoding encoding;
    const wchar_t* text;
    std::string file;
};

// UTF-16 is written little-endian with no BOM of its own: "A" is the bytes 41 00, and the pair
// D83D DE00 is the bytes 3D D8 00 DE.
const EncodingCase kEncodingCases[] = {
    {"Utf8", Utf8, L"A\x00E9\x20AC\xD83D\xDE00\r\n", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"},
    {"Utf16", Utf16, L"A\x00E9\x20AC\xD83D\xDE00\r\n",
     std::string("A\x00\xE9\x00\xAC\x20\x3D\xD8\x00\xDE\r\x00\n\x00", 14)},
    // Wine's default ANSI code page is 1252; what it cannot hold becomes "?".
    {"AsciiWindows1252", Ascii, L"A\x00E9\x20AC\x4E00\r\n", "A\xE9\x80?\r\n"},
};

class EncodingTest : public StreamTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, BytesOnDisk)
{
    const EncodingCase& c = GetParam();
    // The expected Ascii bytes only hold for code page 1252, so any other ANSI code page skips
    // that case instead of failing it.
    if (c.encoding == Ascii && GetACP() != 1252)
        GTEST_SKIP() << "the ANSI code page is " << GetACP();
    std::wstring path = Path(L"enc.txt");
    OutputStream* stream = OpenOutputStream(path.c_str(), c.encoding);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(WriteOutputStream(stream, c.text), 0u);
    ASSERT_EQ(FlushOutputStream(stream), 0u);
    // bytes counts the encoded bytes of the flushed block, which here is the whole text, so it
    // must equal the size of the file.
    EXPECT_EQ(stream->bytes, c.file.size());
    EXPECT_EQ(CloseOutputStream(stream), 0u);
    EXPECT_EQ(ReadAll(path), c.file);
}

INSTANTIATE_TEST_SUITE_P(Stream, EncodingTest, ::testing::ValuesIn(kEncodingCases),
                         CaseName<EncodingCase>);

TEST_F(StreamTest, EncodingFixesBufferSizesAndCodePage)
{
    struct {
        OutputEncoding encoding;
        uint32_t multiByteSize;
        uint32_t codePage;
    } const cases[] = {{Utf8, 0xC000, 65001}, {Utf16, 0, 0}, {Ascii, 0x8000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        OutputStream* stream = OpenOutputStream(Path(L"sizes.txt").c_str(), c.encoding);
        ASSERT_NE(stream, nullptr);
        // Every encoding gets a buffer of 0x4000 UTF-16 units, opened empty and NUL-terminated.
        EXPECT_EQ(stream->capacity, 0x4000u);
        EXPECT_EQ(stream->length, 0u);
        EXPECT_EQ(stream->buffer[0], L'\0');
        // The conversion buffer is sized for a full buffer's worst case: 3 bytes per unit for
        // UTF-8, 0xC000 = 3 × 0x4000, and 2 bytes per unit for the ANSI code page, 0x8000. UTF-16
        // goes out as stored and needs none.
        EXPECT_EQ(stream->multiByteSize, c.multiByteSize);
        // The conversion buffer must exist exactly when a size is set, so UTF-16 streams have no
        // conversion buffer.
        EXPECT_EQ(stream->multiByteBuffer != nullptr, c.multiByteSize != 0);
        EXPECT_EQ(stream->codePage, c.codePage);
        EXPECT_EQ(stream->encoding, c.encoding);
        EXPECT_EQ(stream->isStandardOutput, 0);
        CloseOutputStream(stream);
    }
}

// A full buffer of the widest UTF-8 characters still fits the conversion buffer.
TEST_F(StreamTest, FullBufferOfThreeByteCharactersConverts)
{
    std::wstring path = Path(L"wide.txt");
    OutputStream* stream = OpenOutputStream(path.c_str(), Utf8);
    ASSERT_NE(stream, nullptr);
    // 16383 is the most a single buffer holds before a write must flush, and U+20AC takes 3 bytes
    // in UTF-8: 16383 × 3 = 49149 bytes, which fits in the 0xC000 = 49152-byte buffer.
    ASSERT_EQ(WriteOutputStream(stream, Repeat(0x20AC, 16383).c_str()), 0u);
    ASSERT_EQ(FlushOutputStream(stream), 0u);
    EXPECT_EQ(stream->bytes, 16383u * 3);
    EXPECT_EQ(stream->characters, 16383u);
    EXPECT_EQ(CloseOutputStream(stream), 0u);
    EXPECT_EQ(ReadAll(path).size(), 16383u * 3);
}

// ---------------------------------------------------------------------------
// Block boundaries

struct BlockCase {
    const char* name;
    uint32_t buffered;      // units already buffered ("x")
    std::wstring text;      // then appended in one call
    uint32_t writes;        // writes after the append
    uint64_t bytesOnDisk;   // Utf8 of ASCII, so bytes = units
    uint32_t length;        // units still buffered
};

// Puts a surrogate pair across unit 14336, where a block of a full buffer is cut, so the cut would
// land between its halves.
std::wstring PairAtCut()
{
    std::wstring text = Repeat(L'y', 16384);
    text[14335] = 0xD83D;
    text[14336] = 0xDE00;
    return text;
}

// Each case's numbers, traced with a capacity of 16384 units and a cut of 14336 units: 16384 fresh
// units write 14336 and keep 2048; 16000 buffered plus 384 would reach capacity, so the 16000 go
// out first; 3 × 16384 units write the cut three times and keep 6144; 10 buffered plus 20000 write
// the 10, then one cut of 14336, and keep 5664.
const BlockCase kBlockCases[] = {
    {"FillingToOneBelowCapacityWritesNothing", 0, Repeat(L'y', 16383), 0, 0, 16383},
    {"CapacityWritesTheCutAndKeepsTheRest", 0, Repeat(L'y', 16384), 1, 14336, 2048},
    {"OverflowWritesWhatWasBufferedFirst", 16000, Repeat(L'y', 384), 1, 16000, 384},
    {"JustFittingAppendsWithoutWriting", 16000, Repeat(L'y', 383), 0, 0, 16383},
    {"PairOnTheCutMovesWholeToTheNextBlock", 0, PairAtCut(), 1, 14335, 2049},
    {"TwoCutsForThreeBuffersWorth", 0, Repeat(L'y', 3 * 16384), 3, 3 * 14336, 3 * 16384 - 3 * 14336},
    {"BufferedThenLongText", 10, Repeat(L'y', 20000), 2, 10 + 14336, 20000 - 14336},
};

class BlockTest : public StreamTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockTest, WritesAndKeeps)
{
    const BlockCase& c = GetParam();
    std::wstring path = Path(L"blocks.txt");
    OutputStream* stream = OpenOutputStream(path.c_str(), Utf8);
    ASSERT_NE(stream, nullptr);
    // The buffered units are written in their own call first, so the block logic sees them already
    // in the buffer when the text arrives.
    if (c.buffered != 0) {
        ASSERT_EQ(WriteOutputStream(stream, Repeat(L'x', c.buffered).c_str()), 0u);
    }
    ASSERT_EQ(WriteOutputStream(stream, c.text.c_str()), 0u);
    EXPECT_EQ(stream->writes, c.writes);
    EXPECT_EQ(ReadAll(path).size(), c.bytesOnDisk);
    EXPECT_EQ(stream->length, c.length);
    // Between calls the buffer is never full: at least one unit is free and the text is
    // NUL-terminated.
    EXPECT_LT(stream->length, stream->capacity);
    EXPECT_EQ(stream->buffer[stream->length], L'\0');

    // Everything arrives, in order, once the stream is closed.
    std::wstring all = Repeat(L'x', c.buffered) + c.text;
    EXPECT_EQ(CloseOutputStream(stream), 0u);
    // Four bytes per UTF-16 unit is more than any text can need in UTF-8, and the resize then
    // trims to the length WideCharToMultiByte reports.
    std::string expected(all.size() * 4, '\0');
    expected.resize(WideCharToMultiByte(CP_UTF8, 0, all.data(), static_cast<int>(all.size()), expected.data(),
                                        static_cast<int>(expected.size()), nullptr, nullptr));
    // Compared as a boolean so that a mismatch does not print strings tens of thousands of bytes
    // long.
    EXPECT_TRUE(ReadAll(path) == expected);
}

INSTANTIATE_TEST_SUITE_P(Stream, BlockTest, ::testing::ValuesIn(kBlockCases),
                         CaseName<BlockCase>);

TEST_F(StreamTest, PairOnTheCutIsCountedOnceAndWrittenWhole)
{
    std::wstring path = Path(L"pair.txt");
    OutputStream* stream = OpenOutputStream(path.c_str(), Utf8);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(WriteOutputStream(stream, PairAtCut().c_str()), 0u);
    // The pair is not written with the first block and not yet counted: only the 14335 'y' before
    // it are, and the pair is left at the start of the buffer.
    EXPECT_EQ(stream->characters, 14335u);
    EXPECT_EQ(stream->buffer[0], 0xD83D);
    EXPECT_EQ(stream->buffer[1], 0xDE00);
    ASSERT_EQ(FlushOutputStream(stream), 0u);
    // The flush adds the 2049 kept units, whose pair is one character: 14335 + 2048 = 16383.
    EXPECT_EQ(stream->characters, 16383u);
    CloseOutputStream(stream);
}

TEST_F(StreamTest, PutCharFlushesOnlyWhenTheBufferIsFull)
{
    std::wstring path = Path(L"put.txt");
    OutputStream* stream = OpenOutputStream(path.c_str(), Utf16);
    ASSERT_NE(stream, nullptr);
    // 16383 puts fill the buffer to one unit below capacity without writing anything.
    for (int i = 0; i < 16383; ++i)
        ASSERT_EQ(PutOutputChar(stream, L'p'), 0u);
    EXPECT_EQ(stream->writes, 0u);
    EXPECT_EQ(stream->length, 16383u);
    // The put that would fill the buffer writes the 16383 units already in it first (32766 bytes
    // in UTF-16) and then keeps its own character alone.
    ASSERT_EQ(PutOutputChar(stream, L'q'), 0u);
    EXPECT_EQ(stream->writes, 1u);
    EXPECT_EQ(stream->bytes, 16383u * 2);
    EXPECT_EQ(stream->length, 1u);
    EXPECT_EQ(stream->buffer[0], L'q');
    EXPECT_EQ(CloseOutputStream(stream), 0u);
    // The close writes the 'q' that was still buffered, so the file holds all 16384 units.
    EXPECT_EQ(ReadAll(path).size(), 16384u * 2);
}

// ---------------------------------------------------------------------------
// Opening, standard output, missing arguments

TEST_F(StreamTest, BadNamesFailWithTheirCode)
{
    struct {
        const char* name;
        std::wstring fileName;
        bool null;
        DWORD code;
    } const cases[] = {
        {"null name", L"", true, ERROR_INVALID_DATA},
        {"empty name", L"", false, ERROR_INVALID_DATA},
        {"missing folder", Path(L"no-such-folder\\out.txt"), false, ERROR_PATH_NOT_FOUND},
        {"a folder", folder_, false, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        // A null name and an empty name must both fail before any file is touched, with
        // ERROR_INVALID_DATA.
        OutputStream* stream = OpenOutputStream(c.null ? nullptr : c.fileName.c_str(), Utf8);
        EXPECT_EQ(stream, nullptr);
        // The last-error value is reset before each open, so the code read here is the one that
        // open set.
        EXPECT_EQ(GetLastError(), c.code);
        if (stream != nullptr)
            CloseOutputStream(stream);
    }
}

TEST_F(StreamTest, ExistingFileIsReplaced)
{
    std::wstring path = Path(L"old.txt");
    // The older content is longer than what follows, so any bytes left over from it would show in
    // the final comparison.
    WriteAll(path, "an older and much longer content");
    OutputStream* stream = OpenOutputStream(path.c_str(), Utf8);
    ASSERT_NE(stream, nullptr);
    // The open alone truncates the file, before anything is written or flushed.
    EXPECT_EQ(ReadAll(path), "");
    ASSERT_EQ(WriteOutputStream(stream, L"new"), 0u);
    EXPECT_EQ(CloseOutputStream(stream), 0u);
    EXPECT_EQ(ReadAll(path), "new");
}

TEST_F(StreamTest, HyphenWritesToStandardOutputAndLeavesItOpen)
{
    std::wstring path = Path(L"stdout.txt");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The standard output handle is saved here and restored before the file is closed, so later
    // tests see the process's own handle.
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);

    OutputStream* stream = OpenOutputStream(L"-", Utf8);
    ASSERT_NE(stream, nullptr);
    // "-" selects standard output: the stream writes to the handle GetStdHandle returns instead of
    // opening a file.
    EXPECT_EQ(stream->isStandardOutput, 1);
    EXPECT_EQ(stream->handle, file);
    EXPECT_EQ(WriteOutputStream(stream, L"from the stream\n"), 0u);
    // Closing a standard-output stream flushes it but leaves the handle open.
    EXPECT_EQ(CloseOutputStream(stream), 0u);

    // Still open: the process can go on writing to it.
    DWORD written = 0;
    // Succeeds only if the close left the handle open, and its bytes must follow the stream's in
    // the file.
    EXPECT_TRUE(WriteFile(file, "after\n", 6, &written, nullptr));
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(file);
    EXPECT_EQ(ReadAll(path), "from the stream\nafter\n");
}

TEST_F(StreamTest, NoStandardOutputFailsWithACode)
{
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    // With no standard output handle, opening "-" must fail and set a nonzero last error.
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    SetLastError(0);
    OutputStream* stream = OpenOutputStream(L"-", Utf8);
    DWORD code = GetLastError();
    // The last error is read and the handle restored before any check, so a failed expectation
    // cannot leave standard output unset.
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    EXPECT_EQ(stream, nullptr);
    EXPECT_NE(code, 0u);
    if (stream != nullptr)
        CloseOutputStream(stream);
}

TEST(StreamMissing, EveryOperationGivesMinusOne)
{
    // With a null stream, each call returns kStreamMissing rather than a Windows error code.
    EXPECT_EQ(WriteOutputStream(nullptr, L"x"), kStreamMissing);
    EXPECT_EQ(PutOutputChar(nullptr, L'x'), kStreamMissing);
    EXPECT_EQ(FlushOutputStream(nullptr), kStreamMissing);
    EXPECT_EQ(CloseOutputStream(nullptr), kStreamMissing);
}

TEST_F(StreamTest, MissingTextGivesMinusOneAndChangesNothing)
{
    OutputStream* stream = OpenOutputStream(Path(L"nulltext.txt").c_str(), Utf8);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(WriteOutputStream(stream, L"kept"), 0u);
    // A null text returns kStreamMissing and leaves the four units already buffered as they were.
    EXPECT_EQ(WriteOutputStream(stream, nullptr), kStreamMissing);
    EXPECT_EQ(stream->length, 4u);
    CloseOutputStream(stream);
}

// ---------------------------------------------------------------------------
// CountCharacters

TEST(CountCharactersTest, Cases)
{
    struct {
        const char* name;
        const wchar_t* text;
        bool skipBom;
        uint32_t count;
    } const cases[] = {
        {"null", nullptr, false, 0},
        {"null skipping", nullptr, true, 0},
        {"empty", L"", true, 0},
        {"plain", L"abc", false, 3},
        {"pair", L"a\xD83D\xDE00" L"b", false, 3},
        {"lone high at end", L"a\xD83D", false, 2},
        {"lone low", L"\xDE00" L"a", false, 2},
        {"low then high", L"\xDE00\xD83D", false, 2},
        {"bom skipped", L"\xFEFF" L"ab", true, 2},
        {"bom kept", L"\xFEFF" L"ab", false, 3},
        {"bom alone skipped", L"\xFEFF", true, 0},
        {"bom not first", L"a\xFEFF", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a BOM in the first unit is skipped, and only when skipBom is set; a lone surrogate
        // of either kind counts as one character, and a null text counts as zero.
        EXPECT_EQ(CountCharacters(c.text, c.skipBom), c.count);
    }
}

// ---------------------------------------------------------------------------
// Failing writes: the text stays buffered and goes out on a later attempt

class FailingWriteTest : public StreamTest {
protected:
    // Opens a stream on `good`, buffers `text` and points the stream at a
    // handle that cannot take it; the good handle is kept for later.
    void OpenAndBreak(const wchar_t* text)
    {
        // The stream opens on good.txt, and this handle is saved below so Repair can give it back.
        good_ = Path(L"good.txt");
        stream_ = OpenOutputStream(good_.c_str(), Utf8);
        ASSERT_NE(stream_, nullptr);
        ASSERT_EQ(WriteOutputStream(stream_, text), 0u);
        goodHandle_ = stream_->handle;
        // The read-only handle accepts the open but not a write, so every flush through it fails
        // with ERROR_ACCESS_DENIED.
        stream_->handle = OpenReadOnly(Path(L"readonly.txt"));
        ASSERT_NE(stream_->handle, INVALID_HANDLE_VALUE);
    }

    // Gives the stream its working handle back.
    void Repair()
    {
        // Closes the read-only handle before restoring the good one, so it is not left open.
        CloseHandle(stream_->handle);
        stream_->handle = goodHandle_;
    }

    void TearDown() override
    {
        if (stream_ != nullptr) {
            // A test that broke the stream but never repaired it gets its good handle back here,
            // so the close flushes to good.txt instead of to the read-only handle.
            if (stream_->handle != goodHandle_)
                Repair();
            CloseOutputStream(stream_);
        }
        StreamTest::TearDown();
    }

    std::wstring good_;
    OutputStream* stream_ = nullptr;
    HANDLE goodHandle_ = INVALID_HANDLE_VALUE;
};

TEST_F(FailingWriteTest, FailedFlushKeepsTheTextForTheNextFlush)
{
    OpenAndBreak(L"precious\r\n");
    // The stream only buffers until this flush, so the flush is the first attempt to write through
    // the broken handle.
    StreamStatus status = FlushOutputStream(stream_);
    EXPECT_EQ(status, static_cast<StreamStatus>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(stream_->errorCount, 1);
    // A failed flush returns the Windows error, stores it as lastError and counts one error; the
    // counters and the buffered text stay as they were.
    EXPECT_EQ(stream_->lastError, status);
    EXPECT_EQ(stream_->length, 10u);
    EXPECT_EQ(std::wstring(stream_->buffer), L"precious\r\n");
    EXPECT_EQ(stream_->writes, 0u);
    EXPECT_EQ(stream_->bytes, 0u);
    EXPECT_EQ(stream_->lines, 0u);
    EXPECT_EQ(stream_->characters, 0u);

    EXPECT_EQ(FlushOutputStream(stream_), status);
    // Each failed attempt counts again, with the same text still waiting.
    EXPECT_EQ(stream_->errorCount, 2);

    Repair();
    // Once repaired, the same ten units are written in one write, and only then are they counted:
    // 10 bytes, 10 characters and one line end.
    EXPECT_EQ(FlushOutputStream(stream_), 0u);
    EXPECT_EQ(stream_->writes, 1u);
    EXPECT_EQ(stream_->bytes, 10u);
    EXPECT_EQ(stream_->lines, 1u);
    EXPECT_EQ(stream_->characters, 10u);
    // A later success does not clear errorCount, which keeps counting the failures so far.
    EXPECT_EQ(stream_->errorCount, 2);
    EXPECT_EQ(ReadAll(good_), "precious\r\n");
}

TEST_F(FailingWriteTest, CloseWritesWhatAFailedFlushKept)
{
    OpenAndBreak(L"kept for the close");
    // Nonzero is enough here; the exact code is checked in the test above.
    EXPECT_NE(FlushOutputStream(stream_), 0u);
    Repair();
    EXPECT_EQ(CloseOutputStream(stream_), 0u);
    stream_ = nullptr;
    EXPECT_EQ(ReadAll(good_), "kept for the close");
}

TEST_F(FailingWriteTest, CloseReportsItsFailedFlush)
{
    OpenAndBreak(L"reported, not dropped in silence");
    // The good handle is closed so that no repair is possible, and the close has to flush through
    // the read-only handle.
    CloseHandle(goodHandle_);
    goodHandle_ = INVALID_HANDLE_VALUE;
    // The close tries to flush the kept text and returns that failure instead of dropping the text
    // without a word.
    StreamStatus status = CloseOutputStream(stream_);
    stream_ = nullptr;
    EXPECT_EQ(status, static_cast<StreamStatus>(ERROR_ACCESS_DENIED));
}

TEST_F(FailingWriteTest, WriteThatNeedsAFailedFlushAppendsNothing)
{
    OpenAndBreak(Repeat(L'a', 16000).c_str());
    // 16000 + 500 units exceed the 16383 that fit, so the buffered units must be written first;
    // that write fails and none of the 500 'b' are appended.
    EXPECT_EQ(WriteOutputStream(stream_, Repeat(L'b', 500).c_str()), static_cast<StreamStatus>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(stream_->length, 16000u);
    EXPECT_EQ(stream_->buffer[15999], L'a');
    // The NUL still ends the buffer after the 16000 'a', so nothing of the failed text was copied
    // in.
    EXPECT_EQ(stream_->buffer[16000], L'\0');
    Repair();
    EXPECT_EQ(WriteOutputStream(stream_, Repeat(L'b', 500).c_str()), 0u);
    EXPECT_EQ(CloseOutputStream(stream_), 0u);
    stream_ = nullptr;
    EXPECT_TRUE(ReadAll(good_) == std::string(16000, 'a') + std::string(500, 'b'));
}

TEST_F(FailingWriteTest, PutThatNeedsAFailedFlushDropsTheCharacter)
{
    OpenAndBreak(Repeat(L'a', 16383).c_str());
    // The buffer is full at 16383, so the put must flush first; the flush fails, the error is
    // returned, and 'z' is neither written nor kept.
    EXPECT_EQ(PutOutputChar(stream_, L'z'), static_cast<StreamStatus>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(stream_->length, 16383u);
    EXPECT_EQ(stream_->buffer[16383], L'\0');
    Repair();
    EXPECT_EQ(PutOutputChar(stream_, L'z'), 0u);
    EXPECT_EQ(CloseOutputStream(stream_), 0u);
    stream_ = nullptr;
    EXPECT_TRUE(ReadAll(good_) == std::string(16383, 'a') + "z");
}

TEST_F(FailingWriteTest, FailedBlockOfALongTextStaysBuffered)
{
    OpenAndBreak(L"");
    // An empty buffer and 20000 units: the stream moves the first block of 14336 units into the
    // buffer and tries to write it.
    EXPECT_EQ(WriteOutputStream(stream_, Repeat(L'c', 20000).c_str()), static_cast<StreamStatus>(ERROR_ACCESS_DENIED));
    // The failed block stays buffered and the remaining 5664 units are never taken in, so the
    // close writes only the 14336 'c'.
    EXPECT_EQ(stream_->length, 14336u);
    Repair();
    EXPECT_EQ(CloseOutputStream(stream_), 0u);
    stream_ = nullptr;
    EXPECT_TRUE(ReadAll(good_) == std::string(14336, 'c'));
}

// A write that reports success but takes fewer bytes than asked is a failure:
// a non-blocking pipe that nobody reads takes nothing and still says TRUE.
TEST_F(FailingWriteTest, ShortWriteIsAFailureAndKeepsTheText)
{
    std::wstring pipeName = L"\\\\.\\pipe\\vantorle-stream-" + std::to_wstring(GetCurrentProcessId());
    // An inbound pipe with an output buffer of 0 and an input buffer of 16 bytes, in non-blocking
    // mode, so a write of 16000 bytes cannot be taken whole.
    HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0, 16,
                                     0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // The client end is made non-blocking as well, so WriteFile returns at once with fewer bytes
    // written rather than waiting for a reader.
    DWORD mode = PIPE_NOWAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));

    OpenAndBreak(Repeat(L's', 16000).c_str());
    // The read-only handle from OpenAndBreak is closed and replaced by the pipe, so this flush
    // meets a short write instead of ERROR_ACCESS_DENIED.
    CloseHandle(stream_->handle);
    stream_->handle = client;
    // A write that succeeds but takes fewer bytes than asked is reported as ERROR_WRITE_FAULT,
    // counted as an error, and leaves all 16000 units buffered.
    EXPECT_EQ(FlushOutputStream(stream_), static_cast<StreamStatus>(ERROR_WRITE_FAULT));
    EXPECT_EQ(stream_->errorCount, 1);
    EXPECT_EQ(stream_->lastError, static_cast<uint32_t>(ERROR_WRITE_FAULT));
    EXPECT_EQ(stream_->length, 16000u);
    EXPECT_EQ(stream_->writes, 0u);
    EXPECT_EQ(stream_->bytes, 0u);

    // The good handle is given back before the pipe's ends are closed, so the stream never keeps a
    // closed handle.
    stream_->handle = goodHandle_;
    CloseHandle(client);
    CloseHandle(server);
    EXPECT_EQ(CloseOutputStream(stream_), 0u);
    stream_ = nullptr;
    EXPECT_TRUE(ReadAll(good_) == std::string(16000, 's'));
}

// A conversion that fails writes nothing, counts as a failed write and keeps the text.
TEST_F(StreamTest, FailedConversionWritesNothingAndKeepsTheText)
{
    std::wstring path = Path(L"conversion.txt");
    OutputStream* stream = OpenOutputStream(path.c_str(), Ascii);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(WriteOutputStream(stream, L"text"), 0u);
    // With a code page that does not exist, the conversion for Ascii fails before anything reaches
    // the file.
    stream->codePage = 0xFFFF;   // no such code page
    StreamStatus status = FlushOutputStream(stream);
    // Only a nonzero code is required, since the exact error comes from the conversion call.
    EXPECT_NE(status, 0u);
    EXPECT_EQ(stream->errorCount, 1);
    EXPECT_EQ(stream->lastError, status);
    EXPECT_EQ(stream->length, 4u);
    EXPECT_EQ(stream->writes, 0u);
    EXPECT_EQ(ReadAll(path), "");
    // With CP_ACP restored, the conversion succeeds again, and the close writes the four units the
    // failed flush kept.
    stream->codePage = CP_ACP;
    EXPECT_EQ(CloseOutputStream(stream), 0u);
    EXPECT_EQ(ReadAll(path), "text");
}

// A full disk: Wine reaches the Linux device /dev/full through drive Z:.
TEST_F(StreamTest, FullDiskKeepsTheTextForAWorkingHandle)
{
    // Wine answers GetFileAttributesW for devices with an error, so only the
    // open itself tells whether the device is there.
    OutputStream* stream = OpenOutputStream(L"Z:\\dev\\full", Utf16);
    // A failed open means the device is not reachable here, so the test is skipped rather than
    // failed.
    if (stream == nullptr)
        GTEST_SKIP() << "no /dev/full here: " << GetLastError();
    ASSERT_EQ(WriteOutputStream(stream, L"does not fit"), 0u);
    StreamStatus status = FlushOutputStream(stream);
    // The device takes no bytes, so the flush fails with ERROR_DISK_FULL and the 12 units stay
    // buffered with nothing counted.
    EXPECT_EQ(status, static_cast<StreamStatus>(ERROR_DISK_FULL));
    EXPECT_EQ(stream->errorCount, 1);
    EXPECT_EQ(stream->lastError, status);
    EXPECT_EQ(stream->length, 12u);
    EXPECT_EQ(stream->bytes, 0u);
    EXPECT_EQ(stream->writes, 0u);

    // The close reports the failure again and still releases everything.
    std::wstring path = Path(L"rescued.txt");
    // The device handle is set aside so the same stream can be pointed at a real file and then
    // returned to the device.
    HANDLE full = stream->handle;
    stream->handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(FlushOutputStream(stream), 0u);
    // The 12 kept units go out as 24 UTF-16 bytes, which proves the failed flush lost none of
    // them.
    EXPECT_EQ(stream->bytes, 24u);
    CloseHandle(stream->handle);
    // The file handle was closed just above, so the stream gets the device handle back and its
    // close has to flush to the full device again.
    stream->handle = full;
    ASSERT_EQ(WriteOutputStream(stream, L"again"), 0u);
    // The close flushes "again" to the full device, returns ERROR_DISK_FULL, and still releases
    // the stream.
    EXPECT_EQ(CloseOutputStream(stream), static_cast<StreamStatus>(ERROR_DISK_FULL));
    EXPECT_EQ(ReadAll(path), std::string("d\0o\0e\0s\0 \0n\0o\0t\0 \0f\0i\0t\0", 24));
}

}  // namespace

// The output stream: text is gathered as UTF-16 in one fixed buffer and goes
// out one block at a time, converted once and written with one WriteFile (or,
// for a memory stream, copied to the end of its global block). A block that
// could not be written stays in the buffer, so a later flush (or the close)
// writes it again and nothing is lost.
#include "output/OutputStream.h"

#include <emmintrin.h>

#include <cwchar>

namespace {

// Long texts go out in blocks of this many units, leaving room in the buffer.
constexpr uint32_t kCutPoint = (kStreamCapacity / 8) * 7;   // 14,336

// The worst case of each encoding for a full buffer, terminator included:
// three UTF-8 bytes per UTF-16 unit, two for a double-byte ANSI code page.
constexpr uint32_t kUtf8BufferSize = 0xC000;
constexpr uint32_t kAsciiBufferSize = 0x8000;

// A memory stream's first block; each growth at least doubles it, so a
// payload of n bytes is moved at most about n bytes in all.
constexpr uint64_t kFirstMemoryBytes = 0x10000;

// ---------------------------------------------------------------------------
// Memory

void* Allocate(size_t size)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void Release(void* memory)
{
    if (memory != nullptr)
        HeapFree(GetProcessHeap(), 0, memory);
}

void ReleaseStream(OutputStream* stream)
{
    if (stream->memory != nullptr)
        GlobalFree(stream->memory);
    Release(stream->multiByteBuffer);
    Release(stream->buffer);
    Release(stream);
}


// A failure must never read as success, even when the system left no code.
uint32_t FailureCode(uint32_t code, uint32_t fallback)
{
    return code != 0 ? code : fallback;
}

// ---------------------------------------------------------------------------
// Opening

// Allocates the record and its buffers; null when any allocation fails.
OutputStream* AllocateStream(OutputEncoding encoding)
{
    auto* stream = static_cast<OutputStream*>(Allocate(sizeof(OutputStream)));
    if (stream == nullptr)
        return nullptr;
    stream->capacity = kStreamCapacity;
    stream->encoding = encoding;
    stream->codePage = encoding == Utf8 ? CP_UTF8 : CP_ACP;
    stream->handle = INVALID_HANDLE_VALUE;
    stream->buffer = static_cast<wchar_t*>(Allocate(kStreamCapacity * sizeof(wchar_t)));
    stream->multiByteSize = encoding == Utf8 ? kUtf8BufferSize
                          : encoding == Ascii ? kAsciiBufferSize
                          : 0;
    if (stream->multiByteSize != 0)
        stream->multiByteBuffer = static_cast<char*>(Allocate(stream->multiByteSize));
    if (stream->buffer == nullptr || (stream->multiByteSize != 0 && stream->multiByteBuffer == nullptr)) {
        ReleaseStream(stream);
        return nullptr;
    }
    return stream;
}

// Standard output for "-", otherwise a new (or emptied) file.
HANDLE OpenDestination(const wchar_t* fileName, int32_t* isStandardOutput)
{
    if (fileName[0] == L'-' && fileName[1] == L'\0') {
        *isStandardOutput = 1;
        return GetStdHandle(STD_OUTPUT_HANDLE);
    }
    *isStandardOutput = 0;
    return CreateFileW(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// ---------------------------------------------------------------------------
// Flushing

__m128i LoadEight(const wchar_t* text)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
}

// The sum of the eight 16-bit lanes.
uint64_t SumLanes(__m128i lanes)
{
    alignas(16) uint16_t values[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(values), lanes);
    uint64_t sum = 0;
    for (uint16_t value : values)
        sum += value;
    return sum;
}

// The number of units below U+0080 at the start of the eight at `text`.
uint32_t AsciiPrefix8(const wchar_t* text)
{
    const __m128i high = _mm_and_si128(LoadEight(text), _mm_set1_epi16(static_cast<short>(0xFF80)));
    const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())));
    uint32_t count = 0;
    while (count < 8 && (ascii >> (2 * count)) & 1)
        ++count;
    return count;
}

// True when the sixteen units at `text` are all below U+0080.
bool AllAscii16(const wchar_t* text)
{
    const __m128i high = _mm_and_si128(_mm_or_si128(LoadEight(text), LoadEight(text + 8)),
                                       _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

// Stores sixteen units below U+0080 as sixteen bytes.
void NarrowAscii16(const wchar_t* text, char* output)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output), _mm_packus_epi16(LoadEight(text), LoadEight(text + 8)));
}

// UTF-16 to UTF-8 with exactly the bytes WideCharToMultiByte(CP_UTF8, 0)
// gives, on Windows and under Wine alike: a surrogate pair becomes one
// four-byte sequence, and a surrogate without its partner becomes U+FFFD
// (EF BF BD). At most three bytes per unit, so a full buffer always fits the
// multi-byte buffer. Runs of ASCII go sixteen units at a time.
uint32_t EncodeUtf8(const wchar_t* text, uint32_t length, char* output)
{
    char* out = output;
    uint32_t i = 0;
    while (i < length) {
        if (i + 16 <= length) {
            if (AllAscii16(text + i)) {
                NarrowAscii16(text + i, out);
                out += 16;
                i += 16;
                continue;
            }
            // The ASCII before the next other unit, at once; the bytes stored
            // beyond it are overwritten by what follows.
            const uint32_t ascii = AsciiPrefix8(text + i);
            NarrowAscii16(text + i, out);
            out += ascii;
            i += ascii;
        }
        const uint32_t unit = text[i++];
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<char>(0xC0 | (unit >> 6));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else if (IsHighSurrogate(static_cast<wchar_t>(unit)) && i < length && IsLowSurrogate(text[i])) {
            const uint32_t codePoint = 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00u);
            *out++ = static_cast<char>(0xF0 | (codePoint >> 18));
            *out++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            const uint32_t codePoint = (unit & 0xF800) == 0xD800 ? 0xFFFD : unit;
            *out++ = static_cast<char>(0xE0 | (codePoint >> 12));
            *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }
    return static_cast<uint32_t>(out - output);
}

// Whether the system's ANSI code page writes the 128 ASCII characters as
// their own bytes, as every Windows ANSI code page does: -1 until the first
// ASCII stream asks, then 1 or 0. A plain module variable, as everything runs
// on the host's one thread (a guarded static would allocate a lock).
int ansiKeepsAscii = -1;

bool AnsiKeepsAscii()
{
    if (ansiKeepsAscii < 0) {
        wchar_t ascii[128];
        char bytes[256];
        for (int unit = 0; unit < 128; ++unit)
            ascii[unit] = static_cast<wchar_t>(unit);
        ansiKeepsAscii = WideCharToMultiByte(CP_ACP, 0, ascii, 128, bytes, sizeof bytes, nullptr, nullptr) == 128;
        for (int unit = 0; unit < 128 && ansiKeepsAscii == 1; ++unit)
            ansiKeepsAscii = bytes[unit] == static_cast<char>(unit);
    }
    return ansiKeepsAscii == 1;
}

// A block of the ANSI code page that holds nothing but ASCII (an RTF
// document always does) is copied byte for byte; false, with nothing
// promised about `output`, when a unit needs the code page's own table.
bool NarrowAsciiBlock(const wchar_t* text, uint32_t length, char* output)
{
    uint32_t i = 0;
    for (; i + 16 <= length; i += 16) {
        if (!AllAscii16(text + i))
            return false;
        NarrowAscii16(text + i, output + i);
    }
    for (; i < length; ++i) {
        if (text[i] >= 0x80)
            return false;
        output[i] = static_cast<char>(text[i]);
    }
    return true;
}

// Converts the buffered text for the stream's encoding. Points `data` at the
// bytes to write; returns 0 or the conversion's error code.
uint32_t EncodeBuffer(OutputStream* stream, const void** data, DWORD* size)
{
    if (stream->encoding == Utf16) {
        *data = stream->buffer;
        *size = stream->length * sizeof(wchar_t);
        return 0;
    }
    // The stream's code page decides; the two it is opened with have their
    // own exact paths here, and any other goes to the system.
    *data = stream->multiByteBuffer;
    if (stream->codePage == CP_UTF8) {
        *size = EncodeUtf8(stream->buffer, stream->length, stream->multiByteBuffer);
        return 0;
    }
    if (stream->codePage == CP_ACP && AnsiKeepsAscii() &&
        NarrowAsciiBlock(stream->buffer, stream->length, stream->multiByteBuffer)) {
        *size = stream->length;
        return 0;
    }
    // The exact length, not the terminator, bounds the conversion, so every
    // buffered unit reaches the file just as it does in UTF-16.
    int converted = WideCharToMultiByte(stream->codePage, 0, stream->buffer, static_cast<int>(stream->length),
                                        stream->multiByteBuffer, static_cast<int>(stream->multiByteSize),
                                        nullptr, nullptr);
    if (converted <= 0)
        return FailureCode(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    *size = static_cast<DWORD>(converted);
    return 0;
}

// One WriteFile; a short write is a failure as much as a FALSE result.
uint32_t WriteBlock(HANDLE handle, const void* data, DWORD size, DWORD* written)
{
    *written = 0;
    if (!WriteFile(handle, data, size, written, nullptr))
        return FailureCode(GetLastError(), ERROR_WRITE_FAULT);
    return *written == size ? 0 : ERROR_WRITE_FAULT;
}

// Moves a file's position back over the bytes of a short write. Pipes and
// devices cannot seek; their bytes are gone and nothing can be done about it.
void UndoPartialWrite(HANDLE handle, DWORD written)
{
    LARGE_INTEGER back;
    back.QuadPart = -static_cast<LONGLONG>(written);
    SetFilePointerEx(handle, back, nullptr, FILE_CURRENT);
}

// Makes room for `needed` bytes in a memory stream's block: twice its size,
// or more when one block needs it. The block is unlocked here, so the system
// may move it to grow it.
uint32_t GrowMemory(OutputStream* stream, uint64_t needed)
{
    if (needed <= stream->memorySize)
        return 0;
    const uint64_t size = needed > stream->memorySize * 2 ? needed : stream->memorySize * 2;
    if (size > SIZE_MAX)
        return ERROR_NOT_ENOUGH_MEMORY;
    HGLOBAL grown = GlobalReAlloc(stream->memory, static_cast<SIZE_T>(size), GMEM_MOVEABLE);
    if (grown == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    stream->memory = grown;
    stream->memorySize = size;
    return 0;
}

// Copies `size` bytes into a memory stream's block at `offset`.
uint32_t CopyToMemory(OutputStream* stream, uint64_t offset, const void* data, DWORD size)
{
    void* block = GlobalLock(stream->memory);
    if (block == nullptr)
        return FailureCode(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    CopyMemory(static_cast<BYTE*>(block) + offset, data, size);
    GlobalUnlock(stream->memory);
    return 0;
}

// The memory stream's WriteBlock: all of the block's bytes, or none.
uint32_t WriteMemoryBlock(OutputStream* stream, const void* data, DWORD size, DWORD* written)
{
    *written = 0;
    if (stream->memory == nullptr)
        return ERROR_INVALID_HANDLE;   // the block has been taken
    uint32_t status = GrowMemory(stream, stream->bytes + size);
    if (status == 0)
        status = CopyToMemory(stream, stream->bytes, data, size);
    if (status == 0)
        *written = size;
    return status;
}

// Counts line ends and characters of the written block. A CR counts one line
// end and takes an LF right after it along; a lone LF counts one. A surrogate
// pair is one character; a surrogate on its own counts one. A byte order mark
// that opens the stream's output is not a character of the document.
//
// Each unit is judged by itself and its two neighbours only, so eight units
// are judged at once: the vector lanes count CRs, LFs not after a CR, and
// high surrogates followed by a low one; the last units are judged one by one.
void CountBlock(OutputStream* stream)
{
    const wchar_t* text = stream->buffer;
    const uint32_t length = stream->length;
    const __m128i cr = _mm_set1_epi16(L'\r');
    const __m128i lf = _mm_set1_epi16(L'\n');
    const __m128i halfBits = _mm_set1_epi16(static_cast<short>(0xFC00));
    const __m128i highHalf = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i lowHalf = _mm_set1_epi16(static_cast<short>(0xDC00));
    __m128i lineLanes = _mm_setzero_si128();   // each lane counts at most 16,384 / 8
    __m128i pairLanes = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 9 <= length; i += 8) {
        const __m128i units = LoadEight(text + i);
        const __m128i before = i == 0 ? _mm_slli_si128(units, 2) : LoadEight(text + i - 1);
        const __m128i after = LoadEight(text + i + 1);
        const __m128i lfAlone = _mm_andnot_si128(_mm_cmpeq_epi16(before, cr), _mm_cmpeq_epi16(units, lf));
        const __m128i lineEnds = _mm_or_si128(_mm_cmpeq_epi16(units, cr), lfAlone);
        const __m128i pairs = _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(units, halfBits), highHalf),
                                            _mm_cmpeq_epi16(_mm_and_si128(after, halfBits), lowHalf));
        lineLanes = _mm_sub_epi16(lineLanes, lineEnds);
        pairLanes = _mm_sub_epi16(pairLanes, pairs);
    }
    uint64_t lines = SumLanes(lineLanes);
    uint64_t pairs = SumLanes(pairLanes);
    for (; i < length; ++i) {
        const wchar_t unit = text[i];
        if (unit == L'\r' || (unit == L'\n' && (i == 0 || text[i - 1] != L'\r')))
            ++lines;
        else if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1]))
            ++pairs;
    }
    uint64_t characters = length - pairs;
    if (stream->bytes == 0 && length != 0 && text[0] == 0xFEFF)
        --characters;
    stream->lines += lines;
    stream->characters += characters;
}

// Puts `count` units of `text` after what the buffer holds.
void Append(OutputStream* stream, const wchar_t* text, uint32_t count)
{
    wmemcpy(stream->buffer + stream->length, text, count);
    stream->length += count;
    stream->buffer[stream->length] = L'\0';
}

// The length of a text; the writers' pieces are short (markup, line ends),
// so a plain loop beats a library call.
size_t TextLength(const wchar_t* text)
{
    size_t length = 0;
    while (text[length] != L'\0')
        ++length;
    return length;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface

OutputStream* OpenOutputStream(const wchar_t* fileName, OutputEncoding encoding)
{
    if (fileName == nullptr || fileName[0] == L'\0') {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    OutputStream* stream = AllocateStream(encoding);
    if (stream == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(0);
    HANDLE handle = OpenDestination(fileName, &stream->isStandardOutput);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        // GetStdHandle gives null without a code when there is no standard output.
        uint32_t code = FailureCode(GetLastError(), ERROR_INVALID_HANDLE);
        ReleaseStream(stream);
        SetLastError(code);
        return nullptr;
    }
    stream->handle = handle;
    return stream;
}

OutputStream* OpenMemoryStream(OutputEncoding encoding, uint64_t expectedBytes)
{
    OutputStream* stream = AllocateStream(encoding);
    if (stream == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    stream->isMemory = 1;
    const uint64_t size = expectedBytes > kFirstMemoryBytes && expectedBytes <= SIZE_MAX ? expectedBytes
                                                                                         : kFirstMemoryBytes;
    stream->memory = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size));
    if (stream->memory == nullptr) {
        ReleaseStream(stream);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    stream->memorySize = size;
    return stream;
}

StreamStatus TakeOutputMemory(OutputStream* stream, HGLOBAL* memory)
{
    if (stream == nullptr || memory == nullptr || !stream->isMemory)
        return kStreamMissing;
    *memory = nullptr;
    if (StreamStatus status = FlushOutputStream(stream))
        return status;
    // Cut to the bytes written: a reader that goes by the block's size (as
    // Wine's X11 driver does for the formats it passes on) must find nothing
    // after them. A block that shrinks keeps its bytes.
    if (stream->bytes != 0 && stream->bytes < stream->memorySize) {
        HGLOBAL fitted = GlobalReAlloc(stream->memory, static_cast<SIZE_T>(stream->bytes), GMEM_MOVEABLE);
        if (fitted == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        stream->memory = fitted;
        stream->memorySize = stream->bytes;
    }
    *memory = stream->memory;
    stream->memory = nullptr;
    return 0;
}

StreamStatus OverwriteOutputBytes(OutputStream* stream, uint64_t offset, const char* bytes, uint32_t count)
{
    if (stream == nullptr || bytes == nullptr || !stream->isMemory || stream->memory == nullptr)
        return kStreamMissing;
    if (offset > stream->bytes || count > stream->bytes - offset)
        return ERROR_INVALID_PARAMETER;
    return CopyToMemory(stream, offset, bytes, count);
}

StreamStatus FlushOutputStream(OutputStream* stream)
{
    if (stream == nullptr)
        return kStreamMissing;
    if (stream->length == 0)
        return 0;

    const void* data = nullptr;
    DWORD size = 0;
    DWORD written = 0;
    uint32_t status = EncodeBuffer(stream, &data, &size);
    if (status == 0) {
        status = stream->isMemory ? WriteMemoryBlock(stream, data, size, &written)
                                  : WriteBlock(stream->handle, data, size, &written);
    }
    if (status != 0) {
        // The text stays buffered for the next attempt. Part of it may have
        // reached a file already: step back over it, so the retry writes those
        // bytes again in place instead of a second time after them.
        if (written != 0 && !stream->isMemory)
            UndoPartialWrite(stream->handle, written);
        ++stream->errorCount;
        stream->lastError = status;
        return status;
    }

    CountBlock(stream);
    ++stream->writes;
    stream->bytes += written;
    stream->length = 0;
    stream->buffer[0] = L'\0';
    return 0;
}

StreamStatus WriteOutputStream(OutputStream* stream, const wchar_t* text)
{
    if (stream == nullptr || text == nullptr)
        return kStreamMissing;
    size_t left = TextLength(text);
    if (left < 16 && stream->length + left < stream->capacity) {
        // A short piece that fits: the common case, copied here.
        wchar_t* out = stream->buffer + stream->length;
        for (size_t i = 0; i < left; ++i)
            out[i] = text[i];
        stream->length += static_cast<uint32_t>(left);
        out[left] = L'\0';
        return 0;
    }
    if (stream->length + left >= stream->capacity) {
        StreamStatus status = FlushOutputStream(stream);
        if (status != 0)
            return status;
    }
    // A text too long for the buffer goes out in blocks; a surrogate pair on
    // the cut point moves whole into the next block.
    while (left >= stream->capacity) {
        uint32_t count = kCutPoint;
        if (IsHighSurrogate(text[count - 1]) && IsLowSurrogate(text[count]))
            --count;
        Append(stream, text, count);
        StreamStatus status = FlushOutputStream(stream);
        if (status != 0)
            return status;
        text += count;
        left -= count;
    }
    Append(stream, text, static_cast<uint32_t>(left));
    return 0;
}

StreamStatus PutOutputCharSlow(OutputStream* stream, wchar_t character)
{
    if (stream == nullptr)
        return kStreamMissing;
    if (stream->length + 1 >= stream->capacity) {
        StreamStatus status = FlushOutputStream(stream);
        if (status != 0)
            return status;
    }
    Append(stream, &character, 1);
    return 0;
}

StreamStatus CloseOutputStream(OutputStream* stream)
{
    if (stream == nullptr)
        return kStreamMissing;
    StreamStatus status = FlushOutputStream(stream);
    if (!stream->isStandardOutput && !stream->isMemory)
        CloseHandle(stream->handle);
    ReleaseStream(stream);
    return status;
}

uint32_t CountCharacters(const wchar_t* text, bool skipBom)
{
    if (text == nullptr)
        return 0;
    uint32_t count = 0;
    for (const wchar_t* unit = text; *unit != L'\0'; ++unit) {
        if (IsHighSurrogate(unit[0]) && IsLowSurrogate(unit[1]))
            ++unit;
        ++count;
    }
    if (skipBom && text[0] == 0xFEFF)
        --count;
    return count;
}

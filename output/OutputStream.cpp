// The output stream: text is gathered as UTF-16 in one fixed buffer and goes
// out one block at a time, converted once and written with one WriteFile. A
// block that could not be written stays in the buffer, so a later flush (or
// the close) writes it again and nothing is lost.
#include "output/OutputStream.h"

#include <cwchar>

namespace {

// Long texts go out in blocks of this many units, leaving room in the buffer.
constexpr uint32_t kCutPoint = (kStreamCapacity / 8) * 7;   // 14,336

// The worst case of each encoding for a full buffer, terminator included:
// three UTF-8 bytes per UTF-16 unit, two for a double-byte ANSI code page.
constexpr uint32_t kUtf8BufferSize = 0xC000;
constexpr uint32_t kAsciiBufferSize = 0x8000;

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
    Release(stream->multiByteBuffer);
    Release(stream->buffer);
    Release(stream);
}

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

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

// Converts the buffered text for the stream's encoding. Points `data` at the
// bytes to write; returns 0 or the conversion's error code.
uint32_t EncodeBuffer(OutputStream* stream, const void** data, DWORD* size)
{
    if (stream->encoding == Utf16) {
        *data = stream->buffer;
        *size = stream->length * sizeof(wchar_t);
        return 0;
    }
    // The exact length, not the terminator, bounds the conversion, so every
    // buffered unit reaches the file just as it does in UTF-16.
    int converted = WideCharToMultiByte(stream->codePage, 0, stream->buffer, static_cast<int>(stream->length),
                                        stream->multiByteBuffer, static_cast<int>(stream->multiByteSize),
                                        nullptr, nullptr);
    if (converted <= 0)
        return FailureCode(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    *data = stream->multiByteBuffer;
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

// Counts line ends and characters of the written block in one pass. A CR
// counts one line end and takes an LF right after it along; a lone LF counts
// one. A surrogate pair is one character. A byte order mark that opens the
// stream's output is not a character of the document.
void CountBlock(OutputStream* stream)
{
    const wchar_t* text = stream->buffer;
    const uint32_t length = stream->length;
    uint64_t lines = 0;
    uint64_t characters = 0;
    for (uint32_t i = 0; i < length; ++i) {
        wchar_t unit = text[i];
        if (unit == L'\r') {
            ++lines;
        } else if (unit == L'\n') {
            if (i == 0 || text[i - 1] != L'\r')
                ++lines;
        } else if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            ++i;
        }
        ++characters;
    }
    if (stream->bytes == 0 && text[0] == 0xFEFF)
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
    if (status == 0)
        status = WriteBlock(stream->handle, data, size, &written);
    if (status != 0) {
        // The text stays buffered for the next attempt. Part of it may have
        // reached a file already: step back over it, so the retry writes those
        // bytes again in place instead of a second time after them.
        if (written != 0)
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
    size_t left = wcslen(text);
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
    if (!stream->isStandardOutput)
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

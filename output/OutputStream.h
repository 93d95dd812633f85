// The buffered sink every writer writes through: UTF-16 in a fixed buffer,
// converted and written out one block at a time, with the counters the report
// shows. The destination is a file, standard output, or a movable global block
// that grows as the text comes (the clipboard's payloads).
#pragma once

#include <windows.h>
#include <cstdint>

enum OutputEncoding : uint32_t {
    Utf8 = 0,
    Utf16 = 1,
    Ascii = 2,   // the system's ANSI code page
};

// Status of every stream operation: 0, a Windows error code, or kStreamMissing.
using StreamStatus = uint32_t;
constexpr StreamStatus kStreamMissing = 0xFFFFFFFF;

struct OutputStream {
    wchar_t* buffer;            // capacity characters, always terminated
    char* multiByteBuffer;      // multiByteSize bytes; null for Utf16
    uint32_t capacity;          // 0x4000
    uint32_t length;            // characters held, without the terminator
    uint32_t multiByteSize;     // 0xC000 Utf8, 0x8000 Ascii, 0 Utf16
    HANDLE handle;
    int32_t isStandardOutput;   // never closed when set
    OutputEncoding encoding;
    uint32_t codePage;
    int32_t errorCount;
    uint32_t lastError;
    uint64_t lines;
    uint64_t bytes;
    uint64_t characters;
    uint32_t writes;
    int32_t isMemory;           // the destination is `memory`, not `handle`
    HGLOBAL memory;             // GMEM_MOVEABLE; null once taken
    uint64_t memorySize;        // the block's size in bytes, `bytes` of it in use
};

constexpr uint32_t kStreamCapacity = 0x4000;

// "-" is standard output; any other name creates (or replaces) that file.
// Null on failure, with the Windows code in GetLastError.
OutputStream* OpenOutputStream(const wchar_t* fileName, OutputEncoding encoding);
// A stream into memory: a movable global block, grown geometrically, that a
// flush appends its converted bytes to; a block that cannot grow fails the
// flush with ERROR_NOT_ENOUGH_MEMORY. `expectedBytes` sizes the first block
// (64 KiB at least), so that a document of about that size is never moved.
// Null on failure, with the code in GetLastError.
OutputStream* OpenMemoryStream(OutputEncoding encoding, uint64_t expectedBytes = 0);
// Flushes a memory stream and hands its block over, cut to the bytes written:
// from then on the caller owns it (GlobalFree, or the clipboard takes it). The
// stream itself must still be closed.
StreamStatus TakeOutputMemory(OutputStream* stream, HGLOBAL* memory);
// Writes `count` bytes over bytes a memory stream has already flushed, at
// `offset` from its start (a header whose numbers are known only at the end).
StreamStatus OverwriteOutputBytes(OutputStream* stream, uint64_t offset, const char* bytes, uint32_t count);
StreamStatus WriteOutputStream(OutputStream* stream, const wchar_t* text);
StreamStatus FlushOutputStream(OutputStream* stream);
StreamStatus CloseOutputStream(OutputStream* stream);
uint32_t CountCharacters(const wchar_t* text, bool skipBom);

StreamStatus PutOutputCharSlow(OutputStream* stream, wchar_t character);

// Appends one character; the writers' per-cell path, so the common case is inline.
inline StreamStatus PutOutputChar(OutputStream* stream, wchar_t character)
{
    if (stream != nullptr && stream->length + 1 < stream->capacity) {
        stream->buffer[stream->length++] = character;
        stream->buffer[stream->length] = L'\0';
        return 0;
    }
    return PutOutputCharSlow(stream, character);
}

// The writers' fast path for a run of cells: one check for the whole run,
// then the units go straight into the buffer. HasOutputRoom is true when
// `units` more units fit with room to spare, so that appending them piece by
// piece, each piece with its own check, could not have flushed on the way;
// the writer then stores from OutputEnd on and ends with SetOutputEnd.
inline bool HasOutputRoom(const OutputStream* stream, uint32_t units)
{
    return units < stream->capacity && stream->length + units < stream->capacity;
}

inline wchar_t* OutputEnd(OutputStream* stream)
{
    return stream->buffer + stream->length;
}

inline void SetOutputEnd(OutputStream* stream, wchar_t* end)
{
    stream->length = static_cast<uint32_t>(end - stream->buffer);
    *end = L'\0';
}

inline bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writers call this before a high surrogate that starts a pair, so that the
// pair never straddles two writes.
inline bool NeedsFlushBeforePair(const OutputStream* stream)
{
    return stream->length > stream->capacity - 6;
}

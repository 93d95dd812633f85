// What the writer tests share: captures built from readable rows, a unique
// temporary folder, running a writer into a file, and byte helpers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "output/ScreenCapture.h"
#include "output/OutputStream.h"

using Writer = StreamStatus (*)(OutputStream*, uint32_t, const ScreenCapture*);
using Bytes = std::string;

// Stands for a NUL cell in fixture rows ("␀"), which a wide literal cannot hold readably.
constexpr wchar_t kNulMarker = 0x2400;

// A capture as the tests write it: rows of text and, for each, a row of
// attribute keys looked up in `legend`. Rows shorter than `columns` are filled
// with spaces; attribute rows are filled with the key '.'.
struct CaptureSpec {
    uint32_t columns;
    std::vector<std::wstring> rows;
    std::vector<std::string> attributeRows;   // empty: no attributes (/D)
    std::map<char, uint16_t> legend;
    uint16_t defaultAttribute = 7;
};

// Owns the cells of a capture and the record that points at them.
class Capture {
public:
    explicit Capture(const CaptureSpec& spec);
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    ScreenCapture record{};

private:
    std::vector<wchar_t> chars_;
    std::vector<uint16_t> attributes_;
};

// A folder of its own under the temporary path, removed with what it holds.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// The fixed run time of every golden: Monday, 4 March 2024, 09:05:07.
SYSTEMTIME FixedTime();

// Writes the capture with `writer` into a new file and returns the file's bytes.
struct WriterRun {
    StreamStatus status;
    Bytes bytes;
};
WriterRun RunWriter(Writer writer, uint32_t saveFlags, const ScreenCapture& capture, OutputEncoding encoding,
                    const std::wstring& path);

Bytes ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const Bytes& bytes);

// A text in the bytes of an encoding (Ascii: the ANSI code page).
Bytes Encode(const std::wstring& text, OutputEncoding encoding);
std::wstring FromUtf8(const std::string& text);

// Replaces every occurrence of `from` by `to`; in UTF-16 only at even offsets.
void ReplaceAll(Bytes& bytes, const Bytes& from, const Bytes& to, OutputEncoding encoding);

// A Linux path from the environment as Wine sees it (Z:\...).
std::wstring WinePath(const char* variable, const wchar_t* below);

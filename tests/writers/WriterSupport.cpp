/*
 * Builds fixtures for the writer tests and runs writers against them. Capture copies readable rows
 * into its own cell and attribute arrays and fills a ScreenCapture record that points into them,
 * so the record is usable only while that Capture lives. TempFolder makes a uniquely named
 * directory and deletes its files on destruction. RunWriter opens an output stream on a path, runs
 * the writer, closes the stream and reads the file back. The byte helpers build and patch expected
 * output for comparison.
 */
#include "WriterSupport.h"

#include <cstdlib>

// ---------------------------------------------------------------------------
// Captures

Capture::Capture(const CaptureSpec& spec)
{
    // The record is reset first, so fields this constructor leaves alone start from that state;
    // attributes is set only when attribute rows are given.
    ResetScreenCapture(record);
    const uint32_t rows = static_cast<uint32_t>(spec.rows.size());
    // Cells are row-major at row * columns + column; with 4 columns, row 1 column 2 is index 6.
    // Text past the column count is dropped, and short rows stay spaces.
    chars_.assign(static_cast<size_t>(rows) * spec.columns, L' ');
    for (uint32_t row = 0; row < rows; ++row) {
        const std::wstring& text = spec.rows[row];
        for (uint32_t column = 0; column < spec.columns && column < text.size(); ++column) {
            wchar_t cell = text[column];
            chars_[static_cast<size_t>(row) * spec.columns + column] = cell == kNulMarker ? L'\0' : cell;
        }
    }
    if (!spec.attributeRows.empty()) {
        // legend.at throws std::out_of_range for a key that is not in the legend, including '.',
        // which fills cells that no attribute row covers.
        attributes_.assign(chars_.size(), spec.legend.at('.'));
        for (uint32_t row = 0; row < rows && row < spec.attributeRows.size(); ++row) {
            const std::string& keys = spec.attributeRows[row];
            for (uint32_t column = 0; column < spec.columns && column < keys.size(); ++column)
                attributes_[static_cast<size_t>(row) * spec.columns + column] = spec.legend.at(keys[column]);
        }
        // Both pointers refer to member vectors, which is why copying is deleted.
        record.attributes = attributes_.data();
    }
    record.chars = chars_.data();
    record.rows = rows;
    record.columns = spec.columns;
    record.defaultAttribute = spec.defaultAttribute;
    // A fixed time keeps any timestamp the writers emit identical between runs.
    record.localTime = FixedTime();
}

SYSTEMTIME FixedTime()
{
    SYSTEMTIME time{};
    time.wYear = 2024;
    time.wMonth = 3;
    time.wDayOfWeek = 1;
    time.wDay = 4;
    time.wHour = 9;
    time.wMinute = 5;
    time.wSecond = 7;
    return time;
}

// ---------------------------------------------------------------------------
// Temporary folder

TempFolder::TempFolder()
{
    // The counter keeps two folders made by one process within the same tick apart.
    static unsigned counter = 0;
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    wchar_t name[64];
    wsprintfW(name, L"vantorle-writers-%u-%u-%u", GetCurrentProcessId(), GetTickCount(), ++counter);
    path_ = std::wstring(base) + name;
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder()
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Only plain files are deleted, so RemoveDirectoryW succeeds only if no subfolder
            // remains.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(File(found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path_.c_str());
}

// ---------------------------------------------------------------------------
// Files and bytes

WriterRun RunWriter(Writer writer, uint32_t saveFlags, const ScreenCapture& capture, OutputEncoding encoding,
                    const std::wstring& path)
{
    OutputStream* stream = OpenOutputStream(path.c_str(), encoding);
    if (stream == nullptr)
        return {GetLastError(), {}};
    StreamStatus status = writer(stream, saveFlags, &capture);
    // The file is read only after CloseOutputStream, so the bytes include whatever closing writes.
    CloseOutputStream(stream);
    return {status, ReadFileBytes(path)};
}

Bytes ReadFileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    Bytes bytes;
    char block[65536];
    DWORD read = 0;
    // The loop stops on a read failure or a zero-byte read at end of file; a file that cannot be
    // opened yields empty bytes, just like an empty file.
    while (ReadFile(file, block, sizeof block, &read, nullptr) && read != 0)
        bytes.append(block, read);
    CloseHandle(file);
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const Bytes& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure.
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(file);
    return ok;
}

Bytes Encode(const std::wstring& text, OutputEncoding encoding)
{
    // UTF-16 output is the raw wchar_t bytes, with no byte order mark added.
    if (encoding == Utf16)
        return Bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    if (text.empty())
        return {};
    const UINT codePage = encoding == Utf8 ? CP_UTF8 : CP_ACP;
    const int length = static_cast<int>(text.size());
    // The first call only measures; passing the length explicitly keeps any terminating NUL out of
    // the result.
    int size = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    Bytes bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
    return wide;
}

void ReplaceAll(Bytes& bytes, const Bytes& from, const Bytes& to, OutputEncoding encoding)
{
    if (from.empty())
        return;
    size_t position = 0;
    while ((position = bytes.find(from, position)) != Bytes::npos) {
        // An odd offset in UTF-16 would match across two code units, so the search moves on by one
        // byte.
        if (encoding == Utf16 && position % 2 != 0) {
            ++position;
            continue;
        }
        bytes.replace(position, from.size(), to);
        // The search resumes after the inserted text, so a `to` that contains `from` cannot loop
        // forever.
        position += to.size();
    }
}

std::wstring WinePath(const char* variable, const wchar_t* below)
{
    const char* value = std::getenv(variable);
    // An unset variable gives just "Z:", so the result becomes "Z:\" followed by `below`.
    std::wstring path = L"Z:" + FromUtf8(value != nullptr ? value : "");
    for (wchar_t& character : path) {
        if (character == L'/')
            character = L'\\';
    }
    return path + L"\\" + below;
}

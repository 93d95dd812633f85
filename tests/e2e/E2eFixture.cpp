#include "E2eFixture.h"

#include <cwctype>

#include "HostTestApi.h"

namespace {

std::wstring EnvironmentValue(const wchar_t* name)
{
    wchar_t value[32768];
    DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

// The folder of this program; vantorle.dll is built beside it.
std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring UniqueFolder()
{
    static unsigned counter = 0;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    wchar_t name[MAX_PATH + 64];
    wsprintfW(name, L"%svantorle-e2e-%lu-%u", base, GetCurrentProcessId(), counter++);
    return name;
}

void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with)
{
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::wstring FromCodePage(const std::string& bytes, UINT codePage)
{
    if (bytes.empty())
        return {};
    int length = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(size_t(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), text.data(), length);
    return text;
}

std::wstring DecodeEntities(const std::wstring& text)
{
    std::wstring out = text;
    ReplaceAll(out, L"&lt;", L"<");
    ReplaceAll(out, L"&gt;", L">");
    ReplaceAll(out, L"&amp;", L"&");
    return out;
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------

std::wstring SystemText(DWORD code)
{
    wchar_t text[1024];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, code, 0, text, 1024, nullptr);
    std::wstring result = length > 0 ? std::wstring(text, length) : L"Error " + std::to_wstring(int(code));
    while (!result.empty() && iswspace(result.back()))
        result.pop_back();
    return result;
}

std::string ReadBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char block[65536];
    DWORD read = 0;
    while (ReadFile(file, block, sizeof block, &read, nullptr) && read > 0)
        bytes.append(block, read);
    CloseHandle(file);
    return bytes;
}

std::wstring FromUtf8(const std::string& bytes)
{
    return FromCodePage(bytes, CP_UTF8);
}

std::wstring FromAnsi(const std::string& bytes)
{
    return FromCodePage(bytes, CP_ACP);
}

std::vector<std::wstring> SplitLines(const std::wstring& text, const std::wstring& lineEnd)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(lineEnd, start);
        if (end == std::wstring::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + lineEnd.size();
    }
    return lines;
}

std::vector<std::wstring> HtmlRows(const std::wstring& page)
{
    const size_t open = page.find(L"<pre>");
    const size_t close = page.find(L"</pre>");
    if (open == std::wstring::npos || close == std::wstring::npos || close < open)
        return {};
    std::wstring text;
    bool inTag = false;
    for (size_t i = open + 5; i < close; ++i) {
        if (page[i] == L'<')
            inTag = true;
        else if (page[i] == L'>' && inTag)
            inTag = false;
        else if (!inTag)
            text += page[i];
    }
    std::vector<std::wstring> rows = SplitLines(DecodeEntities(text), L"\n");
    for (std::wstring& row : rows) {
        while (!row.empty() && (row.back() == L' ' || row.back() == L'\r'))
            row.pop_back();
    }
    return rows;
}

std::wstring DecodeSaved(const std::string& bytes)
{
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return FromUtf8(bytes);
    return FromAnsi(bytes);
}

namespace {

// Plain-text lines, whichever of LF and CR LF ends them.
std::vector<std::wstring> TextRows(const std::wstring& text)
{
    std::vector<std::wstring> rows = SplitLines(text, L"\n");
    for (std::wstring& row : rows) {
        if (!row.empty() && row.back() == L'\r')
            row.pop_back();
    }
    return rows;
}

// RTF switches colours inside a row, so only runs of one colour are whole: the
// row numbers must appear in order, and no row outside the range.
void ExpectRtfRows(const std::wstring& document, const ConsolePicture& picture, int first, int last)
{
    EXPECT_EQ(document.rfind(L"{\\rtf1", 0), 0u);
    size_t at = 0;
    for (int row = first; row <= last && row < picture.textRows; ++row) {
        wchar_t number[16];
        wsprintfW(number, L"%05d", row);
        SCOPED_TRACE(row);
        at = document.find(number, at);
        ASSERT_NE(at, std::wstring::npos);
    }
    for (int row : {first - 1, last + 1}) {
        wchar_t number[16];
        wsprintfW(number, L"%05d", row);
        if (row >= 0 && row < picture.textRows) {
            EXPECT_EQ(document.find(number), std::wstring::npos) << row;
        }
    }
}

}  // namespace

void ExpectDocument(const std::wstring& text, Format format, const ConsolePicture& picture, int first,
                    int last, bool withBom)
{
    const std::vector<std::wstring> expected = ExpectedRows(picture, first, last);
    const bool hasBom = !text.empty() && text[0] == L'\xFEFF';
    if (format != Format::Rtf) {
        EXPECT_EQ(hasBom, withBom);
    }
    const std::wstring body = hasBom ? text.substr(1) : text;
    switch (format) {
    case Format::Text:
        EXPECT_EQ(TextRows(body), expected);
        break;
    case Format::Html:
        EXPECT_EQ(body.rfind(L"<!DOCTYPE html>", 0), 0u);
        EXPECT_EQ(HtmlRows(body), expected);
        break;
    case Format::Rtf:
        ExpectRtfRows(body, picture, first, last);
        break;
    case Format::None:
        break;
    }
}

std::wstring Substitute(const std::wstring& pattern, const std::wstring& folder,
                        const std::wstring& temporary)
{
    std::wstring text = pattern;
    ReplaceAll(text, L"{dir}", folder);
    ReplaceAll(text, L"{tmp}", temporary);
    return text;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

// ---- Fixture -----------------------------------------------------------------

void E2eTest::SetUp()
{
    folder_ = UniqueFolder();
    temporary_ = folder_ + L"\\tmp";
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << Narrow(folder_);
    ASSERT_TRUE(CreateDirectoryW(temporary_.c_str(), nullptr)) << Narrow(temporary_);
    savedTmp_ = EnvironmentValue(L"TMP");
    savedTemp_ = EnvironmentValue(L"TEMP");
    SetEnvironmentVariableW(L"TMP", temporary_.c_str());
    SetEnvironmentVariableW(L"TEMP", temporary_.c_str());

    HostReset();
    HostCaptureOutput(TRUE);
    std::wstring error;
    ASSERT_TRUE(plugin_.Load((ProgramFolder() + L"vantorle.dll").c_str(), &error)) << Narrow(error);
    HostClearOutput();   // the load message is not what the tests look at
}

void E2eTest::TearDown()
{
    plugin_.Unload();
    HostCaptureOutput(FALSE);
    HostReset();
    SetEnvironmentVariableW(L"TMP", savedTmp_.empty() ? nullptr : savedTmp_.c_str());
    SetEnvironmentVariableW(L"TEMP", savedTemp_.empty() ? nullptr : savedTemp_.c_str());
    RemoveTree(folder_);
}

void E2eTest::Paint(const ConsolePicture& picture)
{
    std::wstring error;
    ASSERT_TRUE(PaintConsole(picture, &error)) << Narrow(error);
}

int E2eTest::Run(const std::wstring& arguments)
{
    std::wstring text = Path(arguments);
    return plugin_.Run(L"vantorle", text.c_str());
}

std::wstring E2eTest::Variable(const wchar_t* name)
{
    std::wstring value;
    EXPECT_TRUE(plugin_.ReadVariable(name, &value)) << Narrow(name);
    return value;
}

std::wstring E2eTest::Output() const
{
    return HostStandardOutput();
}

std::wstring E2eTest::Error() const
{
    return HostStandardError();
}

void E2eTest::ClearOutput() const
{
    HostClearOutput();
}

std::vector<std::wstring> E2eTest::TemporaryFiles() const
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((temporary_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::wstring E2eTest::ClipboardText() const
{
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return L"<clipboard not available>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* locked = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = locked;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void E2eTest::EmptyTheClipboard() const
{
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

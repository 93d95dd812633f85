/*
 * Reads saved output back as wide text, splits it into rows and checks it against the rows the
 * painted console should give. DecodeSaved picks a decoding from the leading bytes. ExpectDocument
 * compares plain-text or HTML rows with ExpectedRows, while for RTF it only checks the order and
 * range of the row numbers. Paint turns a PaintConsole failure into a fatal assertion.
 */
#include "E2eFixture.h"

namespace {

std::wstring FromCodePage(const std::string& bytes, UINT codePage)
{
    // MultiByteToWideChar fails on a zero-length input, so empty input returns early.
    if (bytes.empty())
        return {};
    // The first call, with no output buffer, only measures; the second fills a string of that
    // length.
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
    // "&amp;" goes last, so "&amp;lt;" becomes "&lt;" rather than "<".
    ReplaceAll(out, L"&amp;", L"&");
    return out;
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------

std::string ReadBytes(const std::wstring& path)
{
    // FILE_SHARE_WRITE lets a file be read while another handle still has it open for writing. A
    // missing file reads as an empty string.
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
    // Empty text gives no lines, and a trailing line end adds no empty line: "a\nb\n" gives {"a",
    // "b"}.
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
    // Starts after the five characters of "<pre>" and keeps only text outside tags.
    for (size_t i = open + 5; i < close; ++i) {
        if (page[i] == L'<')
            inTag = true;
        else if (page[i] == L'>' && inTag)
            inTag = false;
        else if (!inTag)
            text += page[i];
    }
    // Entities are decoded after the tags are stripped, so an escaped "&lt;tag&gt;" survives as
    // text and is not dropped as a tag.
    std::vector<std::wstring> rows = SplitLines(DecodeEntities(text), L"\n");
    for (std::wstring& row : rows) {
        // Trailing spaces and CR are dropped to match ExpectedRows, which has no trailing blanks.
        while (!row.empty() && (row.back() == L' ' || row.back() == L'\r'))
            row.pop_back();
    }
    return rows;
}

std::wstring DecodeSaved(const std::string& bytes)
{
    // A UTF-16LE byte order mark means the bytes are reinterpreted as wchar_t directly. The mark
    // stays as the first character for ExpectDocument, and an odd last byte is dropped.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return FromUtf8(bytes);
    // Without a UTF-8 byte order mark, the bytes are taken as the ANSI code page.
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
    // rfind from position 0 only tests whether the document starts with the RTF header.
    EXPECT_EQ(document.rfind(L"{\\rtf1", 0), 0u);
    size_t at = 0;
    for (int row = first; row <= last && row < picture.textRows; ++row) {
        wchar_t number[16];
        wsprintfW(number, L"%05d", row);
        SCOPED_TRACE(row);
        // Each search starts at the previous match, so the numbers must appear in row order.
        at = document.find(number, at);
        ASSERT_NE(at, std::wstring::npos);
    }
    // Only the neighbouring rows are checked for absence, and only when they hold text.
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
    // RTF is exempt from the byte-order-mark check.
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

// ---- Fixture -----------------------------------------------------------------

void E2eTest::Paint(const ConsolePicture& picture)
{
    std::wstring error;
    // A failed ASSERT returns only from Paint, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test.
    ASSERT_TRUE(PaintConsole(picture, &error)) << Narrow(error);
}

// The HTML writer. The page is written in named steps: head (with the style
// element), body start, rows, end. The rows keep one piece of state, the
// attribute now in force, and write markup only when a cell's attribute
// differs from it; a span stays open across line ends until that happens.
#include "output/HtmlWriter.h"

#include "output/Colour.h"
#include "output/TextWriter.h"

namespace {

constexpr uint32_t kEscapedChars = 8192;
constexpr uint16_t kNoAttribute = 0xFFFF;
constexpr wchar_t kVersionText[] = L"1.4.7.1";

// ---------------------------------------------------------------------------
// Small writing steps

// The entity that stands for a character, or null when it stands for itself.
const wchar_t* EntityFor(wchar_t character)
{
    switch (character) {
    case L'&': return L"&amp;";
    case L'<': return L"&lt;";
    case L'>': return L"&gt;";
    case 0x18: return L"&uarr;";
    case 0x19: return L"&darr;";
    case 0x1A: return L"&rarr;";
    case 0x1B: return L"&larr;";
    default: return nullptr;
    }
}

// The /X address as the value of a double-quoted attribute: the characters
// that could end the value or start markup become entities, so the address
// can neither break the page nor add to it.
StreamStatus WriteAttributeValue(OutputStream* stream, const wchar_t* text)
{
    for (; *text != L'\0'; ++text) {
        const wchar_t* entity = nullptr;
        switch (*text) {
        case L'&': entity = L"&amp;"; break;
        case L'"': entity = L"&quot;"; break;
        case L'<': entity = L"&lt;"; break;
        case L'>': entity = L"&gt;"; break;
        default: break;
        }
        StreamStatus status = entity != nullptr ? WriteOutputStream(stream, entity) : PutOutputChar(stream, *text);
        if (status != 0)
            return status;
    }
    return 0;
}

// The /Y declarations inside the style element: "<" is written as the CSS
// escape "\3C ", so no text of the command line can close the element and go
// on as markup. A declaration never needs a literal "<".
StreamStatus WriteStyleText(OutputStream* stream, const wchar_t* text)
{
    for (; *text != L'\0'; ++text) {
        StreamStatus status = *text == L'<' ? WriteOutputStream(stream, L"\\3C ") : PutOutputChar(stream, *text);
        if (status != 0)
            return status;
    }
    return 0;
}

bool IsGiven(const wchar_t* text)
{
    return text != nullptr && text[0] != L'\0';
}

// ---------------------------------------------------------------------------
// Style element

// The `pre` rule: the default colours, the user's declarations of /Y in place
// of the border, and the font size. /Y is written piecewise, so its length is
// not limited.
StreamStatus WritePreRule(OutputStream* stream, const ColourValue* palette, const ScreenCapture* capture)
{
    const wchar_t* foreground = ColourToText(palette[ForegroundIndex(capture->defaultAttribute)]);
    const wchar_t* background = ColourToText(palette[BackgroundIndex(capture->defaultAttribute)]);
    const wchar_t* preStyle = capture->preStyle;

    if (!IsGiven(preStyle)) {
        if (StreamStatus status = WriteFormattedLine(stream,
                L"\tPRE \t{ display: inline-block; color: %s; background-color: %s; "
                L"border: 4px inset %s; padding: 6px; margin-left: 5px; ",
                foreground, background, foreground))
            return status;
        if (capture->fontSize != 0) {
            if (StreamStatus status = WriteFormattedLine(stream, L"font-size: %upt; ", capture->fontSize))
                return status;
        }
    } else {
        const size_t length = static_cast<size_t>(lstrlenW(preStyle));
        const wchar_t* separator = preStyle[length - 1] == L';' ? L"" : L";";
        StreamStatus status = capture->fontSize != 0
            ? WriteFormattedLine(stream, L"\tPRE \t{ font-size: %upt; ", capture->fontSize)
            : WriteOutputStream(stream, L"\tPRE \t{ ");
        if (status == 0)
            status = WriteStyleText(stream, preStyle);
        if (status == 0)
            status = WriteOutputStream(stream, separator);
        if (status == 0)
            status = WriteFormattedLine(stream, L" display: inline-block; color: %s; background-color: %s; ",
                                        foreground, background);
        if (status != 0)
            return status;
    }
    return WritePieces(stream, {L"}", capture->lineEnd});
}

// One rule per attribute that occurs in the capture, the default excepted;
// the occurrences are found in one pass over the attributes.
StreamStatus WriteClassRules(OutputStream* stream, const ColourValue* palette, const ScreenCapture* capture)
{
    uint32_t occurrences[256] = {};
    const size_t cells = static_cast<size_t>(capture->rows) * capture->columns;
    for (size_t cell = 0; cell < cells; ++cell)
        ++occurrences[capture->attributes[cell] & 0xFF];

    const unsigned defaultAttribute = capture->defaultAttribute & 0xFF;
    for (unsigned value = 0; value < 256; ++value) {
        if (occurrences[value] == 0 || value == defaultAttribute)
            continue;
        if (StreamStatus status = WriteFormattedLine(stream, L"\t.X%02x\t{ color: %s; background-color: %s; }%s",
                value, ColourToText(palette[ForegroundIndex(value)]),
                ColourToText(palette[BackgroundIndex(value)]), capture->lineEnd))
            return status;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Rows

struct RowState {
    unsigned current = kNoAttribute;   // low byte of the attribute in force
    bool spanOpen = false;
};

// Closes the open span and opens one for `attribute` unless it is the default.
StreamStatus SwitchAttribute(OutputStream* stream, RowState& state, unsigned attribute, unsigned defaultAttribute)
{
    if (state.spanOpen) {
        if (StreamStatus status = WriteOutputStream(stream, L"</span>"))
            return status;
        state.spanOpen = false;
    }
    state.current = attribute;
    if (attribute == defaultAttribute)
        return 0;
    static const wchar_t kHexDigits[] = L"0123456789abcdef";
    wchar_t open[] = L"<span class=\"X00\">";
    open[14] = kHexDigits[attribute >> 4];
    open[15] = kHexDigits[attribute & 0x0F];
    if (StreamStatus status = WriteOutputStream(stream, open))
        return status;
    state.spanOpen = true;
    return 0;
}

StreamStatus WriteHtmlCharacter(OutputStream* stream, wchar_t character)
{
    if (character > L'>')
        return PutOutputChar(stream, character);
    if (const wchar_t* entity = EntityFor(character))
        return WriteOutputStream(stream, entity);
    return character == L'\0' ? 0 : PutOutputChar(stream, character);
}

// Cells kept of a row after the first: trailing spaces go while they lie on
// the default background; a coloured bar of spaces stays.
uint32_t KeptHtmlCells(const wchar_t* cells, const uint16_t* attributes, uint32_t count, unsigned defaultBackground)
{
    while (count > 0 && cells[count - 1] == L' ' &&
           (attributes == nullptr || BackgroundIndex(attributes[count - 1]) == defaultBackground))
        --count;
    return count;
}

StreamStatus WriteHtmlRow(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture, uint32_t row,
                          RowState& state)
{
    const size_t offset = static_cast<size_t>(row) * capture->columns;
    const wchar_t* cells = capture->chars + offset;
    const uint16_t* attributes = capture->attributes != nullptr ? capture->attributes + offset : nullptr;
    const unsigned defaultAttribute = capture->defaultAttribute & 0xFF;
    const uint32_t kept = row == 0 ? capture->columns
        : KeptHtmlCells(cells, attributes, capture->columns, BackgroundIndex(defaultAttribute));

    if (saveFlags & LineNumbers) {
        if (attributes != nullptr && state.current != defaultAttribute) {
            if (StreamStatus status = SwitchAttribute(stream, state, defaultAttribute, defaultAttribute))
                return status;
        }
        if (StreamStatus status = WriteRowNumber(stream, row + 1))
            return status;
    }
    for (uint32_t column = 0; column < kept; ++column) {
        if (PairNeedsFlush(stream, cells, column, kept)) {
            if (StreamStatus status = FlushOutputStream(stream))
                return status;
        }
        if (attributes != nullptr && (attributes[column] & 0xFFu) != state.current) {
            if (StreamStatus status = SwitchAttribute(stream, state, attributes[column] & 0xFF, defaultAttribute))
                return status;
        }
        if (StreamStatus status = WriteHtmlCharacter(stream, cells[column]))
            return status;
    }
    return WriteOutputStream(stream, capture->lineEnd);
}

// The rows inside `pre`, and the span still open after the last of them.
StreamStatus WriteHtmlRows(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    RowState state;
    for (uint32_t row = 0; row < capture->rows; ++row) {
        if (StreamStatus status = WriteHtmlRow(stream, saveFlags, capture, row, state))
            return status;
    }
    return state.spanOpen ? WriteOutputStream(stream, L"</span>") : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Escaping

StreamStatus EscapeHtml(const wchar_t* text, wchar_t* output)
{
    if (text == nullptr || output == nullptr)
        return kStreamMissing;
    // Built apart from the output, which may be the text's own buffer. An
    // entity or character that no longer fits is dropped whole.
    wchar_t escaped[kEscapedChars];
    uint32_t length = 0;
    for (; *text != L'\0'; ++text) {
        if (const wchar_t* entity = EntityFor(*text)) {
            const uint32_t size = static_cast<uint32_t>(lstrlenW(entity));
            if (length + size < kEscapedChars) {
                for (uint32_t i = 0; i < size; ++i)
                    escaped[length++] = entity[i];
            }
        } else if (length + 1 < kEscapedChars) {
            escaped[length++] = *text;
        }
    }
    for (uint32_t i = 0; i < length; ++i)
        output[i] = escaped[i];
    output[length] = L'\0';
    return 0;
}

// ---------------------------------------------------------------------------
// The page's steps

StreamStatus WriteHtmlHead(OutputStream* stream, const wchar_t* title, uint32_t saveFlags,
                           const ColourValue* palette, const ScreenCapture* capture)
{
    if (capture == nullptr || palette == nullptr)
        return kStreamMissing;
    const wchar_t* lineEnd = capture->lineEnd;
    const SYSTEMTIME& time = capture->localTime;
    if (StreamStatus status = WritePieces(stream, {L"<!DOCTYPE html>", lineEnd, L"<html lang=\"zxx\">", lineEnd,
                                                lineEnd, L"<head>", lineEnd}))
        return status;
    const wchar_t* charset = stream->encoding == Utf8 ? L"<meta charset=\"UTF-8\">" : L"<meta charset=\"UTF-16LE\">";
    if (StreamStatus status = WritePieces(stream, {charset, lineEnd}))
        return status;
    if (StreamStatus status = WriteFormattedLine(stream, L"<!-- Vantorle v%s  run %04u-%02u-%02u %02u:%02u:%02u -->%s",
            kVersionText, time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, lineEnd))
        return status;
    if (IsGiven(title)) {
        if (StreamStatus status = WritePieces(stream, {L"<title>", title, L"</title>", lineEnd}))
            return status;
    }
    if (StreamStatus status = WriteHtmlStyle(stream, saveFlags, palette, capture))
        return status;
    if (IsGiven(capture->styleSheet)) {
        StreamStatus status = WriteOutputStream(stream, L"<link rel=\"stylesheet\" href=\"");
        if (status == 0)
            status = WriteAttributeValue(stream, capture->styleSheet);
        if (status == 0)
            status = WritePieces(stream, {L"\">", lineEnd});
        if (status != 0)
            return status;
    }
    return WritePieces(stream, {L"</head>", lineEnd, lineEnd});
}

StreamStatus WriteHtmlStyle(OutputStream* stream, uint32_t saveFlags, const ColourValue* palette,
                            const ScreenCapture* capture)
{
    if (capture == nullptr || palette == nullptr)
        return kStreamMissing;
    const wchar_t* lineEnd = capture->lineEnd;
    if (StreamStatus status = WritePieces(stream, {L"<style>", lineEnd}))
        return status;
    if (StreamStatus status = WriteFormattedLine(stream, L"\tBODY\t{ background-color: %s; }%s",
                                                 ColourToText(capture->pageColour), lineEnd))
        return status;
    if (StreamStatus status = WritePreRule(stream, palette, capture))
        return status;
    if (saveFlags & HeaderLine) {
        if (StreamStatus status = WritePieces(stream, {L"\tH1  \t{ font-size: 1.2em; margin-left: 5px; }", lineEnd}))
            return status;
    }
    if (capture->attributes != nullptr) {
        if (StreamStatus status = WriteClassRules(stream, palette, capture))
            return status;
    }
    return WritePieces(stream, {L"</style>", lineEnd});
}

StreamStatus WriteHtmlBodyStart(OutputStream* stream, const wchar_t* title, const wchar_t* lineEnd)
{
    if (StreamStatus status = WritePieces(stream, {L"<body>", lineEnd}))
        return status;
    if (title != nullptr) {
        if (StreamStatus status = WritePieces(stream, {L"<h1>", title, L"</h1>", lineEnd}))
            return status;
    }
    return WriteOutputStream(stream, L"<pre>");
}

StreamStatus WriteHtmlEnd(OutputStream* stream, const wchar_t* lineEnd)
{
    return WritePieces(stream, {L"</pre>", lineEnd, L"</body>", lineEnd, L"</html>", lineEnd});
}

// ---------------------------------------------------------------------------
// The writer

StreamStatus WriteHtml(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    if (stream == nullptr || capture == nullptr || (capture->chars == nullptr && capture->rows != 0))
        return kStreamMissing;
    const ColourValue* palette = capture->palette != nullptr ? capture->palette : DefaultPalette;

    wchar_t title[kEscapedChars];
    FormatTitle(title, capture->localTime);
    EscapeHtml(title, title);

    // A mark that cannot be placed is left out; the page itself still goes on.
    if (!(saveFlags & NoBom))
        PutOutputChar(stream, 0xFEFF);

    if (StreamStatus status = WriteHtmlHead(stream, title, saveFlags, palette, capture))
        return status;
    if (StreamStatus status = WriteHtmlBodyStart(stream, (saveFlags & HeaderLine) ? title : nullptr,
                                                 capture->lineEnd))
        return status;
    if (StreamStatus status = WriteHtmlRows(stream, saveFlags, capture))
        return status;
    if (StreamStatus status = WriteHtmlEnd(stream, capture->lineEnd))
        return status;
    return FlushOutputStream(stream);
}

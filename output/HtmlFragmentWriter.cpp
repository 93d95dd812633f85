// The clipboard's HTML fragment and the "HTML Format" document around it. The
// rows are the page's (HtmlText), with spans that carry their colours inline
// and <br> for every row end, so that neither a lost style sheet nor a lost
// white-space rule loses a colour or a line.
#include "output/HtmlFragmentWriter.h"

#include <algorithm>

#include "output/Colour.h"
#include "output/HtmlText.h"
#include "output/WriterSteps.h"

namespace {

constexpr wchar_t kFontFamily[] = L"Consolas, 'Courier New', monospace";
constexpr wchar_t kRowEnd[] = L"<br>";

// The span of an attribute: its two colours, inline.
constexpr wchar_t kSpanColour[] = L"<span style=\"color: ";
constexpr wchar_t kSpanBackground[] = L"; background-color: ";
constexpr wchar_t kSpanEnd[] = L"\">";
constexpr uint32_t kColourChars = 7;   // "#rrggbb"

wchar_t* PutStyleSpan(wchar_t* out, unsigned attribute, const HtmlSpans& spans)
{
    out = PutLiteral(out, kSpanColour);
    out = PutText(out, spans.colours[ForegroundIndex(attribute)]);
    out = PutLiteral(out, kSpanBackground);
    out = PutText(out, spans.colours[BackgroundIndex(attribute)]);
    return PutLiteral(out, kSpanEnd);
}

constexpr uint32_t kStyleSpanLength =
    (sizeof kSpanColour + sizeof kSpanBackground + sizeof kSpanEnd) / sizeof(wchar_t) - 3 + 2 * kColourChars;
static_assert(kStyleSpanLength <= kLongestSpanOpen, "a span must fit the rows' room for markup");

// The sixteen colours as text, once per fragment rather than once per span.
void FillStyleSpans(HtmlSpans& spans, const ColourValue* palette)
{
    spans.putOpen = PutStyleSpan;
    spans.longestOpen = kStyleSpanLength;
    for (unsigned number = 0; number < 16; ++number)
        lstrcpynW(spans.colours[number], ColourToText(palette[number]), kColourChars + 1);
}

// The pre element's start: everything the rows need to look as they do in the
// console, in its style attribute.
StreamStatus WriteFragmentStart(OutputStream* stream, const ColourValue* palette, const ScreenCapture* capture)
{
    if (StreamStatus status = WritePieces(stream, {L"<pre style=\"white-space: pre; font-family: ", kFontFamily,
                                                   L"; "}))
        return status;
    if (capture->fontSize != 0) {
        if (StreamStatus status = WriteFormattedLine(stream, L"font-size: %upt; ", capture->fontSize))
            return status;
    }
    return WriteFormattedLine(stream, L"color: %s; background-color: %s\">",
                              ColourToText(palette[ForegroundIndex(capture->defaultAttribute)]),
                              ColourToText(palette[BackgroundIndex(capture->defaultAttribute)]));
}

// /T: the title in bold, then one empty line, in the default colours.
StreamStatus WriteFragmentHeading(OutputStream* stream, const ScreenCapture* capture)
{
    wchar_t title[kEscapedChars];
    FormatTitle(title, capture->localTime);
    EscapeHtml(title, title);
    return WritePieces(stream, {L"<b>", title, L"</b>", kRowEnd, kRowEnd});
}

StreamStatus WriteFragmentRows(OutputStream* stream, const HtmlSpans& spans, uint32_t saveFlags,
                               const ScreenCapture* capture)
{
    const unsigned defaultBackground = BackgroundIndex(capture->defaultAttribute & 0xFF);
    HtmlRowState state;
    for (uint32_t row = 0; row < capture->rows; ++row) {
        const size_t offset = static_cast<size_t>(row) * capture->columns;
        const uint16_t* attributes = capture->attributes != nullptr ? capture->attributes + offset : nullptr;
        const uint32_t kept = KeptOnBackground(capture->chars + offset, attributes, capture->columns, defaultBackground);
        if (StreamStatus status = WriteHtmlRowCells(stream, spans, state, saveFlags, capture, row, kept))
            return status;
        if (StreamStatus status = WriteOutputStream(stream, kRowEnd))
            return status;
    }
    return state.spanOpen ? WriteOutputStream(stream, L"</span>") : 0;
}

// ---------------------------------------------------------------------------
// The HTML Format header

// Every number has ten digits, so the header keeps its length when the
// numbers are filled in.
constexpr wchar_t kHeaderFormat[] = L"Version:0.9\r\nStartHTML:%010I64u\r\nEndHTML:%010I64u\r\n"
                                    L"StartFragment:%010I64u\r\nEndFragment:%010I64u\r\n";
constexpr uint64_t kLargestOffset = 9999999999;
constexpr uint32_t kHeaderChars = 128;

struct HtmlOffsets {
    uint64_t startHtml;
    uint64_t endHtml;
    uint64_t startFragment;
    uint64_t endFragment;
};

uint32_t FormatHeader(wchar_t (&header)[kHeaderChars], const HtmlOffsets& offsets)
{
    return static_cast<uint32_t>(wsprintfW(header, kHeaderFormat, offsets.startHtml, offsets.endHtml,
                                           offsets.startFragment, offsets.endFragment));
}

// The byte offset of what comes next: all that is buffered goes out first.
StreamStatus MarkOffset(OutputStream* stream, uint64_t* offset)
{
    StreamStatus status = FlushOutputStream(stream);
    *offset = stream->bytes;
    return status;
}

// The header again, with the offsets now known, over the zeros written first.
StreamStatus FillHeader(OutputStream* stream, const HtmlOffsets& offsets)
{
    if (offsets.endHtml > kLargestOffset)
        return ERROR_ARITHMETIC_OVERFLOW;
    wchar_t header[kHeaderChars];
    const uint32_t length = FormatHeader(header, offsets);
    char bytes[kHeaderChars];
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(header[i]);
    return OverwriteOutputBytes(stream, 0, bytes, length);
}

}  // namespace

StreamStatus WriteHtmlFragment(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    if (stream == nullptr || capture == nullptr || (capture->chars == nullptr && capture->rows != 0))
        return kStreamMissing;
    const ColourValue* palette = capture->palette != nullptr ? capture->palette : DefaultPalette;
    HtmlSpans spans;
    FillStyleSpans(spans, palette);

    if (StreamStatus status = WriteFragmentStart(stream, palette, capture))
        return status;
    if (saveFlags & HeaderLine) {
        if (StreamStatus status = WriteFragmentHeading(stream, capture))
            return status;
    }
    if (StreamStatus status = WriteFragmentRows(stream, spans, saveFlags, capture))
        return status;
    return WriteOutputStream(stream, L"</pre>");
}

StreamStatus WriteHtmlClipboard(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    if (stream == nullptr || capture == nullptr)
        return kStreamMissing;
    if (!stream->isMemory || stream->codePage != CP_UTF8)
        return ERROR_INVALID_FUNCTION;
    HtmlOffsets offsets{};
    wchar_t header[kHeaderChars];
    FormatHeader(header, offsets);
    StreamStatus status = WriteOutputStream(stream, header);
    if (status == 0)
        status = MarkOffset(stream, &offsets.startHtml);
    if (status == 0)
        status = WriteOutputStream(stream, L"<html><body><!--StartFragment-->");
    if (status == 0)
        status = MarkOffset(stream, &offsets.startFragment);
    if (status == 0)
        status = WriteHtmlFragment(stream, saveFlags, capture);
    if (status == 0)
        status = MarkOffset(stream, &offsets.endFragment);
    if (status == 0)
        status = WriteOutputStream(stream, L"<!--EndFragment--></body></html>");
    if (status == 0)
        status = MarkOffset(stream, &offsets.endHtml);
    // The closing NUL, which no offset counts.
    if (status == 0)
        status = PutOutputChar(stream, L'\0');
    if (status == 0)
        status = FlushOutputStream(stream);
    return status != 0 ? status : FillHeader(stream, offsets);
}

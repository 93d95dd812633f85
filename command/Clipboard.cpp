// The formatted clipboard copies. Each is written through a UTF-8 memory
// stream, by the same writers and counters as a file, into a movable global
// block that the clipboard later takes as it is.
#include "command/Clipboard.h"

#include "output/HtmlFragmentWriter.h"
#include "output/OutputStream.h"
#include "output/RtfWriter.h"

namespace {

using PayloadWriter = StreamStatus (*)(OutputStream*, uint32_t, const ScreenCapture*);

// The RTF document as its file would hold it, then the NUL that ends the
// format. Every character beyond ASCII is a \u escape, so the UTF-8 stream
// writes 7-bit bytes and the ANSI code page plays no part.
StreamStatus WriteRtfClipboard(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    if (StreamStatus status = WriteRtf(stream, saveFlags, capture))
        return status;
    if (StreamStatus status = PutOutputChar(stream, L'\0'))
        return status;
    return FlushOutputStream(stream);
}

// Runs `writer` into a new memory stream with `palette`, and takes the block.
DWORD BuildPayload(PayloadWriter writer, const ScreenCapture& capture, uint32_t saveFlags,
                   const ColourValue* palette, ClipboardItem& item)
{
    ScreenCapture coloured = capture;
    coloured.palette = palette;
    StreamOwner stream(OpenMemoryStream(Utf8, ExpectedClipboardBytes(capture)));
    if (!stream)
        return LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
    if (StreamStatus status = writer(stream.get(), saveFlags, &coloured))
        return status;
    HGLOBAL block = nullptr;
    if (StreamStatus status = TakeOutputMemory(stream.get(), &block))
        return status;
    item.memory.reset(block);
    return ERROR_SUCCESS;
}

DWORD RegisterFormat(const wchar_t* name, UINT* format)
{
    *format = RegisterClipboardFormatW(name);
    return *format != 0 ? ERROR_SUCCESS : LastErrorOr(ERROR_INVALID_DATA);
}

}  // namespace

uint64_t ExpectedClipboardBytes(const ScreenCapture& capture)
{
    return uint64_t{capture.rows} * capture.columns * 3 / 2;
}

DWORD BuildRichClipboard(const ScreenCapture& capture, uint32_t saveFlags, const ColourValue* chosenPalette,
                         ClipboardItem (&items)[kRichClipboardItems])
{
    ClipboardItem& html = items[0];
    ClipboardItem& rtf = items[1];
    if (DWORD status = RegisterFormat(L"HTML Format", &html.format))
        return status;
    if (DWORD status = RegisterFormat(L"Rich Text Format", &rtf.format))
        return status;
    const ColourValue* htmlPalette = chosenPalette != nullptr ? chosenPalette : DefaultPalette;
    const ColourValue* rtfPalette = chosenPalette != nullptr ? chosenPalette : RtfPalette;
    if (DWORD status = BuildPayload(WriteHtmlClipboard, capture, saveFlags, htmlPalette, html))
        return status;
    return BuildPayload(WriteRtfClipboard, capture, saveFlags, rtfPalette, rtf);
}

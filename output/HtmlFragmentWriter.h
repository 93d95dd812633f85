// The clipboard's HTML: a fragment that keeps its look with inline styles
// alone, since the programs it is pasted into (web mail, chat, editable web
// pages) keep only the fragment and drop the head and every style sheet; and
// the "HTML Format" document around it, with its header of byte offsets.
#pragma once

#include "output/OutputStream.h"
#include "output/ScreenCapture.h"

// One pre element with the font, the default colours and white-space: pre in
// its style; a span with inline colours per run of one attribute; <br> after
// every row and no line break of its own. The capture's palette gives the
// colours (DefaultPalette when it has none).
StreamStatus WriteHtmlFragment(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);

// The "HTML Format" payload: the ASCII header (Version, StartHTML, EndHTML,
// StartFragment, EndFragment: byte offsets of ten digits each), then
// <html><body><!--StartFragment-->, the fragment, <!--EndFragment--></body></html>
// and a NUL that no offset counts. The offsets are filled in at the end, so
// the stream must be a UTF-8 memory stream.
StreamStatus WriteHtmlClipboard(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);

// The formatted copies that CLIP: puts beside the text with /H and /R: the
// "HTML Format" fragment and the "Rich Text Format" document, built in memory
// from the capture before the clipboard is opened.
#pragma once

#include <windows.h>
#include <cstdint>

#include "command/Destinations.h"
#include "output/ScreenCapture.h"

constexpr size_t kRichClipboardItems = 2;

// The first block of a payload's memory stream: a byte and a half per cell
// holds the text of a full console with its markup, so a payload is seldom
// moved to grow. Pages the writer never reaches cost nothing, and the block
// is cut to size at the end.
uint64_t ExpectedClipboardBytes(const ScreenCapture& capture);

// Builds both payloads into `items`, HTML Format first. `chosenPalette` is the
// console's palette (/CP) or the user's (/P), which both formats take; null
// gives each format the palette its saved file would have (DefaultPalette for
// HTML, RtfPalette for RTF). 0 or a Windows error code; the items own their
// blocks either way.
DWORD BuildRichClipboard(const ScreenCapture& capture, uint32_t saveFlags, const ColourValue* chosenPalette,
                         ClipboardItem (&items)[kRichClipboardItems]);

// The HTML writer: one pre element, a span per run of a non-default attribute,
// and a style element with a class for every attribute that occurs.
#pragma once

#include "output/HtmlText.h"
#include "output/OutputStream.h"
#include "output/ScreenCapture.h"

StreamStatus WriteHtml(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);

// The page's steps, in the order they are written. `title` is already escaped;
// WriteHtmlBodyStart takes null when no heading is wanted.
StreamStatus WriteHtmlHead(OutputStream* stream, const wchar_t* title, uint32_t saveFlags,
                           const ColourValue* palette, const ScreenCapture* capture);
StreamStatus WriteHtmlStyle(OutputStream* stream, uint32_t saveFlags, const ColourValue* palette,
                            const ScreenCapture* capture);
StreamStatus WriteHtmlBodyStart(OutputStream* stream, const wchar_t* title, const wchar_t* lineEnd);
StreamStatus WriteHtmlEnd(OutputStream* stream, const wchar_t* lineEnd);

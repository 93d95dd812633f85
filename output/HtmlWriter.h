// The HTML writer: one pre element, a span per run of a non-default attribute,
// and a style element with a class for every attribute that occurs.
#pragma once

#include "output/OutputStream.h"
#include "output/ScreenCapture.h"

// Entities for & < > and the arrows U+0018..U+001B (8,192 characters of output;
// output may be the text's own buffer). 0, or kStreamMissing for a null argument.
StreamStatus EscapeHtml(const wchar_t* text, wchar_t* output);

StreamStatus WriteHtml(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);

// The page's steps, in the order they are written. `title` is already escaped;
// WriteHtmlBodyStart takes null when no heading is wanted.
StreamStatus WriteHtmlHead(OutputStream* stream, const wchar_t* title, uint32_t saveFlags,
                           const ColourValue* palette, const ScreenCapture* capture);
StreamStatus WriteHtmlStyle(OutputStream* stream, uint32_t saveFlags, const ColourValue* palette,
                            const ScreenCapture* capture);
StreamStatus WriteHtmlBodyStart(OutputStream* stream, const wchar_t* title, const wchar_t* lineEnd);
StreamStatus WriteHtmlEnd(OutputStream* stream, const wchar_t* lineEnd);

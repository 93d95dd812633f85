// The HTML writer: one pre element, a span per run of a non-default attribute,
// and a style element with a class for every attribute that occurs.
#pragma once

#include "command/RunRecords.h"
#include "output/OutputStream.h"

// Entities for & < > and the arrows U+0018..U+001B (8,192 characters of output;
// output may be the text's own buffer). 0, or kStreamMissing for a null argument.
StreamStatus EscapeHtml(const wchar_t* text, wchar_t* output);

StreamStatus WriteHtml(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture);

// The text of the HTML documents, shared by the page and the clipboard's
// fragment: entities, the cells' text, trimming, and the rows' runs of one
// attribute with their spans. The two differ only in what opens a span (a
// class or an inline style) and in what ends a row.
#pragma once

#include <cstdint>

#include "output/OutputStream.h"
#include "output/ScreenCapture.h"

constexpr uint32_t kEscapedChars = 8192;
constexpr uint32_t kLongestSpanOpen = 64;

// Entities for & < > and the arrows U+0018..U+001B (8,192 characters of output;
// output may be the text's own buffer). 0, or kStreamMissing for a null argument.
StreamStatus EscapeHtml(const wchar_t* text, wchar_t* output);

// What opens a span for an attribute: `putOpen` stores it from `out` on (at
// most `longestOpen` units, never more than kLongestSpanOpen) and returns the
// new end. `colours` holds the
// palette's sixteen colours as text, for a document that writes them inline.
struct HtmlSpans {
    wchar_t* (*putOpen)(wchar_t* out, unsigned attribute, const HtmlSpans& spans);
    uint32_t longestOpen;
    wchar_t colours[16][8];
};

// The attribute in force while the rows are written: markup is written only
// when a cell's attribute differs from it, and a span stays open across row
// ends until that happens.
struct HtmlRowState {
    unsigned current = 0xFFFF;   // low byte of the attribute in force; 0xFFFF before the first
    bool spanOpen = false;
};

// The row number (/L, in the default colours) and cells [0, kept) of a row:
// spans where the attribute changes, entities, a surrogate pair never split.
StreamStatus WriteHtmlRowCells(OutputStream* stream, const HtmlSpans& spans, HtmlRowState& state, uint32_t saveFlags,
                               const ScreenCapture* capture, uint32_t row, uint32_t kept);

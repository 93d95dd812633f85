// What the end-to-end tests put into their own console before running the
// command: a buffer size, rows of known text in three colours, a cursor and a
// window. Painting uses a few large writes, since Wine's console is slow per call.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ConsolePicture {
    SHORT columns;        // buffer width
    SHORT rows;           // buffer height
    SHORT textRows;       // rows 0 .. textRows - 1 hold text, the rest are blank
    SHORT cursorRow;
    SMALL_RECT window;    // set after the cursor, which would scroll it
    bool fullRows;        // text runs to the last column
};

// Attributes the text is painted in; the console's current attribute is kPlain.
constexpr WORD kPlain = 0x07;
constexpr WORD kLabel = 0x0A;     // "Row", bright green
constexpr WORD kNumber = 0x1E;    // the row number, yellow on blue

// The text of a row as painted (no trailing blanks), cut to the buffer width.
std::wstring RowText(const ConsolePicture& picture, int row);

// The rows first..last as a plain-text save shows them: trailing blanks gone.
std::vector<std::wstring> ExpectedRows(const ConsolePicture& picture, int first, int last);

// Sizes the console, paints it, places cursor and window. False with a reason.
bool PaintConsole(const ConsolePicture& picture, std::wstring* error);

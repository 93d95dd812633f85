/*
 * Paints a known picture into the test's console and predicts the text a save of it should show.
 * RowText builds each row's text, BufferCells lays those rows into a whole buffer of cells with
 * per-column colours, and WriteCells sends the cells in blocks of rows. PaintConsole sizes the
 * buffer, writes the cells, then places the cursor and the window. ExpectedRows reuses RowText, so
 * tests compare saves with exactly what was painted.
 */
#include "ConsolePicture.h"

#include <algorithm>

namespace {

// Rows per WriteConsoleOutputW call: large enough to keep the calls few.
constexpr int kPaintBlockRows = 200;

// Characters HTML must escape are part of every row, so escaping is exercised
// end to end; backslashes and braces are left out, as RTF would escape them.
constexpr const wchar_t* kRowTail = L" <tag> & text";
constexpr const wchar_t* kFiller = L" abcdefghijklmnopqrstuvwxyz0123456789";

std::wstring RowNumber(int row)
{
    wchar_t number[16];
    // Pads to five digits, so row 7 gives "00007"; rows from 100000 up take six digits and would
    // shift the number's colour columns.
    wsprintfW(number, L"%05d", row);
    return number;
}

WORD AttributeAt(size_t column)
{
    // The columns follow RowText's layout: 0 to 2 hold "Row", 3 a space, and 4 to 8 the five-digit
    // number.
    if (column < 3)
        return kLabel;
    if (column >= 4 && column < 9)
        return kNumber;
    return kPlain;
}

std::wstring LastError(const wchar_t* what)
{
    wchar_t text[128];
    // GetLastError is read as an argument, before any other API call can overwrite it.
    wsprintfW(text, L"%s failed: error %lu", what, GetLastError());
    return text;
}

// The whole buffer as cells, blank except for the text rows.
std::vector<CHAR_INFO> BufferCells(const ConsolePicture& picture)
{
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = kPlain;
    // The count is computed in size_t; kHuge needs 160 × 16000 = 2,560,000 cells.
    std::vector<CHAR_INFO> cells(size_t(picture.columns) * picture.rows, blank);
    // The second bound keeps a textRows larger than the buffer from writing past it.
    for (int row = 0; row < picture.textRows && row < picture.rows; ++row) {
        const std::wstring text = RowText(picture, row);
        CHAR_INFO* line = &cells[size_t(row) * picture.columns];
        for (size_t column = 0; column < text.size(); ++column) {
            line[column].Char.UnicodeChar = text[column];
            line[column].Attributes = AttributeAt(column);
        }
    }
    return cells;
}

bool WriteCells(HANDLE console, const ConsolePicture& picture, std::wstring* error)
{
    const std::vector<CHAR_INFO> cells = BufferCells(picture);
    // Blocks of 200 rows: 300 rows take two calls (200 and 100), and 16000 rows take 80.
    for (int top = 0; top < picture.rows; top += kPaintBlockRows) {
        const int count = std::min(kPaintBlockRows, picture.rows - top);
        // SMALL_RECT bounds are inclusive, hence the minus ones.
        SMALL_RECT area{0, SHORT(top), SHORT(picture.columns - 1), SHORT(top + count - 1)};
        if (!WriteConsoleOutputW(console, &cells[size_t(top) * picture.columns],
                                 COORD{picture.columns, SHORT(count)}, COORD{0, 0}, &area)) {
            *error = LastError(L"WriteConsoleOutputW");
            return false;
        }
    }
    return true;
}

}  // namespace

std::wstring RowText(const ConsolePicture& picture, int row)
{
    std::wstring text = L"Row " + RowNumber(row) + kRowTail;
    if (picture.fullRows) {
        // For 100 columns, the 22-character base gets 78 filler characters, cycling through the 37
        // in kFiller.
        for (size_t i = 0; text.size() < size_t(picture.columns); ++i)
            text += kFiller[i % wcslen(kFiller)];
        // A trailing filler space becomes '.', so the trim below cannot shorten a full row; at 60
        // columns, index 37 lands on a space.
        if (text.back() == L' ')
            text.back() = L'.';
    }
    // At 10 columns this gives "Row 00000 ", which the loop below trims to "Row 00000".
    text.resize(std::min(text.size(), size_t(picture.columns)));
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return text;
}

std::vector<std::wstring> ExpectedRows(const ConsolePicture& picture, int first, int last)
{
    std::vector<std::wstring> rows;
    for (int row = first; row <= last; ++row)
        rows.push_back(row < picture.textRows ? RowText(picture, row) : std::wstring());
    return rows;
}

bool PaintConsole(const ConsolePicture& picture, std::wstring* error)
{
    // CONOUT$ reaches the console's screen buffer even when standard output is redirected.
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        *error = L"no console (run the tests inside tools/run-in-console)";
        return false;
    }
    // The window must fit the buffer at every step: shrink it first.
    SMALL_RECT corner{0, 0, 0, 0};
    // The buffer cannot shrink below the window, so the window is cut to one cell first, and the
    // buffer is sized only if that succeeds.
    bool painted = SetConsoleWindowInfo(console, TRUE, &corner) &&
                   SetConsoleScreenBufferSize(console, COORD{picture.columns, picture.rows});
    if (!painted)
        *error = LastError(L"sizing the console");
    painted = painted && WriteCells(console, picture, error);
    // The cursor is placed before the window, because moving the cursor can scroll the window.
    if (painted && !(SetConsoleTextAttribute(console, kPlain) &&
                     SetConsoleCursorPosition(console, COORD{0, picture.cursorRow}) &&
                     SetConsoleWindowInfo(console, TRUE, &picture.window))) {
        *error = LastError(L"placing cursor and window");
        painted = false;
    }
    CloseHandle(console);
    return painted;
}

// The plain-text writer: one line per captured row, trailing spaces trimmed
// unless full width is asked for, optionally a title line and row numbers.
// Also the title line and the small steps that the HTML and RTF writers share.
#include "output/TextWriter.h"

#include <emmintrin.h>

#include <cstdarg>

namespace {

constexpr uint32_t kTitleChars = 8192;
constexpr uint32_t kPartChars = 1024;   // console title, date, time
// A high surrogate is written only while the buffer has more than this many
// places left (the surrogate-pair rule); a fast run keeps clear of it.
constexpr uint32_t kPairRoom = 6;
constexpr uint32_t kVectorSlack = 8;   // units a vector store may write past the text

// Appends `text` to the terminated `output` of `size` characters at `*length`;
// what does not fit is cut, and the terminator always stays.
void AppendBounded(wchar_t* output, uint32_t size, uint32_t* length, const wchar_t* text)
{
    while (*text != L'\0' && *length + 1 < size)
        output[(*length)++] = *text++;
    output[*length] = L'\0';
}

// The header of /T: the title line and two line ends, so one empty line
// separates it from the first row.
void BuildHeader(wchar_t* header, const ScreenCapture* capture)
{
    FormatTitle(header, capture->localTime);
    uint32_t length = static_cast<uint32_t>(lstrlenW(header));
    AppendBounded(header, kTitleChars, &length, capture->lineEnd);
    AppendBounded(header, kTitleChars, &length, capture->lineEnd);
}

// The kept cells of a row, NULs skipped. When the whole row fits with room
// for the surrogate-pair rule to spare, no cell could flush, and the cells go
// straight into the buffer; otherwise each cell takes the careful path.
StreamStatus WriteTextCells(OutputStream* stream, const wchar_t* cells, uint32_t kept, uint32_t readable)
{
    if (HasOutputRoom(stream, kept + kPairRoom + kVectorSlack)) {
        // Eight cells without a NUL are copied at once; the last few cells
        // of the row too, when eight can be read there.
        wchar_t* out = OutputEnd(stream);
        uint32_t column = 0;
        while (column < kept) {
            if (column + 8 <= readable) {
                const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + column));
                const __m128i nulLanes = _mm_cmpeq_epi16(eight, _mm_setzero_si128());
                const unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(nulLanes));
                const uint32_t wanted = kept - column < 8 ? kept - column : 8;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), eight);
                if ((nuls & ((1u << (2 * wanted)) - 1)) == 0) {
                    out += wanted;
                    column += wanted;
                    continue;
                }
            }
            *out = cells[column];
            out += cells[column] != L'\0';
            ++column;
        }
        SetOutputEnd(stream, out);
        return 0;
    }
    for (uint32_t column = 0; column < kept; ++column) {
        if (PairNeedsFlush(stream, cells, column, kept)) {
            if (StreamStatus status = FlushOutputStream(stream))
                return status;
        }
        if (cells[column] == L'\0')
            continue;
        if (StreamStatus status = PutOutputChar(stream, cells[column]))
            return status;
    }
    return 0;
}

// One row: its number, its kept cells (NULs skipped), its line end.
StreamStatus WriteTextRow(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture,
                          uint32_t row)
{
    const wchar_t* cells = capture->chars + static_cast<size_t>(row) * capture->columns;
    const uint32_t kept = (saveFlags & FullWidth) ? capture->columns : TrimmedLength(cells, capture->columns);
    if (saveFlags & LineNumbers) {
        if (StreamStatus status = WriteRowNumber(stream, row + 1))
            return status;
    }
    if (StreamStatus status = WriteTextCells(stream, cells, kept, capture->columns))
        return status;
    return WriteOutputStream(stream, capture->lineEnd);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared steps

void FormatTitle(wchar_t* output, const SYSTEMTIME& localTime)
{
    wchar_t title[kPartChars] = L"";
    wchar_t date[kPartChars] = L"";
    wchar_t time[kPartChars] = L"";
    // Each part is empty when the system cannot give it; the line is still made.
    if (GetConsoleTitleW(title, kPartChars) == 0)
        title[0] = L'\0';
    title[kPartChars - 1] = L'\0';
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &localTime, nullptr, date, kPartChars) == 0)
        date[0] = L'\0';
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &localTime, nullptr, time, kPartChars) == 0)
        time[0] = L'\0';

    uint32_t length = 0;
    output[0] = L'\0';
    AppendBounded(output, kTitleChars, &length, title);
    AppendBounded(output, kTitleChars, &length, L" \x2014 ");
    AppendBounded(output, kTitleChars, &length, date);
    AppendBounded(output, kTitleChars, &length, L" ");
    AppendBounded(output, kTitleChars, &length, time);
}

StreamStatus WritePieces(OutputStream* stream, std::initializer_list<const wchar_t*> pieces)
{
    for (const wchar_t* piece : pieces) {
        if (StreamStatus status = WriteOutputStream(stream, piece))
            return status;
    }
    return 0;
}

StreamStatus WriteFormattedLine(OutputStream* stream, const wchar_t* format, ...)
{
    wchar_t line[kPartChars];
    va_list arguments;
    va_start(arguments, format);
    wvsprintfW(line, format, arguments);
    va_end(arguments);
    return WriteOutputStream(stream, line);
}

uint32_t TrimmedLength(const wchar_t* cells, uint32_t count)
{
    // Eight cells at a time while all eight are spaces, then one by one.
    const __m128i spaces = _mm_set1_epi16(L' ');
    while (count >= 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + count - 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(eight, spaces)) != 0xFFFF)
            break;
        count -= 8;
    }
    while (count > 0 && cells[count - 1] == L' ')
        --count;
    return count;
}

StreamStatus WriteRowNumber(OutputStream* stream, uint32_t row)
{
    // Ten digits hold any 32-bit number; the text is built from the right.
    wchar_t text[16];
    wchar_t* start = text + 13;
    text[13] = L':';
    text[14] = L' ';
    text[15] = L' ';
    do {
        *--start = static_cast<wchar_t>(L'0' + row % 10);
        row /= 10;
    } while (row != 0);
    while (start > text + 9)
        *--start = L' ';
    for (const wchar_t* character = start; character < text + 16; ++character) {
        if (StreamStatus status = PutOutputChar(stream, *character))
            return status;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The writer

StreamStatus WriteText(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    if (stream == nullptr || capture == nullptr || (capture->chars == nullptr && capture->rows != 0))
        return kStreamMissing;

    wchar_t header[kTitleChars];
    if (saveFlags & HeaderLine)
        BuildHeader(header, capture);

    // A mark that cannot be placed is left out; the text itself still goes on.
    if (!(saveFlags & NoBom))
        PutOutputChar(stream, 0xFEFF);

    if (saveFlags & HeaderLine) {
        if (StreamStatus status = WriteOutputStream(stream, header))
            return status;
    }
    for (uint32_t row = 0; row < capture->rows; ++row) {
        if (StreamStatus status = WriteTextRow(stream, saveFlags, capture, row))
            return status;
    }
    return FlushOutputStream(stream);
}

// The plain-text writer: one line per captured row, trailing spaces trimmed
// unless full width is asked for, optionally a title line and row numbers.
#include "output/TextWriter.h"

#include <emmintrin.h>

#include "output/CellScan.h"
#include "output/WriterSteps.h"

namespace {

// A high surrogate is written only while the buffer has more than this many
// places left (the surrogate-pair rule); a fast run keeps clear of it.
constexpr uint32_t kPairRoom = 6;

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

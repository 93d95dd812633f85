// Steps the writers share.
#include "output/WriterSteps.h"

#include <emmintrin.h>

#include <cstdarg>

namespace {

constexpr uint32_t kPartChars = 1024;   // console title, date, time

}  // namespace

void AppendBounded(wchar_t* output, uint32_t size, uint32_t* length, const wchar_t* text)
{
    while (*text != L'\0' && *length + 1 < size)
        output[(*length)++] = *text++;
    output[*length] = L'\0';
}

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

uint32_t KeptOnBackground(const wchar_t* cells, const uint16_t* attributes, uint32_t count,
                          unsigned defaultBackground)
{
    // Eight cells are looked at together while all of them go.
    const __m128i spaces = _mm_set1_epi16(L' ');
    const __m128i backgroundBits = _mm_set1_epi16(0x00F0);
    const __m128i background = _mm_set1_epi16(static_cast<short>(defaultBackground << 4));
    while (count >= 8) {
        __m128i gone = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + count - 8)), spaces);
        if (attributes != nullptr) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(attributes + count - 8));
            gone = _mm_and_si128(gone, _mm_cmpeq_epi16(_mm_and_si128(eight, backgroundBits), background));
        }
        if (_mm_movemask_epi8(gone) != 0xFFFF)
            break;
        count -= 8;
    }
    while (count > 0 && cells[count - 1] == L' ' &&
           (attributes == nullptr || ((attributes[count - 1] >> 4) & 0x0F) == defaultBackground))
        --count;
    return count;
}

StreamStatus WriteRowNumber(OutputStream* stream, uint32_t row)
{
    // Ten digits hold any 32-bit number; the text is built from the right.
    // It goes to the stream whole, so a row number never straddles two writes.
    wchar_t text[17];
    wchar_t* start = text + 13;
    text[13] = L':';
    text[14] = L' ';
    text[15] = L' ';
    text[16] = L'\0';
    do {
        *--start = static_cast<wchar_t>(L'0' + row % 10);
        row /= 10;
    } while (row != 0);
    while (start > text + 9)
        *--start = L' ';
    return WriteOutputStream(stream, start);
}

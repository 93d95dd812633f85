// The RTF writer. Everything it writes is ASCII apart from the line ends: a
// character beyond ASCII becomes a \u escape (the header declares \uc0, so no
// replacement follows it). Colour words are written only when the low byte of
// the attribute changes; "\line" keeps the colours, so a run of one attribute
// goes on across rows without a switch. Rows go run by run: when the buffer
// has room for a run's worst case, its colour words and cells are stored
// straight into it, eight cells at a time; near the end of the buffer step by
// step, so the stream flushes at the same places either way.
#define SECURITY_WIN32
#include "output/RtfWriter.h"

#include <emmintrin.h>
#include <secext.h>

#include <algorithm>

#include "output/CellScan.h"
#include "output/Colour.h"
#include "output/WriterSteps.h"

namespace {

constexpr uint32_t kTextChars = 8192;
constexpr ULONG kUserNameChars = 1024;
constexpr uint16_t kNoAttribute = 0xFFFF;
constexpr wchar_t kPlatformText[] = L"x64";

// Console colour numbers in the order of the colour table's entries 1 to 16,
// and its inverse: the entry that holds each console colour number.
constexpr uint8_t kRtfColourOrder[16] = {0, 9, 11, 10, 13, 12, 14, 15, 1, 3, 2, 5, 4, 6, 8, 7};
constexpr uint8_t kRtfColourIndex[16] = {1, 9, 11, 10, 13, 12, 14, 16, 15, 2, 4, 3, 6, 5, 7, 8};

// The colour words of a switch, made once from the table above: \highlight
// and \cf with the entry of each console colour number.
struct ColourWords {
    wchar_t highlight[16][16];
    wchar_t foreground[16][8];
};

constexpr void AppendNumber(wchar_t* text, unsigned value)
{
    while (*text != L'\0')
        ++text;
    if (value >= 10)
        *text++ = static_cast<wchar_t>(L'0' + value / 10);
    *text++ = static_cast<wchar_t>(L'0' + value % 10);
    *text = L'\0';
}

constexpr ColourWords MakeColourWords()
{
    ColourWords words{};
    for (unsigned number = 0; number < 16; ++number) {
        const wchar_t highlight[] = L"\\highlight";
        const wchar_t foreground[] = L"\\cf";
        for (unsigned i = 0; highlight[i] != L'\0'; ++i)
            words.highlight[number][i] = highlight[i];
        for (unsigned i = 0; foreground[i] != L'\0'; ++i)
            words.foreground[number][i] = foreground[i];
        AppendNumber(words.highlight[number], kRtfColourIndex[number]);
        AppendNumber(words.foreground[number], kRtfColourIndex[number]);
    }
    return words;
}

constexpr ColourWords kColourWords = MakeColourWords();

// ---------------------------------------------------------------------------
// Character rules

bool IsRtfSpecial(wchar_t character)
{
    return character == L'\\' || character == L'{' || character == L'}';
}

// The escape of a character that does not stand for itself (a special, the
// no-break space, or anything from U+0080 on), into `escape` (12 characters);
// returns its length.
uint32_t FormatEscape(wchar_t character, wchar_t* escape)
{
    uint32_t length = 0;
    escape[length++] = L'\\';
    if (IsRtfSpecial(character)) {
        escape[length++] = character;
    } else if (character == 0x00A0) {
        escape[length++] = L'~';
    } else {
        // Each UTF-16 unit by itself; from U+8000 on as a negative 16-bit number.
        escape[length++] = L'u';
        unsigned value = character;
        if (value >= 0x8000) {
            escape[length++] = L'-';
            value = 0x10000 - value;
        }
        length = static_cast<uint32_t>(PutDecimal(escape + length, value) - escape);
        escape[length++] = L' ';
    }
    escape[length] = L'\0';
    return length;
}

// The longest text a cell can turn into ("\u-32768 ", nine units) and the
// longest colour switch ("\highlight16\cf16 ", eighteen).
constexpr uint32_t kLongestEscape = 9;
constexpr uint32_t kLongestSwitch = 18;

bool StandsForItself(wchar_t character)
{
    return character < 0x80 && !IsRtfSpecial(character);
}

// One cell: plain ASCII straight into the buffer, anything else as its escape.
StreamStatus WriteRtfCharacter(OutputStream* stream, wchar_t character)
{
    if (StandsForItself(character))
        return character == L'\0' ? 0 : PutOutputChar(stream, character);
    wchar_t escape[12];
    FormatEscape(character, escape);
    return WriteOutputStream(stream, escape);
}

const char* FallbackFor(wchar_t character)
{
    const AsciiFallbackEntry* end = AsciiFallbackTable + kAsciiFallbackCount;
    const AsciiFallbackEntry* entry = std::lower_bound(AsciiFallbackTable, end, character,
        [](const AsciiFallbackEntry& candidate, wchar_t key) { return candidate.codePoint < key; });
    return entry != end && entry->codePoint == character ? entry->replacement : "?";
}

// ---------------------------------------------------------------------------
// Header steps

// The page background: a shape filled with the default attribute's
// background colour, in the Windows byte order that RTF shapes use.
StreamStatus WriteRtfBackground(OutputStream* stream, const ScreenCapture* capture, const ColourValue* palette)
{
    const wchar_t* lineEnd = capture->lineEnd;
    const ColourValue fill = SwapRedBlue(palette[BackgroundIndex(capture->defaultAttribute)]);
    if (StreamStatus status = WritePieces(stream, {L"{\\*\\background {\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright0"
            L"\\shpbottom0\\shpbxmargin\\shpbymargin\\shpwr0\\shpblwtxt1\\shpz0", lineEnd}))
        return status;
    if (StreamStatus status = WriteFormattedLine(stream, L"{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fillColor}{\\sv %u}}"
            L"{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn fBackground}{\\sv 1}}", fill))
        return status;
    return WritePieces(stream, {L"}}}", lineEnd, L"\\viewbksp1", lineEnd});
}

// The author's name: the display name, else the user principal name; empty
// when the system gives neither.
void ReadAuthor(wchar_t* name)
{
    const EXTENDED_NAME_FORMAT formats[] = {NameDisplay, NameUserPrincipal};
    for (EXTENDED_NAME_FORMAT format : formats) {
        name[0] = L'\0';
        ULONG size = kUserNameChars;
        // A failed call may leave anything in the buffer; only a success counts.
        if (!GetUserNameExW(format, name, &size))
            name[0] = L'\0';
        name[kUserNameChars - 1] = L'\0';
        if (name[0] != L'\0')
            return;
    }
}

// The information group on one line: title, author, comment, creation time.
StreamStatus WriteRtfInfo(OutputStream* stream, const wchar_t* title, const ScreenCapture* capture)
{
    if (StreamStatus status = WriteOutputStream(stream, L"{\\info"))
        return status;
    if (StreamStatus status = WriteRtfInfoText(stream, L"\\title ", title))
        return status;
    wchar_t author[kUserNameChars];
    ReadAuthor(author);
    if (author[0] != L'\0') {
        if (StreamStatus status = WriteRtfInfoText(stream, L"\\author ", author))
            return status;
    }
    if (StreamStatus status = WriteFormattedLine(stream, L"{\\doccomm Vantorle v%s (%s)}", kWriterVersion, kPlatformText))
        return status;
    const SYSTEMTIME& time = capture->localTime;
    if (StreamStatus status = WriteFormattedLine(stream, L"{\\creatim\\yr%u\\mo%u\\dy%u\\hr%u\\min%u}",
                                                 time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute))
        return status;
    if (StreamStatus status = PutOutputChar(stream, L'}'))
        return status;
    return WriteOutputStream(stream, capture->lineEnd);
}

// ---------------------------------------------------------------------------
// Rows

// The /T line: bold escaped title, then one empty line. It always starts in
// the default colours, even when the document has none.
StreamStatus WriteRtfHeaderLine(OutputStream* stream, const wchar_t* escapedTitle, const ScreenCapture* capture,
                                uint16_t* attributeState)
{
    if (StreamStatus status = WriteRtfColourSwitch(stream, attributeState, capture->defaultAttribute))
        return status;
    return WritePieces(stream, {L"\\b ", escapedTitle, L"\\b0\\line\\line", capture->lineEnd});
}

// Which of eight cells stand for themselves: two mask bits per cell, both
// set when the cell is ASCII and no NUL, backslash or brace.
unsigned PlainRtfMask(__m128i cells)
{
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(cells, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                          _mm_setzero_si128());
    const __m128i specials = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(cells, _mm_set1_epi16(L'\\')),
                                                       _mm_cmpeq_epi16(cells, _mm_set1_epi16(L'{'))),
                                          _mm_or_si128(_mm_cmpeq_epi16(cells, _mm_set1_epi16(L'}')),
                                                       _mm_cmpeq_epi16(cells, _mm_setzero_si128())));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(specials, ascii)));
}

// The same text as WriteRtfCharacter for cells [first, end), stored from
// `out` on (at most kLongestEscape units per cell, and up to kVectorSlack
// units beyond the text are overwritten). Cells up to `readable` may be read.
// Eight cells go at once, and of eight cells with one that needs an escape,
// those before it.
wchar_t* PutRtfCells(wchar_t* out, const wchar_t* cells, uint32_t first, uint32_t end, uint32_t readable)
{
    return PutCells(out, cells, first, end, readable, PlainRtfMask, [](wchar_t* at, wchar_t character) {
        if (StandsForItself(character)) {
            *at = character;
            return at + (character != L'\0');   // NUL writes nothing
        }
        wchar_t escape[12];
        return std::copy_n(escape, FormatEscape(character, escape), at);
    });
}

// The same words as WriteRtfColourSwitch, stored from `out` on.
wchar_t* PutRtfColourSwitch(wchar_t* out, uint16_t* attributeState, uint16_t attribute)
{
    const unsigned background = BackgroundIndex(attribute);
    const unsigned foreground = ForegroundIndex(attribute);
    const bool fromNone = *attributeState == kNoAttribute;
    if (fromNone || BackgroundIndex(*attributeState) != background) {
        for (const wchar_t* word = kColourWords.highlight[background]; *word != L'\0'; ++word)
            *out++ = *word;
    }
    if (fromNone || ForegroundIndex(*attributeState) != foreground) {
        for (const wchar_t* word = kColourWords.foreground[foreground]; *word != L'\0'; ++word)
            *out++ = *word;
    }
    if ((attribute & 0xFF) != *attributeState) {
        *attributeState = attribute & 0xFF;
        *out++ = L' ';
    }
    return out;
}

// Cells [first, end) of a row, all of one attribute: its colour words if it
// changes, then the characters. When the words and the longest escape for
// every cell fit with room to spare, no step could flush, and all of it goes
// straight into the buffer; otherwise step by step.
StreamStatus WriteRtfRun(OutputStream* stream, uint16_t* attributeState, const wchar_t* cells,
                         const uint16_t* attributes, uint32_t first, uint32_t end, uint32_t readable)
{
    const bool switches = attributes != nullptr && (attributes[first] & 0xFF) != *attributeState;
    if (HasOutputRoom(stream, kLongestSwitch + kVectorSlack + (end - first) * kLongestEscape)) {
        wchar_t* out = OutputEnd(stream);
        if (switches)
            out = PutRtfColourSwitch(out, attributeState, attributes[first]);
        SetOutputEnd(stream, PutRtfCells(out, cells, first, end, readable));
        return 0;
    }
    if (switches) {
        if (StreamStatus status = WriteRtfColourSwitch(stream, attributeState, attributes[first]))
            return status;
    }
    for (uint32_t column = first; column < end; ++column) {
        if (StreamStatus status = WriteRtfCharacter(stream, cells[column]))
            return status;
    }
    return 0;
}

StreamStatus WriteRtfRow(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture, uint32_t row,
                         uint16_t* attributeState)
{
    const size_t offset = static_cast<size_t>(row) * capture->columns;
    const wchar_t* cells = capture->chars + offset;
    const uint16_t* attributes = capture->attributes != nullptr ? capture->attributes + offset : nullptr;
    const uint32_t kept = TrimmedLength(cells, capture->columns);

    if (saveFlags & LineNumbers) {
        if (attributes != nullptr && (capture->defaultAttribute & 0xFF) != *attributeState) {
            if (StreamStatus status = WriteRtfColourSwitch(stream, attributeState, capture->defaultAttribute))
                return status;
        }
        if (StreamStatus status = WriteRowNumber(stream, row + 1))
            return status;
    }
    for (uint32_t column = 0; column < kept;) {
        const uint32_t end = attributes != nullptr
            ? RunEnd(cells, attributes, column + 1, kept, capture->columns, attributes[column] & 0xFF) : kept;
        if (StreamStatus status = WriteRtfRun(stream, attributeState, cells, attributes, column, end,
                                              capture->columns))
            return status;
        column = end;
    }
    return WritePieces(stream, {L"\\line", capture->lineEnd});
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

const AsciiFallbackEntry AsciiFallbackTable[kAsciiFallbackCount] = {
    {0x00A0, " "}, {0x00A1, "!"}, {0x00A2, "c"}, {0x00A3, "L"}, {0x00A5, "Y"}, {0x00A6, "|"},
    {0x00A7, "S"}, {0x00A9, "(C)"}, {0x00AA, "a"}, {0x00AB, "<<"}, {0x00AD, "-"}, {0x00AE, "(R)"},
    {0x00B0, "deg"}, {0x00B1, ""}, {0x00B2, "^2"}, {0x00B3, "^3"}, {0x00B4, "'"}, {0x00B5, "u"},
    {0x00B6, "P"}, {0x00B7, "."}, {0x00B8, ","}, {0x00B9, "^1"}, {0x00BA, "o"}, {0x00BB, ">>"},
    {0x00BC, "1/4"}, {0x00BD, "1/2"}, {0x00BE, "3/4"}, {0x00BF, "?"},
    {0x00C0, "A"}, {0x00C1, "A"}, {0x00C2, "A"}, {0x00C3, "A"}, {0x00C4, "A"}, {0x00C5, "A"},
    {0x00C6, "AE"}, {0x00C7, "C"}, {0x00C8, "E"}, {0x00C9, "E"}, {0x00CA, "E"}, {0x00CB, "E"},
    {0x00CC, "I"}, {0x00CD, "I"}, {0x00CE, "I"}, {0x00CF, "I"}, {0x00D0, "D"}, {0x00D1, "N"},
    {0x00D2, "O"}, {0x00D3, "O"}, {0x00D4, "O"}, {0x00D5, "O"}, {0x00D6, "O"}, {0x00D7, "x"},
    {0x00D8, "O"}, {0x00D9, "U"}, {0x00DA, "U"}, {0x00DB, "U"}, {0x00DC, "U"}, {0x00DD, "Y"},
    {0x00DE, "Y"}, {0x00DF, "ss"},
    {0x00E0, "a"}, {0x00E1, "a"}, {0x00E2, "a"}, {0x00E3, "a"}, {0x00E4, "a"}, {0x00E5, "a"},
    {0x00E6, "ae"}, {0x00E7, "c"}, {0x00E8, "e"}, {0x00E9, "e"}, {0x00EA, "e"}, {0x00EB, "e"},
    {0x00EC, "i"}, {0x00ED, "i"}, {0x00EE, "i"}, {0x00EF, "i"}, {0x00F0, "d"}, {0x00F1, "n"},
    {0x00F2, "o"}, {0x00F3, "o"}, {0x00F4, "o"}, {0x00F5, "o"}, {0x00F6, "o"}, {0x00F7, "/"},
    {0x00F8, "o"}, {0x00F9, "u"}, {0x00FA, "u"}, {0x00FB, "u"}, {0x00FC, "u"}, {0x00FD, "y"},
    {0x00FE, "y"}, {0x00FF, "y"},
    {0x2000, " "}, {0x2001, " "}, {0x2002, " "}, {0x2003, " "}, {0x2004, " "}, {0x2005, " "},
    {0x2006, " "},
    {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2014, "--"}, {0x2015, "--"},
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x201B, "'"},
    {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""},
    {0x2020, "+"}, {0x2021, "+"}, {0x2022, "*"}, {0x2026, "..."}, {0x20AC, "EUR"},
};

// ---------------------------------------------------------------------------
// Conversions

int EscapeRtf(const wchar_t* text, wchar_t* output)
{
    if (text == nullptr || output == nullptr)
        return -1;
    // Built apart from the output, which is left empty when an escape does not fit.
    wchar_t escaped[kTextChars];
    uint32_t length = 0;
    for (; *text != L'\0'; ++text) {
        if (StandsForItself(*text)) {
            if (length < kTextChars - 1)
                escaped[length++] = *text;
            continue;
        }
        wchar_t escape[12];
        const uint32_t size = FormatEscape(*text, escape);
        if (length + size > kTextChars - 1) {
            output[0] = L'\0';
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        for (uint32_t i = 0; i < size; ++i)
            escaped[length++] = escape[i];
    }
    std::copy(escaped, escaped + length, output);
    output[length] = L'\0';
    return 0;
}

int EscapeRtfSpecials(const wchar_t* text, wchar_t* output)
{
    if (text == nullptr || output == nullptr)
        return -1;
    wchar_t escaped[kTextChars];
    uint32_t length = 0;
    for (; *text != L'\0'; ++text) {
        const uint32_t size = IsRtfSpecial(*text) ? 2 : 1;
        if (length + size > kTextChars - 1) {
            output[0] = L'\0';
            return -2;
        }
        if (size == 2)
            escaped[length++] = L'\\';
        escaped[length++] = *text;
    }
    std::copy(escaped, escaped + length, output);
    output[length] = L'\0';
    return 0;
}

int AsciiFallback(const wchar_t* text, wchar_t* output)
{
    if (text == nullptr || output == nullptr)
        return -1;
    wchar_t converted[kTextChars];
    uint32_t length = 0;
    for (; *text != L'\0'; ++text) {
        if (*text < 0x80) {
            if (length < kTextChars - 1)
                converted[length++] = *text;
            continue;
        }
        for (const char* replacement = FallbackFor(*text); *replacement != '\0'; ++replacement) {
            if (length < kTextChars - 1)
                converted[length++] = static_cast<wchar_t>(*replacement);
        }
    }
    std::copy(converted, converted + length, output);
    output[length] = L'\0';
    return static_cast<int>(length);
}

// ---------------------------------------------------------------------------
// Document steps

StreamStatus WriteRtfColourTable(OutputStream* stream, const ColourValue* palette, const wchar_t* lineEnd)
{
    if (palette == nullptr)
        return kStreamMissing;
    if (StreamStatus status = WritePieces(stream, {L"{\\colortbl", lineEnd, L";", lineEnd}))
        return status;
    for (uint8_t number : kRtfColourOrder) {
        const ColourValue colour = palette[number];
        if (StreamStatus status = WriteFormattedLine(stream, L"\\red%u\\green%u\\blue%u;%s",
                                                     (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF,
                                                     lineEnd))
            return status;
    }
    return WritePieces(stream, {L"}", lineEnd});
}

StreamStatus WriteRtfColourSwitch(OutputStream* stream, uint16_t* attributeState, uint16_t attribute)
{
    if (attributeState == nullptr)
        return kStreamMissing;
    const unsigned background = BackgroundIndex(attribute);
    const unsigned foreground = ForegroundIndex(attribute);
    const bool fromNone = *attributeState == kNoAttribute;
    if (fromNone || BackgroundIndex(*attributeState) != background) {
        if (StreamStatus status = WriteOutputStream(stream, kColourWords.highlight[background]))
            return status;
    }
    if (fromNone || ForegroundIndex(*attributeState) != foreground) {
        if (StreamStatus status = WriteOutputStream(stream, kColourWords.foreground[foreground]))
            return status;
    }
    if ((attribute & 0xFF) == *attributeState)
        return 0;
    *attributeState = attribute & 0xFF;
    return PutOutputChar(stream, L' ');
}

StreamStatus WriteRtfInfoText(OutputStream* stream, const wchar_t* keyword, const wchar_t* text)
{
    if (stream == nullptr || keyword == nullptr || text == nullptr)
        return kStreamMissing;
    wchar_t ascii[kTextChars];
    if (std::none_of(text, text + lstrlenW(text), [](wchar_t character) { return character >= 0x80; })) {
        EscapeRtfSpecials(text, ascii);
        return WritePieces(stream, {L"{", keyword, ascii, L"}"});
    }
    // A Unicode field with a plain-ASCII alternative for older readers. A
    // conversion that fails leaves its text empty; the field is still written.
    wchar_t unicode[kTextChars];
    if (EscapeRtf(text, unicode) != 0)
        unicode[0] = L'\0';
    AsciiFallback(text, ascii);
    EscapeRtfSpecials(ascii, ascii);
    return WritePieces(stream, {L"{\\upr{", keyword, ascii, L"}{\\*\\ud{", keyword, unicode, L"}}}"});
}

StreamStatus WriteRtfHeader(OutputStream* stream, uint32_t saveFlags, const wchar_t* title,
                            const ScreenCapture* capture)
{
    if (capture == nullptr)
        return kStreamMissing;
    const wchar_t* lineEnd = capture->lineEnd;
    const uint32_t fontSize = capture->fontSize >= 6 && capture->fontSize <= 48 ? capture->fontSize : 10;
    const ColourValue* palette = capture->palette != nullptr ? capture->palette : RtfPalette;

    if (StreamStatus status = WritePieces(stream, {L"{\\rtf1\\ansi\\uc0\\deff0\\deflang1024", lineEnd,
            L"{\\fonttbl", lineEnd, L"{\\f0\\fmodern\\fprq1 Consolas;{\\*\\falt Courier New;}}", lineEnd,
            L"}", lineEnd}))
        return status;
    if (capture->attributes != nullptr) {
        if (StreamStatus status = WriteRtfColourTable(stream, palette, lineEnd))
            return status;
        if (StreamStatus status = WriteRtfBackground(stream, capture, palette))
            return status;
    }
    if (!(saveFlags & NoRtfInfo)) {
        if (StreamStatus status = WriteRtfInfo(stream, title != nullptr ? title : L"", capture))
            return status;
    }
    return WriteFormattedLine(stream, L"\\fs%u%s", fontSize * 2, lineEnd);
}

StreamStatus WriteRtf(OutputStream* stream, uint32_t saveFlags, const ScreenCapture* capture)
{
    if (stream == nullptr || capture == nullptr || (capture->chars == nullptr && capture->rows != 0))
        return kStreamMissing;

    wchar_t title[kTextChars];
    wchar_t escapedTitle[kTextChars];
    FormatTitle(title, capture->localTime);
    if (EscapeRtf(title, escapedTitle) != 0)
        escapedTitle[0] = L'\0';

    uint16_t attributeState = kNoAttribute;
    if (StreamStatus status = WriteRtfHeader(stream, saveFlags, title, capture))
        return status;
    if (saveFlags & HeaderLine) {
        if (StreamStatus status = WriteRtfHeaderLine(stream, escapedTitle, capture, &attributeState))
            return status;
    }
    for (uint32_t row = 0; row < capture->rows; ++row) {
        if (StreamStatus status = WriteRtfRow(stream, saveFlags, capture, row, &attributeState))
            return status;
    }
    if (StreamStatus status = PutOutputChar(stream, L'}'))
        return status;
    if (StreamStatus status = WriteOutputStream(stream, capture->lineEnd))
        return status;
    return FlushOutputStream(stream);
}

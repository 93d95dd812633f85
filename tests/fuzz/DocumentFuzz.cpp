// Random captures through the five writers. Each document is written through
// a real output stream, as the command does, and must come out whole; what it
// holds is judged on Linux by readers that owe nothing to this code (see
// check-documents.py), so beside each document this writes the capture it was
// made from: doc-NNN.json (settings, counters, title), doc-NNN.chars and
// doc-NNN.attrs (the cells as little-endian 16-bit units).
//
// With VANTORLE_FUZZ_OUT set the documents are left in that folder for the
// checker; otherwise they go to the test's own folder and are removed.
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "command/RunRecords.h"
#include "output/Colour.h"
#include "output/AnsiWriter.h"
#include "output/HtmlWriter.h"
#include "output/OutputStream.h"
#include "output/RtfWriter.h"
#include "output/SvgWriter.h"
#include "output/TextWriter.h"
#include "output/WriterSteps.h"

namespace {

constexpr int kDocumentsPerMode = 14;

// The two cells of a surrogate pair may differ in colour: the writers must
// still keep the pair whole, with no markup or colour words between its halves.
constexpr bool kPairHalvesMayDifferInColour = true;

enum class CellMix {
    Mixed,          // a bit of everything
    DensePairs,     // characters outside the BMP nearly everywhere
    AllAttributes,  // attributes run through all 256 low bytes
};

struct Capture {
    SaveMode mode = TextMode;
    OutputEncoding encoding = Utf8;
    uint32_t saveFlags = 0;
    CellMix mix = CellMix::Mixed;
    std::vector<wchar_t> chars;
    std::vector<uint16_t> attributes;
    ColourPalette palette = {};
    std::wstring styleSheet;
    std::wstring preStyle;
    ScreenCapture record = {};
};

// ---------------------------------------------------------------------------
// Cells

const wchar_t kPrintable[] = L"&<>\\{}\"'#;:=/%abcXYZ019 ~";
const wchar_t kBeyondAscii[] = {0x0080, 0x0085, 0x009F, 0x00A0, 0x00A9, 0x00B1, 0x00DB, 0x00E9, 0x00FF,
                                0x2014, 0x2018, 0x20AC, 0x4E2D, 0x7FFF, 0x8000, 0xFF01, 0xFFFD, 0xFEFF,
                                0xFFFE, 0xFFFF, 0x0660, 0x3000};

uint16_t RandomAttribute(Random& random)
{
    uint16_t attribute = static_cast<uint16_t>(random.Below(256));
    if (random.Chance(30))
        attribute = static_cast<uint16_t>(attribute | (random.Below(256) << 8));
    return attribute;
}

// Appends one character: one unit, or two for a pair.
void AppendCharacter(Random& random, CellMix mix, std::vector<wchar_t>& row)
{
    const uint32_t roll = random.Below(100);
    if (mix == CellMix::DensePairs ? roll < 85 : roll < 15) {
        const uint32_t codePoint = random.Between(0x10000, 0x10FFFF);
        row.push_back(static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
        row.push_back(static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    } else if (roll < 23) {
        row.push_back(static_cast<wchar_t>(random.Between(0xD800, 0xDFFF)));   // a lone half
    } else if (roll < 33) {
        row.push_back(random.Chance(50) ? static_cast<wchar_t>(random.Between(0, 0x1F)) : wchar_t{0x7F});
    } else if (roll < 45) {
        row.push_back(random.Chance(50) ? random.Pick(kBeyondAscii)
                                        : static_cast<wchar_t>(random.Chance(50) ? random.Between(0x80, 0xD7FF)
                                                                                 : random.Between(0xE000, 0xFFFF)));
    } else if (roll < 60) {
        row.push_back(L' ');
    } else {
        row.push_back(random.Chance(50) ? kPrintable[random.Below(sizeof kPrintable / sizeof(wchar_t) - 1)]
                                        : static_cast<wchar_t>(random.Between(0x20, 0x7E)));
    }
}

// The writers skip NUL cells, so the halves of a pair with NULs between them
// would meet in the output, and whether they then make one character would
// depend on where the stream's blocks end. Such rows get a letter in place
// of those NULs.
void SeparateHalvesByText(std::vector<wchar_t>& row)
{
    for (size_t i = 0; i < row.size(); ++i) {
        if (!(row[i] >= 0xD800 && row[i] <= 0xDBFF))
            continue;
        size_t next = i + 1;
        while (next < row.size() && row[next] == L'\0')
            ++next;
        if (next > i + 1 && next < row.size() && row[next] >= 0xDC00 && row[next] <= 0xDFFF)
            row[i + 1] = L'n';
    }
}

// One row of `columns` cells with their attributes. Some rows end in a run of
// spaces, on the default background or not, to exercise the trimming.
void AppendRow(Random& random, Capture& capture, uint32_t columns, uint16_t defaultAttribute, uint16_t& current)
{
    std::vector<wchar_t> row;
    while (row.size() < columns)
        AppendCharacter(random, capture.mix, row);
    row.resize(columns);   // a pair cut by the row's end leaves its high half, as a console can
    SeparateHalvesByText(row);
    if (random.Chance(35)) {
        const uint32_t tail = random.Below(columns);
        for (uint32_t i = columns - tail; i < columns; ++i)
            row[i] = L' ';
    }
    for (uint32_t i = 0; i < columns; ++i) {
        const size_t cell = capture.chars.size();
        const bool secondHalf = i > 0 && row[i - 1] >= 0xD800 && row[i - 1] <= 0xDBFF && row[i] >= 0xDC00 &&
                                row[i] <= 0xDFFF;
        const bool mayChange = !secondHalf || kPairHalvesMayDifferInColour;
        if (mayChange && capture.mix == CellMix::AllAttributes)
            current = static_cast<uint16_t>((cell % 256) | (random.Chance(30) ? random.Below(256) << 8 : 0));
        else if (mayChange && random.Chance(25))
            current = random.Chance(30) ? defaultAttribute : RandomAttribute(random);
        capture.chars.push_back(row[i]);
        capture.attributes.push_back(current);
    }
}

// ---------------------------------------------------------------------------
// Settings

const wchar_t* const kLineEnds[] = {L"\n", L"\r\n", L"\r"};
// The RTF writer takes 10 points for any size the options would not give.
const uint32_t kOddFontSizes[] = {3, 5, 49, 100};

std::wstring RandomText(Random& random, const wchar_t* characters, uint32_t maxLength)
{
    std::wstring text;
    const size_t count = wcslen(characters);
    for (uint32_t n = random.Below(maxLength + 1); n > 0; --n)
        text += characters[random.Below(static_cast<uint32_t>(count))];
    return text;
}

void ChoosePalette(Random& random, Capture& capture)
{
    const ColourValue* source = capture.mode == RtfMode ? RtfPalette : DefaultPalette;
    for (int i = 0; i < 16; ++i)
        capture.palette[i] = source[i];
    if (random.Chance(30)) {   // a console's own colours, as /CP reads them
        for (ColourValue& colour : capture.palette)
            colour = static_cast<ColourValue>(random.Next() & 0xFFFFFF);
    }
}

void ChooseSettings(Random& random, Capture& capture)
{
    ScreenCapture& record = capture.record;
    ResetScreenCapture(record);
    record.localTime = SYSTEMTIME{static_cast<WORD>(random.Between(1990, 2099)),
                                  static_cast<WORD>(random.Between(1, 12)), 0,
                                  static_cast<WORD>(random.Between(1, 28)), static_cast<WORD>(random.Below(24)),
                                  static_cast<WORD>(random.Below(60)), static_cast<WORD>(random.Below(60)), 0};
    const wchar_t* lineEnd = random.Pick(kLineEnds);
    wcscpy(record.lineEnd, lineEnd);
    record.defaultAttribute = static_cast<uint16_t>(random.Below(256));
    record.pageColour = static_cast<ColourValue>(random.Next() & 0xFFFFFF);
    if (random.Chance(50))
        record.fontSize = capture.mode == RtfMode && random.Chance(30) ? random.Pick(kOddFontSizes)
                                                                      : random.Between(6, 48);

    const uint32_t flags[] = {FullWidth, NoBom, HeaderLine, LineNumbers, NoRtfInfo};
    for (uint32_t flag : flags) {
        if (random.Chance(40))
            capture.saveFlags |= flag;
    }
    if (capture.mode == RtfMode)
        capture.encoding = random.Chance(70) ? Ascii : Utf16;   // a file, or the clipboard's UTF-16
    else
        capture.encoding = random.Chance(60) ? Utf8 : Utf16;

    ChoosePalette(random, capture);
    if (capture.mode == HtmlMode && random.Chance(40)) {
        capture.preStyle = RandomText(random, L"abc-: ;;;#0123'\"&{}%\u00E9\u2014 ", 60);
        // /Y text that tries to end the style element and add markup of its own.
        if (random.Chance(50))
            capture.preStyle += L"</style><b>/Y</b><style>";
    }
    if (capture.mode == HtmlMode && random.Chance(40))
        capture.styleSheet = RandomText(random, L"http://h/a.css?x=1&y=\"2\"<>'%\u00E9\u4E2D ", 60);
}

// Every C0 and C1 control character and DEL, one per cell from the first.
void PutEveryControlCharacter(std::vector<wchar_t>& chars)
{
    size_t cell = 0;
    for (wchar_t c = 0; c <= 0x9F && cell < chars.size(); ++c) {
        if (c < 0x20 || c >= 0x7F)
            chars[cell++] = c;
    }
}

// Wires the record to the capture's own arrays and texts.
void Connect(Capture& capture, uint32_t rows, uint32_t columns, bool withAttributes)
{
    ScreenCapture& record = capture.record;
    record.rows = rows;
    record.columns = columns;
    record.chars = capture.chars.data();
    record.attributes = withAttributes ? capture.attributes.data() : nullptr;
    record.palette = capture.palette;
    record.styleSheet = capture.styleSheet.empty() ? nullptr : capture.styleSheet.c_str();
    record.preStyle = capture.preStyle.empty() ? nullptr : capture.preStyle.c_str();
}

std::unique_ptr<Capture> MakeCapture(Random& random, SaveMode mode, int index)
{
    auto capture = std::make_unique<Capture>();
    capture->mode = mode;
    // The first of each mode is large and full of pairs, so that writes are cut
    // in many places; the second uses every attribute.
    capture->mix = index == 0 ? CellMix::DensePairs : index == 1 ? CellMix::AllAttributes : CellMix::Mixed;
    ChooseSettings(random, *capture);
    // The third is the smallest console the command accepts.
    const uint32_t columns = index == 0 ? random.Between(100, 140) : index == 1 ? random.Between(20, 140)
                           : index == 2 ? 10 : random.Between(10, 140);
    const uint32_t rows = index == 0 ? random.Between(200, 260) : index == 2 ? 5 : random.Between(5, 60);
    uint16_t current = capture->record.defaultAttribute;
    for (uint32_t row = 0; row < rows; ++row)
        AppendRow(random, *capture, columns, capture->record.defaultAttribute, current);
    if (index == 1)
        PutEveryControlCharacter(capture->chars);
    const bool withAttributes = mode != TextMode && (index <= 1 || random.Chance(75));
    Connect(*capture, rows, columns, withAttributes);
    return capture;
}

// ---------------------------------------------------------------------------
// Writing the document and its description

StreamStatus RunWriter(OutputStream* stream, const Capture& capture)
{
    switch (capture.mode) {
    case HtmlMode: return WriteHtml(stream, capture.saveFlags, &capture.record);
    case RtfMode: return WriteRtf(stream, capture.saveFlags, &capture.record);
    case SvgMode: return WriteSvg(stream, capture.saveFlags, &capture.record);
    case AnsiMode: return WriteAnsi(stream, capture.saveFlags, &capture.record);
    default: return WriteText(stream, capture.saveFlags, &capture.record);
    }
}

void AppendUnits(std::string& json, const wchar_t* text)
{
    json += '[';
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        if (c != text)
            json += ',';
        json += std::to_string(static_cast<unsigned>(*c));
    }
    json += ']';
}

void AppendField(std::string& json, const char* name, uint64_t value)
{
    json += "  \"";
    json += name;
    json += "\": ";
    json += std::to_string(value);
    json += ",\n";
}

void AppendList(std::string& json, const char* name, const std::vector<uint64_t>& values)
{
    json += "  \"";
    json += name;
    json += "\": [";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            json += ',';
        json += std::to_string(values[i]);
    }
    json += "],\n";
}

bool WriteBytes(const std::wstring& path, const void* data, size_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

struct Counters {
    uint64_t lines, characters, bytes;
    uint32_t writes;
};

void WriteDescription(const std::wstring& base, const std::wstring& document, const Capture& capture,
                      const Counters& counts)
{
    const ScreenCapture& record = capture.record;
    wchar_t title[8192];
    FormatTitle(title, record.localTime);

    std::string json = "{\n";
    json += "  \"file\": \"";
    json += Narrow(document);
    json += "\",\n";
    AppendField(json, "seed", FuzzSeed());
    AppendField(json, "mode", capture.mode);
    AppendField(json, "encoding", capture.encoding);
    AppendField(json, "flags", capture.saveFlags);
    AppendField(json, "rows", record.rows);
    AppendField(json, "columns", record.columns);
    AppendField(json, "defaultAttribute", record.defaultAttribute);
    AppendField(json, "pageColour", record.pageColour);
    AppendField(json, "fontSize", record.fontSize);
    AppendField(json, "hasAttributes", record.attributes != nullptr);
    AppendField(json, "lines", counts.lines);
    AppendField(json, "characters", counts.characters);
    AppendField(json, "bytes", counts.bytes);
    AppendField(json, "writes", counts.writes);
    const SYSTEMTIME& t = record.localTime;
    AppendList(json, "time", {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
    AppendList(json, "palette", std::vector<uint64_t>(capture.palette, capture.palette + 16));
    json += "  \"lineEnd\": ";
    AppendUnits(json, record.lineEnd);
    json += ",\n  \"title\": ";
    AppendUnits(json, title);
    json += ",\n  \"styleSheet\": ";
    AppendUnits(json, capture.styleSheet.c_str());
    json += ",\n  \"preStyle\": ";
    AppendUnits(json, capture.preStyle.c_str());
    json += "\n}\n";

    ASSERT_TRUE(WriteBytes(base + L".json", json.data(), json.size()));
    ASSERT_TRUE(WriteBytes(base + L".chars", capture.chars.data(), capture.chars.size() * sizeof(wchar_t)));
    ASSERT_TRUE(WriteBytes(base + L".attrs", capture.attributes.data(), capture.attributes.size() * sizeof(uint16_t)));
}

uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return ~uint64_t{0};
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

const wchar_t* Extension(SaveMode mode)
{
    switch (mode) {
    case HtmlMode: return L".html";
    case RtfMode: return L".rtf";
    case SvgMode: return L".svg";
    case AnsiMode: return L".ans";
    default: return L".txt";
    }
}

class DocumentFuzz : public FuzzFolderTest {
protected:
    // The checker's folder when it asked for the documents, else the test's own.
    std::wstring OutputFolder() const
    {
        wchar_t folder[MAX_PATH];
        DWORD length = GetEnvironmentVariableW(L"VANTORLE_FUZZ_OUT", folder, MAX_PATH);
        return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : folder_;
    }
};

TEST_F(DocumentFuzz, WritersProduceWholeDocuments)
{
    SCOPED_TRACE(SeedTrace());
    Random random("DocumentFuzz");
    const std::wstring folder = OutputFolder();
    int number = 0;
    for (SaveMode mode : {TextMode, HtmlMode, RtfMode, SvgMode, AnsiMode}) {
        for (int index = 0; index < kDocumentsPerMode; ++index, ++number) {
            SCOPED_TRACE("document " + std::to_string(number));
            std::unique_ptr<Capture> capture = MakeCapture(random, mode, index);
            wchar_t name[32];
            wsprintfW(name, L"doc-%03d", number);
            const std::wstring base = folder + L"\\" + name;
            const std::wstring document = std::wstring(name) + Extension(mode);

            OutputStream* stream = OpenOutputStream((folder + L"\\" + document).c_str(), capture->encoding);
            ASSERT_NE(stream, nullptr) << GetLastError();
            const StreamStatus status = RunWriter(stream, *capture);
            const Counters counts{stream->lines, stream->characters, stream->bytes, stream->writes};
            const uint32_t left = stream->length;
            ASSERT_EQ(CloseOutputStream(stream), 0u);
            ASSERT_EQ(status, 0u);
            EXPECT_EQ(left, 0u) << "the writer's final flush left text behind";
            ASSERT_EQ(FileSize(folder + L"\\" + document), counts.bytes);
            ASSERT_NO_FATAL_FAILURE(WriteDescription(base, document, *capture, counts));
        }
    }
}

}  // namespace

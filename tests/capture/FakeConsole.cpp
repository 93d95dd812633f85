#include "FakeConsole.h"

#include <algorithm>

namespace {

// Stands for a unit that a read cannot give, such as a surrogate pair held in a single record.
constexpr wchar_t kReplacement = 0xFFFD;

// The wide code points of this fake: the usual CJK and emoji blocks.
bool IsWide(uint32_t codePoint)
{
    // Inclusive ranges; e.g. 中 (0x4E2D) falls in 0x2E80 to 0xA4CF and 😀 (0x1F600) in 0x1F300 to
    // 0x1F64F, while 𝐀 (0x1D400) is in none and takes one cell.
    static const uint32_t ranges[][2] = {
        {0x1100, 0x115F}, {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F},
        {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
    };
    for (const auto& range : ranges) {
        if (codePoint >= range[0] && codePoint <= range[1])
            return true;
    }
    return false;
}

// Reports the given version and returns 0, a success status; reads() picks 10.0 or 6.1 by the
// host's windows8 flag.
template <DWORD Major, DWORD Minor>
LONG WINAPI ReportVersion(PRTL_OSVERSIONINFOW version)
{
    version->dwMajorVersion = Major;
    version->dwMinorVersion = Minor;
    return 0;
}

// The handle is the FakeConsole's own address, cast back here.
FakeConsole& FakeOf(HANDLE handle)
{
    return *reinterpret_cast<FakeConsole*>(handle);
}

}  // namespace

// name, characters, records, flags, wide glyphs, Windows 8 or later
const FakeHost kWine{"Wine", CharacterReads::OneUnitPerCell, RecordLayout::OnePerCell, false, false, true};
const FakeHost kWindows10{"Windows10", CharacterReads::GlyphOnce, RecordLayout::GlyphInBoth, true, true, true};
const FakeHost kTerminal119{"Terminal119", CharacterReads::NothingWhenLong, RecordLayout::GlyphInBoth, true, true,
                            true};
const FakeHost kLegacyTrueType{"LegacyTrueType7", CharacterReads::GlyphOnce, RecordLayout::GlyphInBoth, true, true,
                               false};
// The same as the Windows 7 TrueType host except that its records are packed, with the trailing
// halves of wide glyphs left out.
const FakeHost kLegacyRaster{"LegacyRaster7", CharacterReads::GlyphOnce, RecordLayout::Packed, true, true, false};
// Its character reads give no units, so a capture has only the records to go on.
const FakeHost kNothingRead{"NothingRead", CharacterReads::Nothing, RecordLayout::GlyphInBoth, true, true, true};
const FakeHost kRasterNothingRead{"RasterNothingRead", CharacterReads::Nothing, RecordLayout::Packed, true, true,
                                  false};

// ---------------------------------------------------------------------------
// The screen

FakeConsole::FakeConsole(const FakeHost& host, const CaptureSpec& screen)
    : host_(host), columns_(screen.columns), rows_(static_cast<uint32_t>(screen.rows.size()))
{
    // Every half starts as Narrow, so only PutRow's wide glyphs get marked as leading and trailing
    // halves.
    cells_.resize(static_cast<size_t>(rows_) * columns_);
    halves_.resize(cells_.size(), Narrow);
    for (uint32_t row = 0; row < rows_; ++row) {
        // Rows beyond attributeRows get no keys, and so every one of their cells takes the '.'
        // attribute.
        const std::string noKeys;
        PutRow(row, screen.rows[row], row < screen.attributeRows.size() ? screen.attributeRows[row] : noKeys,
               screen.legend);
    }
}

FakeConsole::FakeConsole(const FakeHost& host, uint32_t columns, uint32_t rows, const std::wstring& row,
                         uint16_t attribute)
    : host_(host), columns_(columns), rows_(rows)
{
    // The same row is laid out on every line, and with no keys each cell takes the single
    // attribute given.
    cells_.resize(static_cast<size_t>(rows_) * columns_);
    halves_.resize(cells_.size(), Narrow);
    for (uint32_t at = 0; at < rows_; ++at)
        PutRow(at, row, "", {{'.', attribute}});
}

// Lays the row's text out as the host does: under a host with wide glyphs, a
// wide code point takes two cells; under Wine each unit takes one.
void FakeConsole::PutRow(uint32_t row, const std::wstring& text, const std::string& keys,
                         const std::map<char, uint16_t>& legend)
{
    const size_t first = static_cast<size_t>(row) * columns_;
    // A column past the keys takes '.'; legend.at throws on a key that the legend does not hold.
    auto attributeAt = [&](uint32_t column) { return legend.at(column < keys.size() ? keys[column] : '.'); };
    uint32_t column = 0;
    // Text that does not fit the row's width is dropped.
    for (size_t at = 0; at < text.size() && column < columns_;) {
        const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF &&
                          text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
        // E.g. 😀 is D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        const uint32_t codePoint = pair ? 0x10000 + ((text[at] - 0xD800u) << 10) + (text[at + 1] - 0xDC00u) : text[at];
        // Without wide glyphs each unit takes a cell of its own, so a surrogate pair fills two
        // cells, one half in each.
        if (!host_.wideGlyphs) {
            cells_[first + column] = {{text[at], 0}, 1, attributeAt(column)};
            ++column;
            ++at;
            continue;
        }
        // A pair keeps both of its units in one cell, count 2; the attribute is set per cell
        // below.
        const Cell glyph{{text[at], pair ? text[at + 1] : L'\0'}, static_cast<uint8_t>(pair ? 2 : 1), 0};
        at += pair ? 2 : 1;
        // A wide glyph that starts in the last column has no room for its second half and takes
        // that one cell as Narrow.
        if (IsWide(codePoint) && column + 1 < columns_) {
            cells_[first + column] = glyph;
            cells_[first + column].attribute = attributeAt(column);
            halves_[first + column] = Leading;
            cells_[first + column + 1] = glyph;
            cells_[first + column + 1].attribute = attributeAt(column + 1);
            halves_[first + column + 1] = Trailing;
            column += 2;
        } else {
            cells_[first + column] = glyph;
            cells_[first + column].attribute = attributeAt(column);
            ++column;
        }
    }
    // The rest of the row is filled with spaces that still take the keys' attributes.
    for (; column < columns_; ++column)
        cells_[first + column] = {{L' ', 0}, 1, attributeAt(column)};
}

uint16_t FakeConsole::AttributeAt(size_t index) const
{
    // The leading and trailing flags are added only on hosts that report them, and only on the
    // halves of a wide glyph.
    if (!host_.flags || halves_[index] == Narrow)
        return cells_[index].attribute;
    return static_cast<uint16_t>(cells_[index].attribute |
                                 (halves_[index] == Leading ? COMMON_LVB_LEADING_BYTE : COMMON_LVB_TRAILING_BYTE));
}

// A record holds one unit: a surrogate pair becomes U+FFFD.
wchar_t FakeConsole::RecordCharacter(size_t index) const
{
    return cells_[index].count == 1 ? cells_[index].units[0] : kReplacement;
}

std::vector<uint16_t> FakeConsole::Attributes() const
{
    // What the console reports per cell, flags included; the tests compare a capture's attributes
    // with this.
    std::vector<uint16_t> attributes(cells_.size());
    for (size_t index = 0; index < cells_.size(); ++index)
        attributes[index] = AttributeAt(index);
    return attributes;
}

// ---------------------------------------------------------------------------
// The reads

ConsoleReads FakeConsole::reads() const
{
    // The Wine version look-up is null, so only the reported system version decides how large the
    // reads may be.
    return {ReadCharacters, ReadAttributes, ReadRecords, ReadPalette,
            host_.windows8 ? ReportVersion<10, 0> : ReportVersion<6, 1>, nullptr};
}

// nth counts calls of that kind from 0; a later FailCall replaces the earlier one.
void FakeConsole::FailCall(ReadKind kind, unsigned nth, DWORD code)
{
    failKind_ = kind;
    failAt_ = static_cast<int>(nth);
    failCode_ = code;
}

unsigned FakeConsole::Count(ReadKind kind) const
{
    return static_cast<unsigned>(
        std::count_if(calls.begin(), calls.end(), [kind](const ReadCall& call) { return call.kind == kind; }));
}

// Notes the call; false (with the error set) when it is the one to fail, or
// when it asks Windows 7 for more cells than its console host can serve.
bool FakeConsole::Allows(ReadKind kind, DWORD cells, COORD start)
{
    // The count is taken before this call is logged, so nth 0 fails the first call of the kind; a
    // failing call is still logged.
    const bool failing = kind == failKind_ && static_cast<int>(Count(kind)) == failAt_;
    calls.push_back({kind, start, cells, 0});
    if (failing) {
        SetLastError(failCode_);
        return false;
    }
    // The palette read is exempt; any other read of more than kOldSystemReadCells on a pre-Windows
    // 8 host fails as the old console host does.
    if (kind != ReadKind::Palette && !host_.windows8 && cells > kOldSystemReadCells) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // A start outside the buffer fails; a start inside it may still ask for more cells than are
    // left, which CellsFrom cuts.
    if (start.X < 0 || start.Y < 0 || static_cast<uint32_t>(start.X) >= columns_ ||
        static_cast<uint32_t>(start.Y) >= rows_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Cells a read from `at` gets: it stops at the buffer's end.
DWORD FakeConsole::CellsFrom(COORD at, DWORD wanted) const
{
    const size_t left = cells_.size() - Index(at);
    return static_cast<DWORD>(std::min<size_t>(wanted, left));
}

std::wstring FakeConsole::Characters(size_t first, DWORD count) const
{
    std::wstring text;
    for (DWORD i = 0; i < count; ++i) {
        const Cell& cell = cells_[first + i];
        const uint8_t half = halves_[first + i];
        // Wine gives the cell's first unit, wide or not.
        if (host_.characters == CharacterReads::OneUnitPerCell) {
            text += cell.units[0];
        } else if (half == Trailing) {
            if (i == 0)
                text += L' ';
        } else if (half == Leading && i + 1 == count) {
            text += L' ';
        } else if (cell.count == 2 && half == Narrow && host_.characters == CharacterReads::GlyphOnce) {
            text += kReplacement;
        } else {
            text.append(cell.units, cell.count);
        }
    }
    return text;
}

BOOL WINAPI FakeConsole::ReadCharacters(HANDLE console, LPWSTR buffer, DWORD length, COORD at, LPDWORD read)
{
    // The count is zeroed first, so a failed read reports no units.
    FakeConsole& fake = FakeOf(console);
    *read = 0;
    if (!fake.Allows(ReadKind::Characters, length, at))
        return FALSE;
    std::wstring text;
    // A host that reads nothing returns success with zero units.
    if (fake.host_.characters != CharacterReads::Nothing)
        text = fake.Characters(fake.Index(at), fake.CellsFrom(at, length));
    if (text.size() > length)
        text.clear();   // only a pair in one cell makes more units than cells
    std::copy(text.begin(), text.end(), buffer);
    *read = static_cast<DWORD>(text.size());
    return TRUE;
}

BOOL WINAPI FakeConsole::ReadAttributes(HANDLE console, LPWORD buffer, DWORD length, COORD at, LPDWORD read)
{
    FakeConsole& fake = FakeOf(console);
    *read = 0;
    if (!fake.Allows(ReadKind::Attributes, length, at))
        return FALSE;
    // The count stops at the buffer's end, as the character read does.
    const DWORD count = fake.CellsFrom(at, length);
    for (DWORD i = 0; i < count; ++i)
        buffer[i] = fake.AttributeAt(fake.Index(at) + i);
    *read = count;
    return TRUE;
}

BOOL WINAPI FakeConsole::ReadRecords(HANDLE console, PCHAR_INFO buffer, COORD size, COORD at, PSMALL_RECT region)
{
    FakeConsole& fake = FakeOf(console);
    // The read is logged from the region's top left corner, for width times height cells, before
    // the region is clipped.
    const DWORD width = static_cast<DWORD>(region->Right - region->Left + 1);
    const DWORD height = static_cast<DWORD>(region->Bottom - region->Top + 1);
    if (!fake.Allows(ReadKind::Records, width * height, COORD{region->Left, region->Top}))
        return FALSE;
    fake.calls.back().columns = width;
    // The region is clipped to the buffer and reported back that way.
    region->Right = static_cast<SHORT>(std::min<uint32_t>(region->Right, fake.columns_ - 1));
    region->Bottom = static_cast<SHORT>(std::min<uint32_t>(region->Bottom, fake.rows_ - 1));
    // Packed records skip trailing halves and carry the attributes without flags, so the records
    // after a wide glyph shift left; e.g. 中a in three columns gives 中, a and then an all-zero
    // record added by the resize below.
    const bool packed = fake.host_.records == RecordLayout::Packed;
    std::vector<CHAR_INFO> records;
    for (SHORT y = region->Top; y <= region->Bottom; ++y) {
        for (SHORT x = region->Left; x <= region->Right; ++x) {
            const size_t index = fake.Index(COORD{x, y});
            if (packed && fake.halves_[index] == Trailing)
                continue;
            CHAR_INFO record{};
            record.Char.UnicodeChar = fake.RecordCharacter(index);
            record.Attributes = packed ? fake.cells_[index].attribute : fake.AttributeAt(index);
            records.push_back(record);
        }
    }
    const DWORD readWidth = static_cast<DWORD>(region->Right - region->Left + 1);
    const DWORD readHeight = static_cast<DWORD>(region->Bottom - region->Top + 1);
    records.resize(static_cast<size_t>(readWidth) * readHeight, CHAR_INFO{});
    for (DWORD row = 0; row < readHeight; ++row) {
        // The records go into the caller's buffer at `at`, with a row length of size.X.
        for (DWORD column = 0; column < readWidth; ++column)
            buffer[(at.Y + row) * size.X + at.X + column] = records[row * readWidth + column];
    }
    return TRUE;
}

int FakeConsole::ReadPalette(HANDLE console, ColourValue* palette)
{
    FakeConsole& fake = FakeOf(console);
    if (!fake.Allows(ReadKind::Palette, 0, COORD{0, 0}))
        return 0;
    // Sixteen greys, entry i having i * 16 in each of its three bytes: entry 1 is 0x101010 and
    // entry 15 is 0xF0F0F0.
    for (int i = 0; i < 16; ++i)
        palette[i] = 0x010101u * static_cast<ColourValue>(i * 16);
    return 16;
}

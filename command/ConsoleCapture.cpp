// The console capture: the read plan, the reads, and the layout of blocks
// that do not come back one character per cell.
//
// The plan: blocks of whole rows, as many as CellsPerRead cells hold (a row
// wider than that in parts), each with one read of its characters and, with
// colours, one of its attributes. A block whose characters came back one per
// cell, with no trailing half among its attributes, is kept as read: that is
// every block under Wine, and every block without wide glyphs elsewhere.
//
// The console hosts of Windows 10 and 11 (and the one in Windows Terminal)
// return a wide glyph once for its two cells, so the characters of such a
// block come back short. They are laid out again by the lead and trail flags
// of the cells: those of the attributes, or, without colours, those of
// ReadConsoleOutputW records. Where characters and flags do not fit together,
// the block's records themselves are laid out, one per cell.
#include "command/ConsoleCapture.h"

#include <cstring>

#include "output/OutputStream.h"

namespace {

// ---- Module state --------------------------------------------------------------

// Scratch for the ReadConsoleOutputW re-reads, one piece at a time: the
// records, and the attribute word of each cell of the piece.
CHAR_INFO recordScratch[kRecordCells];
uint16_t flagScratch[kRecordCells];

constexpr uint16_t kLeading = COMMON_LVB_LEADING_BYTE;
constexpr uint16_t kTrailing = COMMON_LVB_TRAILING_BYTE;
constexpr uint16_t kHalves = kLeading | kTrailing;

using GetVersionFunction = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
using GetWineVersionFunction = const char*(CDECL*)();

// ---- The read plan -------------------------------------------------------------

// Cells of the capture: `rows` rows from `row` on (0 is the first row
// captured), `columns` columns from `column` on.
struct CellArea {
    uint32_t row;
    uint32_t rows;
    uint32_t column;
    uint32_t columns;
};

DWORD CellCount(const CellArea& area)
{
    return area.rows * area.columns;
}

// The piece of `area` that follows `piece`, or its first piece while
// piece.rows is 0: as many whole rows as `limit` cells hold or, when one row
// is wider than that, a part of one row. False once the area is done.
bool NextPiece(const CellArea& area, uint32_t limit, CellArea& piece)
{
    const uint32_t areaEnd = area.column + area.columns;
    uint32_t row = area.row;
    uint32_t column = area.column;
    if (piece.rows != 0) {
        const uint32_t pieceEnd = piece.column + piece.columns;
        row = pieceEnd < areaEnd ? piece.row : piece.row + piece.rows;
        column = pieceEnd < areaEnd ? pieceEnd : area.column;
    }
    if (row >= area.row + area.rows)
        return false;
    const uint32_t rowsLeft = area.row + area.rows - row;
    if (area.columns <= limit) {
        const uint32_t rows = limit / area.columns;
        piece = {row, rows < rowsLeft ? rows : rowsLeft, area.column, area.columns};
    } else {
        const uint32_t columnsLeft = areaEnd - column;
        piece = {row, 1, column, limit < columnsLeft ? limit : columnsLeft};
    }
    return true;
}

// ---- The reads -----------------------------------------------------------------

// One capture: the reads, the console, the capture and where it starts.
struct CaptureRun {
    const ConsoleReads& reads;
    HANDLE console;
    uint32_t firstRow;
    ScreenCapture& capture;
    ColourValue* consoleColours;   // null without /CP
    DWORD* errorCode;
};

// What the reads of one block gave.
struct BlockRead {
    CellArea area;
    wchar_t* chars;          // the block's cells in the capture
    uint16_t* attributes;    // the block's attributes; null without colours
    DWORD cells;
    DWORD charsRead;
    bool attributesRead;     // one attribute came back for every cell
};

COORD StartOf(const CaptureRun& run, const CellArea& area)
{
    return COORD{static_cast<SHORT>(area.column), static_cast<SHORT>(run.firstRow + area.row)};
}

size_t OffsetOf(const CaptureRun& run, const CellArea& area)
{
    return size_t{area.row} * run.capture.columns + area.column;
}

// Keeps the code of the call that just failed.
void KeepError(const CaptureRun& run)
{
    *run.errorCode = GetLastError();
}

// The block's characters; with colours its attributes, then the palette.
CaptureFailure ReadBlock(const CaptureRun& run, BlockRead& block)
{
    const COORD start = StartOf(run, block.area);
    if (!run.reads.readCharacters(run.console, block.chars, block.cells, start, &block.charsRead)) {
        KeepError(run);
        return CaptureFailure::Characters;
    }
    if (block.attributes == nullptr)
        return CaptureFailure::None;
    DWORD read = 0;
    if (!run.reads.readAttributes(run.console, block.attributes, block.cells, start, &read)) {
        KeepError(run);
        return CaptureFailure::Attributes;
    }
    block.attributesRead = read == block.cells;
    if (run.consoleColours != nullptr && run.reads.readPalette(run.console, run.consoleColours) != 0)
        run.capture.palette = run.consoleColours;
    return CaptureFailure::None;
}

// The piece's records into the scratch. Records the host does not deliver
// (a region cut short by the buffer's end) stay zero and read as NUL.
bool ReadRecords(const CaptureRun& run, const CellArea& piece)
{
    std::memset(recordScratch, 0, CellCount(piece) * sizeof(CHAR_INFO));
    const COORD start = StartOf(run, piece);
    SMALL_RECT region{start.X, start.Y, static_cast<SHORT>(start.X + piece.columns - 1),
                      static_cast<SHORT>(start.Y + piece.rows - 1)};
    const COORD size{static_cast<SHORT>(piece.columns), static_cast<SHORT>(piece.rows)};
    if (!run.reads.readRecords(run.console, recordScratch, size, COORD{0, 0}, &region)) {
        KeepError(run);
        return false;
    }
    return true;
}

// ---- Flags -----------------------------------------------------------------------

bool IsTrailing(uint16_t attribute)
{
    return (attribute & kHalves) == kTrailing;
}

// True when any cell carries the trailing flag. One pass of ORs, which the
// compiler turns into vector code: the fast path pays it for every block.
bool HasTrailingHalf(const uint16_t* attributes, DWORD count)
{
    uint16_t all = 0;
    for (DWORD i = 0; i < count; ++i)
        all |= attributes[i];
    return (all & kTrailing) != 0;
}

bool IsEmptyRecord(const CHAR_INFO& record)
{
    return record.Char.UnicodeChar == L'\0' && record.Attributes == 0;
}

// The attribute word of each cell of the piece whose records are in the
// scratch: the records' own, unless they may be packed with their flags taken
// off (none trailing and the last one empty, as the legacy console with a
// raster font leaves them); then the piece's attributes are read for the
// flags. Null when that read fails.
const uint16_t* RecordFlags(const CaptureRun& run, const CellArea& piece)
{
    const DWORD count = CellCount(piece);
    for (DWORD i = 0; i < count; ++i)
        flagScratch[i] = recordScratch[i].Attributes;
    if (HasTrailingHalf(flagScratch, count) || !IsEmptyRecord(recordScratch[count - 1]))
        return flagScratch;
    std::memset(flagScratch, 0, count * sizeof(uint16_t));
    DWORD read = 0;
    if (!run.reads.readAttributes(run.console, flagScratch, count, StartOf(run, piece), &read)) {
        KeepError(run);
        return nullptr;
    }
    return flagScratch;
}

// ---- Layout from the characters read -----------------------------------------

// The characters a block's read returned, and how far they are laid out.
// They sit at the end of the block's cells, so laying them out from the
// block's start never overwrites one still to come while no more than `room`
// cells have gone without one.
struct UnitCursor {
    const wchar_t* units;
    DWORD count;
    DWORD room;              // the block's cells less the units read
    DWORD next = 0;          // the next unit to lay
    DWORD cell = 0;          // cells of the block laid so far
    bool leadOpen = false;   // the last cell laid is a leading half
    bool pairOpen = false;   // ... whose character is a surrogate pair
};

UnitCursor MoveUnitsToEnd(const BlockRead& block)
{
    const DWORD room = block.cells - block.charsRead;
    std::memmove(block.chars + room, block.chars, block.charsRead * sizeof(wchar_t));
    return UnitCursor{block.chars + room, block.charsRead, room};
}

// Lays `count` cells from the cursor's units by their flags. A trailing half
// takes no unit (NUL), unless its leading half's character is a surrogate
// pair: then it takes the low half, as the hosts lay out a wide emoji. A
// trailing half at the block's start stands alone: the host read it as a
// space. False when flags and units do not fit: a half without its other
// half, too few units, or more cells without a unit than the block has room.
bool LayUnits(UnitCursor& cursor, wchar_t* cells, const uint16_t* flags, DWORD count)
{
    for (DWORD i = 0; i < count; ++i, ++cursor.cell) {
        const uint16_t halves = flags[i] & kHalves;
        wchar_t unit = L'\0';
        if (halves == kTrailing && cursor.cell != 0) {
            if (!cursor.leadOpen)
                return false;
            if (cursor.pairOpen)
                unit = cursor.units[cursor.next++];
            cursor.leadOpen = false;
            cursor.pairOpen = false;
        } else {
            if (cursor.leadOpen || halves == kHalves || cursor.next == cursor.count)
                return false;
            unit = cursor.units[cursor.next++];
            cursor.leadOpen = halves == kLeading;
            cursor.pairOpen = cursor.leadOpen && IsHighSurrogate(unit) && cursor.next < cursor.count &&
                              IsLowSurrogate(cursor.units[cursor.next]);
        }
        if (cursor.cell + 1 - cursor.next > cursor.room)
            return false;
        cells[i] = unit;
    }
    return true;
}

enum class Layout {
    Laid,
    Mismatch,     // characters and flags do not fit together
    ReadFailed,
};

// The block laid out from its characters, by the flags of its attributes or,
// without colours, of its records.
Layout LayFromUnits(const CaptureRun& run, const BlockRead& block)
{
    const bool attributesUsable = block.attributes == nullptr || block.attributesRead;
    if (block.charsRead == 0 || block.charsRead > block.cells || !attributesUsable)
        return Layout::Mismatch;
    UnitCursor cursor = MoveUnitsToEnd(block);
    if (block.attributes != nullptr) {
        const bool laid = LayUnits(cursor, block.chars, block.attributes, block.cells);
        return laid && cursor.next == cursor.count ? Layout::Laid : Layout::Mismatch;
    }
    for (CellArea piece{}; NextPiece(block.area, kRecordCells, piece);) {
        const uint16_t* flags = ReadRecords(run, piece) ? RecordFlags(run, piece) : nullptr;
        if (flags == nullptr)
            return Layout::ReadFailed;
        wchar_t* cells = block.chars + (OffsetOf(run, piece) - OffsetOf(run, block.area));
        if (!LayUnits(cursor, cells, flags, CellCount(piece)))
            return Layout::Mismatch;
    }
    return cursor.next == cursor.count ? Layout::Laid : Layout::Mismatch;
}

// ---- Layout from the records -----------------------------------------------------

// Lays out the piece whose records are in the scratch; a trailing half gets
// NUL. Hosts that put a wide glyph in both of its records line up with the
// cells. The legacy console with a raster font packs one record per glyph and
// leaves zeroed records at the end: those are spread back by the flags.
void LayRecords(wchar_t* cells, const uint16_t* flags, DWORD count)
{
    DWORD trailing = 0;
    bool recordsMarked = false;
    for (DWORD i = 0; i < count; ++i) {
        trailing += IsTrailing(flags[i]);
        recordsMarked = recordsMarked || IsTrailing(recordScratch[i].Attributes);
    }
    bool packed = trailing != 0 && !recordsMarked;
    for (DWORD i = count - trailing; packed && i < count; ++i)
        packed = IsEmptyRecord(recordScratch[i]);

    DWORD skipped = 0;
    for (DWORD i = 0; i < count; ++i) {
        const bool trail = IsTrailing(flags[i]);
        cells[i] = trail ? L'\0' : recordScratch[packed ? i - skipped : i].Char.UnicodeChar;
        skipped += trail;
    }
}

// The block laid out from ReadConsoleOutputW records, piece by piece. When
// the block's attributes did not all come back, each cell's attribute is
// taken from the re-read too. False when a re-read failed.
bool LayFromRecords(const CaptureRun& run, const BlockRead& block)
{
    for (CellArea piece{}; NextPiece(block.area, kRecordCells, piece);) {
        if (!ReadRecords(run, piece))
            return false;
        const size_t at = OffsetOf(run, piece) - OffsetOf(run, block.area);
        const DWORD count = CellCount(piece);
        const uint16_t* flags = block.attributesRead ? block.attributes + at : RecordFlags(run, piece);
        if (flags == nullptr)
            return false;
        LayRecords(block.chars + at, flags, count);
        if (block.attributes != nullptr && !block.attributesRead)
            std::memcpy(block.attributes + at, flags, count * sizeof(uint16_t));
    }
    return true;
}

// ---- The block -------------------------------------------------------------------

// The fast path: one character came back per cell, and no cell is the
// trailing half of a wide glyph.
bool IsOneUnitPerCell(const BlockRead& block)
{
    if (block.charsRead != block.cells)
        return false;
    return block.attributes == nullptr || (block.attributesRead && !HasTrailingHalf(block.attributes, block.cells));
}

// Lays out a block that is not one unit per cell. False when a re-read failed.
bool LayBlock(const CaptureRun& run, const BlockRead& block)
{
    const Layout fromUnits = LayFromUnits(run, block);
    if (fromUnits == Layout::ReadFailed)
        return false;
    return fromUnits == Layout::Laid || LayFromRecords(run, block);
}

// A function of ntdll, looked up at run time; null when ntdll has none of that name.
template <typename Function>
Function LookUpInNtdll(const char* name)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

}  // namespace

const ConsoleReads& SystemConsoleReads()
{
    static const ConsoleReads reads{ReadConsoleOutputCharacterW, ReadConsoleOutputAttribute, ReadConsoleOutputW,
                                    ReadConsolePalette, LookUpInNtdll<GetVersionFunction>("RtlGetVersion"),
                                    LookUpInNtdll<GetWineVersionFunction>("wine_get_version")};
    return reads;
}

uint32_t CellsPerRead(const ConsoleReads& reads)
{
    if (reads.getWineVersion != nullptr)
        return kReadCells;
    RTL_OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (reads.getVersion == nullptr || reads.getVersion(&version) != 0)
        return kOldSystemReadCells;
    const bool windows8OrLater =
        version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 2);
    return windows8OrLater ? kReadCells : kOldSystemReadCells;
}

CaptureFailure CaptureConsole(const ConsoleReads& reads, HANDLE console, uint32_t firstRow, ScreenCapture& capture,
                              ColourValue* consoleColours, DWORD* errorCode)
{
    if (capture.columns == 0)
        return CaptureFailure::None;
    const CaptureRun run{reads, console, firstRow, capture, consoleColours, errorCode};
    const CellArea all{0, capture.rows, 0, capture.columns};
    const uint32_t limit = CellsPerRead(reads);
    for (CellArea area{}; NextPiece(all, limit, area);) {
        const size_t offset = OffsetOf(run, area);
        BlockRead block{area, capture.chars + offset,
                        capture.attributes != nullptr ? capture.attributes + offset : nullptr, CellCount(area), 0,
                        false};
        const CaptureFailure failure = ReadBlock(run, block);
        if (failure != CaptureFailure::None)
            return failure;
        if (!IsOneUnitPerCell(block) && !LayBlock(run, block))
            return CaptureFailure::Characters;
    }
    return CaptureFailure::None;
}

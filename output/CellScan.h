// Scanning a row of captured cells eight at a time: the pieces the writers
// share to find runs of one attribute (or one background) and to store a
// run's text.
#pragma once

#include <emmintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>   // _BitScanForward
#endif

#include <cstdint>

constexpr uint32_t kVectorSlack = 8;   // units a vector store may write past the text

inline __m128i LoadEight(const void* units)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(units));
}

// The index of the lowest set bit of a non-zero mask.
inline unsigned LowestSetBit(unsigned mask)
{
#if defined(_MSC_VER)
    unsigned long index = 0;
    _BitScanForward(&index, mask);
    return index;
#else
    return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}

// True when the cell at `index` is the second half of a surrogate pair whose
// first half is the cell before it. Such a cell belongs to its first half: no
// markup or colour words may come between the two, whatever its attribute.
inline bool IsSecondHalf(const wchar_t* cells, uint32_t index)
{
    return index > 0 && cells[index] >= 0xDC00 && cells[index] <= 0xDFFF &&
           cells[index - 1] >= 0xD800 && cells[index - 1] <= 0xDBFF;
}

// The end of the run of cells from `first` on, at most `kept`, whose
// attribute's low byte is `attribute` (any, when `attributes` is null) and,
// with kStopsAtNul, that hold no NUL; eight cells at a time. Cells up to
// `readable` may be read. A run never ends between the two halves of a pair.
template <bool kStopsAtNul>
inline uint32_t ScanRun(const wchar_t* cells, const uint16_t* attributes, uint32_t first, uint32_t kept,
                        uint32_t readable, unsigned attribute)
{
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(attribute));
    while (first < kept) {
        if (first + 8 <= readable) {
            unsigned same = 0xFFFF;
            if (kStopsAtNul)
                same &= ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(LoadEight(cells + first),
                                                                                 _mm_setzero_si128())));
            if (attributes != nullptr) {
                const __m128i eight = _mm_and_si128(LoadEight(attributes + first), lowBytes);
                same &= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(eight, wanted)));
            }
            if (same == 0xFFFF) {
                first += 8;
                continue;
            }
            first += LowestSetBit(~same) / 2;
            if (first >= kept)
                return kept;
        }
        if (kStopsAtNul && cells[first] == L'\0')
            return first;
        if (attributes != nullptr && (attributes[first] & 0xFFu) != attribute && !IsSecondHalf(cells, first))
            return first;
        ++first;
    }
    return kept;
}

// The end of the run of cells from `first` on whose attribute's low byte is
// `attribute`, at most `kept`.
inline uint32_t RunEnd(const wchar_t* cells, const uint16_t* attributes, uint32_t first, uint32_t kept,
                       uint32_t readable, unsigned attribute)
{
    return ScanRun<false>(cells, attributes, first, kept, readable, attribute);
}

// The same, but a run also ends at a NUL cell, and without attributes only there.
inline uint32_t TextRunEnd(const wchar_t* cells, const uint16_t* attributes, uint32_t first, uint32_t kept,
                           uint32_t readable, unsigned attribute)
{
    return ScanRun<true>(cells, attributes, first, kept, readable, attribute);
}

// Finds and stores a run in one pass: the text of the cells from `first` on
// whose attribute's low byte is `attribute` (every cell up to `kept` when
// there are no attributes), with kStopsAtNul up to the first NUL, stored from
// `out` on. Eight cells go at once while all keep the attribute and `plainMask`
// passes them (it must fail a NUL when kStopsAtNul); every other cell of the
// run through `putOne(out, index)`. A run never ends between the two halves of
// a pair. Cells up to `readable` may be read, and up to kVectorSlack units
// beyond the text are overwritten. Returns the column where the run ends.
template <bool kStopsAtNul, typename PlainMask, typename PutOne>
inline uint32_t PutRun(wchar_t*& out, const wchar_t* cells, const uint16_t* attributes, uint32_t first, uint32_t kept,
                       uint32_t readable, unsigned attribute, PlainMask plainMask, PutOne putOne)
{
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(attribute));
    uint32_t column = first;
    while (column < kept) {
        if (column + 8 <= readable) {
            const __m128i eight = LoadEight(cells + column);
            unsigned fit = plainMask(eight);
            if (attributes != nullptr) {
                const __m128i colours = _mm_and_si128(LoadEight(attributes + column), lowBytes);
                fit &= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(colours, wanted)));
            }
            const uint32_t count = kept - column < 8 ? kept - column : 8;
            const unsigned countBits = (1u << (2 * count)) - 1;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), eight);
            if ((fit & countBits) == countBits) {
                out += count;
                column += count;
                continue;
            }
            const uint32_t before = LowestSetBit(~fit & countBits) / 2;
            out += before;
            column += before;
        }
        if (kStopsAtNul && cells[column] == L'\0')
            break;
        if (attributes != nullptr && (attributes[column] & 0xFFu) != attribute && !IsSecondHalf(cells, column))
            break;
        out = putOne(out, column++);
    }
    return column;
}

// Stores the text of cells [first, end) from `out` on: PutRun without
// attributes. Eight cells that `plainMask` passes (two mask bits per cell,
// both set when the cell stands for itself) go with one vector store; every
// other cell through `putOne(out, index)`, which stores the text of
// cells[index] and returns the new end.
template <typename PlainMask, typename PutOne>
inline wchar_t* PutCellsAt(wchar_t* out, const wchar_t* cells, uint32_t first, uint32_t end, uint32_t readable,
                           PlainMask plainMask, PutOne putOne)
{
    PutRun<false>(out, cells, nullptr, first, end, readable, 0, plainMask, putOne);
    return out;
}

// PutCellsAt for a `putOne(out, character)` that needs only the character.
template <typename PlainMask, typename PutOne>
inline wchar_t* PutCells(wchar_t* out, const wchar_t* cells, uint32_t first, uint32_t end, uint32_t readable,
                         PlainMask plainMask, PutOne putOne)
{
    return PutCellsAt(out, cells, first, end, readable, plainMask,
                      [cells, &putOne](wchar_t* at, uint32_t index) { return putOne(at, cells[index]); });
}

// The end of the run of attributes from `first` on whose bits under `mask`
// equal `value`; at most `end`, and only attributes before `end` are read.
inline uint32_t MaskedRunEnd(const uint16_t* attributes, uint32_t first, uint32_t end, uint16_t mask, uint16_t value)
{
    const __m128i bits = _mm_set1_epi16(static_cast<short>(mask));
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(value));
    for (; first + 8 <= end; first += 8) {
        const __m128i eight = _mm_and_si128(LoadEight(attributes + first), bits);
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(eight, wanted)));
        if (same != 0xFFFF)
            return first + LowestSetBit(~same & 0xFFFF) / 2;
    }
    while (first < end && (attributes[first] & mask) == value)
        ++first;
    return first;
}

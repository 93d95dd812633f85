// The output matrix: every writer with every encoding, flag set and line end,
// on generated content and on a dense mix of the characters that need care
// (entities, RTF specials, surrogate pairs whole and alone, NULs, control
// characters, line-end characters inside cells), each written to a file of
// its own with its counters in an index. Run it before and after a speed
// change and compare the two folders: any byte or counter that moved shows.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "bench/Bench.h"
#include "bench/Generator.h"

namespace {

struct Content {
    const wchar_t* name;
    uint32_t rows;
    uint32_t columns;
    uint16_t defaultAttribute;
    bool dense;
};

const Content kContents[] = {
    {L"shell", 700, 120, 0x07, false},
    {L"wide", 90, 500, 0x1F, false},
    {L"dense", 400, 120, 0x07, true},
    {L"dense-narrow", 900, 33, 0x70, true},
};

const uint32_t kFlagSets[] = {
    0,
    NoBom,
    HeaderLine | LineNumbers,
    FullWidth | NoBom | LineNumbers,
    HeaderLine | LineNumbers | NoRtfInfo | FullWidth | NoBom,
};

const wchar_t* const kLineEnds[] = {L"\n", L"\r\n", L"\r"};

// Cells drawn from the characters that take a path of their own somewhere.
void FillDense(wchar_t* chars, uint16_t* attributes, size_t cells, uint64_t seed)
{
    static const wchar_t kAlphabet[] = {
        L'a', L'Z', L'0', L' ', L' ', L' ', L'<', L'>', L'&', L'\\', L'{', L'}', L'"', 0x18, 0x19, 0x1A, 0x1B,
        0x00, L'\r', L'\n', L'\t', 0x7F, 0x80, 0xA0, 0xE9, 0xB1, 0x2014, 0x20AC, 0x4E2D, 0x7FFF, 0x8000,
        0xFEFF, 0xFFFD, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF,
    };
    const uint32_t alphabet = sizeof kAlphabet / sizeof kAlphabet[0];
    SplitMix64 random{seed};
    for (size_t cell = 0; cell < cells; ++cell) {
        const uint32_t pick = random.Below(alphabet + 6);
        if (pick >= alphabet && cell + 1 < cells) {   // a whole pair now and then
            chars[cell] = static_cast<wchar_t>(0xD800 + random.Below(0x400));
            attributes[cell] = static_cast<uint16_t>(random.Below(4) == 0 ? random.Below(0x10000) : 0x07);
            ++cell;
            chars[cell] = static_cast<wchar_t>(0xDC00 + random.Below(0x400));
        } else {
            chars[cell] = kAlphabet[pick % alphabet];
        }
        // Mostly long runs of one attribute, with high bytes that must not count.
        attributes[cell] = static_cast<uint16_t>(random.Below(4) == 0 ? random.Below(0x10000)
                                                 : cell > 0 ? attributes[cell - 1] : 0x07);
    }
}

}  // namespace

int RunMatrix(const wchar_t* folder)
{
    wchar_t indexName[MAX_PATH + 32];
    wsprintfW(indexName, L"%s\\index.txt", folder);
    FILE* index = _wfopen(indexName, L"w");
    if (index == nullptr)
        return 2;
    int files = 0;
    for (const Content& content : kContents) {
        const size_t cells = static_cast<size_t>(content.rows) * content.columns;
        std::unique_ptr<wchar_t[]> chars(new wchar_t[cells]);
        std::unique_ptr<uint16_t[]> attributes(new uint16_t[cells]);
        if (content.dense)
            FillDense(chars.get(), attributes.get(), cells, kBenchSeed + content.columns);
        else
            GenerateCapture(chars.get(), attributes.get(), content.rows, content.columns, kBenchSeed);

        // One case per writer; the encodings are varied here.
        for (int caseIndex = 0; caseIndex < kWriterCaseCount; caseIndex += 2) {
            const WriterCase& writerCase = kWriterCases[caseIndex];
            for (OutputEncoding encoding : {Utf8, Utf16, Ascii}) {
                for (int colours = 0; colours < 2; ++colours) {
                    if (colours == 1 && !writerCase.colours)
                        continue;
                    for (uint32_t flags : kFlagSets) {
                        for (int lineEnd = 0; lineEnd < 3; ++lineEnd) {
                            ScreenCapture capture = MakeBenchCapture(chars.get(), attributes.get(), content.rows,
                                                                     content.columns, writerCase);
                            capture.attributes = colours == 1 ? attributes.get() : nullptr;
                            capture.defaultAttribute = content.defaultAttribute;
                            lstrcpyW(capture.lineEnd, kLineEnds[lineEnd]);
                            wchar_t name[MAX_PATH + 96];
                            wsprintfW(name, L"%s\\%s-%s%d-e%d-c%d-f%03x-l%d.out", folder, content.name,
                                      writerCase.writer, caseIndex, static_cast<int>(encoding), colours, flags,
                                      lineEnd);
                            OutputStream* stream = OpenOutputStream(name, encoding);
                            if (stream == nullptr)
                                return 2;
                            const StreamStatus status = writerCase.write(stream, flags, &capture);
                            std::fprintf(index, "%ls status=%u lines=%llu characters=%llu bytes=%llu writes=%u\n",
                                         name + lstrlenW(folder) + 1, status,
                                         static_cast<unsigned long long>(stream->lines),
                                         static_cast<unsigned long long>(stream->characters),
                                         static_cast<unsigned long long>(stream->bytes), stream->writes);
                            CloseOutputStream(stream);
                            ++files;
                        }
                    }
                }
            }
        }
    }
    std::fclose(index);
    Print("%d outputs in %ls\n", files, folder);
    return 0;
}

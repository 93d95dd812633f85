// The benchmark program's parts: writer timings, the memory probe that runs
// in a child process of its own, the ANSI export for the usual converters,
// and the console capture timing.
#pragma once

#include <windows.h>

#include <cstdint>

#include "command/RunRecords.h"
#include "output/OutputStream.h"

using WriterFunction = StreamStatus (*)(OutputStream*, uint32_t, const ScreenCapture*);

// One writer with one encoding, as the command would run it.
struct WriterCase {
    const wchar_t* writer;     // "text", "HTML", "RTF", "SVG", "ANSI"
    const wchar_t* encoding;   // "UTF-8", "UTF-16", "ASCII"
    WriterFunction write;
    OutputEncoding outputEncoding;
    bool colours;              // text mode reads no attributes
    const ColourValue* palette;
    const wchar_t* extension;
};

extern const WriterCase kWriterCases[];
extern const int kWriterCaseCount;

// The capture a run of the command would hand to the writer: the arrays, the
// default settings and a fixed time, so every run writes the same bytes.
ScreenCapture MakeBenchCapture(wchar_t* chars, uint16_t* attributes, uint32_t rows, uint32_t columns,
                               const WriterCase& writerCase);

uint64_t Ticks();
double TicksToMs(uint64_t ticks);

// Prints to standard output (UTF-8 safe: the texts are ASCII).
void Print(const char* format, ...);

struct BenchOptions {
    int runs = 7;
    uint32_t rowCounts[4] = {3000, 32766};
    int sizes = 2;
    uint32_t columns = 120;
    wchar_t folder[MAX_PATH] = L".";
    wchar_t tsv[MAX_PATH] = L"";
    bool memory = true;
    wchar_t only[8] = L"";   // one writer's name, or all
};

int RunWriterBench(const BenchOptions& options);
// What /H CLIP: and /R CLIP: build before opening the clipboard, beside the file saves.
int RunClipboardBench(const BenchOptions& options);
// The child side of the memory probe: one whole run, then its figures on stdout.
int RunMemoryProbe(int caseIndex, uint32_t rows, uint32_t columns, const wchar_t* fileName);
int RunAnsiExport(uint32_t rows, uint32_t columns, const wchar_t* fileName);
int RunCaptureBench(int runs, const wchar_t* tsv);
// Every writer, encoding, flag set and line end into files of `folder`.
int RunMatrix(const wchar_t* folder);
// The stream's conversions against WideCharToMultiByte on random texts.
int RunEncodingCheck(const wchar_t* folder, int texts);

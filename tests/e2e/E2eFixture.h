// The end-to-end fixture: this test program is the host. It loads the real
// vantorle.dll through the stand-in host's loader, paints its own console,
// runs VANTORLE and reads back files, the clipboard, what was printed and the
// two variables. Every test gets its own folder, also used as TMP and TEMP.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ConsolePicture.h"
#include "PluginFixture.h"

// A file's bytes, and the text in them.
std::string ReadBytes(const std::wstring& path);
std::wstring FromUtf8(const std::string& bytes);   // a leading byte order mark stays
std::wstring FromAnsi(const std::string& bytes);

// Splits at every `lineEnd`; a text ending in one yields no empty last part.
std::vector<std::wstring> SplitLines(const std::wstring& text, const std::wstring& lineEnd);

// The rows inside the page's pre element, markup removed, entities decoded,
// trailing blanks dropped.
std::vector<std::wstring> HtmlRows(const std::wstring& page);

// The saved bytes as text: a byte order mark tells UTF-8 or UTF-16 (and stays
// as U+FEFF); without one the bytes are ANSI.
std::wstring DecodeSaved(const std::string& bytes);

enum class Format { None, Text, Html, Rtf };

// Checks that `text` is a document of `format` holding the console rows
// first..last of `picture`, whole and in order; `withBom` when it must start
// with U+FEFF (text and HTML saved to a file).
void ExpectDocument(const std::wstring& text, Format format, const ConsolePicture& picture, int first,
                    int last, bool withBom);

// Points the process's standard output somewhere else for one run.
class StandardOutputSwap {
public:
    explicit StandardOutputSwap(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE))
    {
        SetStdHandle(STD_OUTPUT_HANDLE, handle);
    }
    ~StandardOutputSwap() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
    StandardOutputSwap(const StandardOutputSwap&) = delete;
    StandardOutputSwap& operator=(const StandardOutputSwap&) = delete;

private:
    HANDLE saved_;
};

class E2eTest : public PluginFixture {
protected:
    E2eTest() : PluginFixture(L"vantorle-e2e-", EarlierOutput::Kept) {}

    // Paints the console; the test fails when that is not possible.
    void Paint(const ConsolePicture& picture);
};

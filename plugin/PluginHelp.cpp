// Help and usage texts for the host, and the command's help with its version
// banner.
#include <cwchar>

#include "plugin/HostApi.h"
#include "plugin/Plugin.h"

namespace {

// The full help text. Usage drops everything up to its first line feed and the empty lines after
// it, so the usage shown starts at the "VANTORLE /A ..." line.
const wchar_t kCommandHelp[] =
    L"Save the console buffer to a text, HTML, or RTF file.  \n"
    L"\n"
    L"VANTORLE /A /BG /CP /CR /CRLF /D /FS /H /L /LF /N /O /P /Q /R /S /T /U8 /U16 /V /W /X /Y filename  \r\n"
    L"\n"
    L"\t/A\tsave as ANSI-colored text\n"
    L"\t/BG:c\tHTML page background color\n"
    L"\t/CP\tthe console\u2019s own colors\n"
    L"\t/CR\tCR line ends\n"
    L"\t/CRLF\tCR/LF line ends\n"
    L"\t/D\tdo not save colors\n"
    L"\t/FS:n\tfont size in points, 6 to 48\n"
    L"\t/H\tsave as HTML\n"
    L"\t/L\tline numbers\n"
    L"\t/LF\tLF line ends (the default)\n"
    L"\t/N:xx\tturn features off (/N:? lists them)\n"
    L"\t/O\topen output file when finished  \n"
    L"\t/P:name\tcolor palette (below)\n"
    L"\t/Q\tquietly\n"
    L"\t/R\tsave as RTF\n"
    L"\t/S\tsave as SVG picture\n"
    L"\t/T\tinclude a header line\n"
    L"\t/U8\tUTF-8 file (the default)\n"
    L"\t/U16\tUTF-16 file\n"
    L"\t/V\tvisible area only\n"
    L"\t/W\tfull width (text only)\n"
    L"\t/X:url\tlink the HTML page to a style sheet\n"
    L"\t/Y:css\tCSS for the HTML page\u2019s pre element\n"
    L"\t-\tas filename: standard output\n"
    L"\n"
    L"CLIP: and directory aliases are supported.  If no filename  \n"
    L"is given, you\u2019ll get a \u2018Save As\u2019 dialog.\n"
    L"\n"
    L"The default mode is to save as plain text, unless the\n"
    L"filename ends in .HTML, .HTM, or .RTF.\n"
    L"A filename ending in .SVG or .ANS saves SVG or ANSI.\n"
    L"\n"
    L"Palettes: vga, campbell, one-half-dark, one-half-light,\n"
    L"solarized-dark, solarized-light, tango-dark, tango-light,\n"
    L"or 16 colors: /P:#rrggbb,#rrggbb,... (black, blue, green,\n"
    L"cyan, red, magenta, yellow, white, then the bright ones).\n";

// Pairs a name the host asks about with its help text; rows are matched by FindHelp.
struct HelpRow {
    const wchar_t* name;
    const wchar_t* text;
};

const HelpRow kHelpTable[] = {
    {L"vantorle", kCommandHelp},
    {L"_vantorlefile",
     L"_VANTORLEFILE\r\n\nReturns the filename if the last VANTORLE  \nsucceeded, or *ERROR* if it failed.\n"},
    {L"_vantorlemode", L"_VANTORLEMODE\r\n\nReturns the last VANTORLE mode.\n"},
};

// Finds the row whose name equals `name`, ignoring case (the last argument of
// CompareStringOrdinal), with both lengths taken up to the terminator; a null name finds nothing.
const HelpRow* FindHelp(const wchar_t* name)
{
    if (name == nullptr)
        return nullptr;
    for (const HelpRow& row : kHelpTable)
        if (CompareStringOrdinal(name, -1, row.name, -1, TRUE) == CSTR_EQUAL)
            return &row;
    return nullptr;
}

// Writes the usage text: the help text after its first line and the empty
// lines that follow it. What does not fit the host's buffer is left out from
// the first line that no longer fits whole.
int WriteUsage(const wchar_t* name, wchar_t* usage)
{
    // Names starting with "@" or "_" get no usage. The two variables' rows therefore never reach
    // the copy below; only "vantorle" does.
    if (name == nullptr || usage == nullptr || name[0] == L'@' || name[0] == L'_')
        return 0;
    const HelpRow* row = FindHelp(name);
    if (row == nullptr)
        return 0;
    // A text without a line feed is used from its start.
    const wchar_t* text = wcschr(row->text, L'\n');
    text = text == nullptr ? row->text : text;
    while (*text == L'\n')
        ++text;
    size_t at = 0;
    size_t wholeLines = 0;
    // Copies at most kMessageChars - 1 characters, remembering where the last whole copied line
    // ends.
    for (; at + 1 < kMessageChars && text[at] != L'\0'; ++at) {
        usage[at] = text[at];
        if (text[at] == L'\n')
            wholeLines = at + 1;
    }
    // If the text ended, it is kept whole. If it was cut, it ends after the last whole line. For
    // example, if 1,023 characters are copied and the last line feed is at 900, the terminator
    // goes at 901. When no line feed was copied, the cut text stays as it is.
    usage[text[at] == L'\0' || wholeLines == 0 ? at : wholeLines] = L'\0';
    return 1;
}

// Returns 1 once the box has been shown, or 0 for a name without help.
int ShowHelpBox(const wchar_t* name)
{
    const HelpRow* row = FindHelp(name);
    if (row == nullptr)
        return 0;
    wchar_t title[kMessageChars];
    wsprintfW(title, L"%s Plugin Help", L"Vantorle");
    MessageBoxW(GetForegroundWindow(), row->text, title, MB_OK);
    return 1;
}

// Converts ANSI text into `wide` of `capacity` characters; empty when it does not fit.
void FromAnsi(const char* text, wchar_t* wide, int capacity)
{
    // Any failure gives an empty text, including a buffer too small for the converted text.
    if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, wide, capacity) == 0)
        wide[0] = L'\0';
}

}  // namespace

// Traced, "C:dir\\name.cpp" gives "dir\\name.cpp" at the colon, then "name.cpp" at the backslash.
// In "a\\b:c" the colon comes after a slash and is ignored, giving "b:c".
const wchar_t* FileNamePart(const wchar_t* path)
{
    const wchar_t* name = path;
    bool seenSlash = false;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'/' || *p == L'\\') {
            seenSlash = true;
            name = p + 1;
        } else if (*p == L':' && !seenSlash) {
            name = p + 1;   // "C:name" names a file on a drive
        }
    }
    return name;
}

int ShowHelp(int withVersion)
{
    QPuts(kCommandHelp);
    if (withVersion == 0)
        return 0;
    Printf(L"\r\n\t\t\t\t%s  %u.%u.%u.%u (%s)\r\n", L"Vantorle", 1u, 4u, 7u, 3u, L"x64");
    // Being static, the 32,768-character buffer does not take stack space; it is refilled on each
    // call.
    static wchar_t sourcePath[kPathChars];
    wchar_t version[kMessageChars];
    FromAnsi(VANTORLE_SOURCE_PATH, sourcePath, kPathChars);
    FromAnsi("1.4.7.1", version, kMessageChars);
    // The second banner line shows only the file-name part of the source path, then the version.
    Printf(L"\t\t\t\t%s  %s\r\n", FileNamePart(sourcePath), version);
    return 0;
}

extern "C" int WINAPI Usage(wchar_t* name, wchar_t* usage)
{
    return WriteUsage(name, usage);
}

extern "C" int WINAPI Help(wchar_t* name)
{
    return ShowHelpBox(name);
}

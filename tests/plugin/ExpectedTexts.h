// The help texts as the host must receive them, byte for byte.
#pragma once

#include <cwchar>
#include <string>

inline constexpr const wchar_t* kExpectedCommandHelp =
    L"Save the console buffer to a text, HTML, or RTF file.  \n\n"
    L"VANTORLE /A /BG /CP /CR /CRLF /D /FS /H /L /LF /N /O /P /Q /R /S /T /U8 /U16 /V /W /X /Y filename  \r\n"
    L"\n\t/A\tsave as ANSI-colored text\n\t/BG:c\tHTML page background color\n"
    L"\t/CP\tthe console\u2019s own colors\n\t/CR\tCR line ends\n\t/CRLF\tCR/LF line ends\n"
    L"\t/D\tdo not save colors\n\t/FS:n\tfont size in points, 6 to 48\n\t/H\tsave as HTML\n\t/L\tline numbers\n"
    L"\t/LF\tLF line ends (the default)\n\t/N:xx\tturn features off (/N:? lists them)\n"
    L"\t/O\topen output file when finished  \n\t/P:name\tcolor palette (below)\n"
    L"\t/Q\tquietly\n\t/R\tsave as RTF\n\t/S\tsave as SVG picture\n\t/T\tinclude a header line\n"
    L"\t/U8\tUTF-8 file (the default)\n\t/U16\tUTF-16 file\n\t/V\tvisible area only\n"
    L"\t/W\tfull width (text only)\n\t/X:url\tlink the HTML page to a style sheet\n"
    L"\t/Y:css\tCSS for the HTML page\u2019s pre element\n\t-\tas filename: standard output\n"
    L"\nCLIP: and directory aliases are supported.  If no filename  \n"
    L"is given, you\u2019ll get a \u2018Save As\u2019 dialog.\n\nThe default mode is to save as plain text, unless the\n"
    L"filename ends in .HTML, .HTM, or .RTF.\nA filename ending in .SVG or .ANS saves SVG or ANSI.\n"
    L"\nPalettes: vga, campbell, one-half-dark, one-half-light,\n"
    L"solarized-dark, solarized-light, tango-dark, tango-light,\n"
    L"or 16 colors: /P:#rrggbb,#rrggbb,... (black, blue, green,\n"
    L"cyan, red, magenta, yellow, white, then the bright ones).\n";

// The command's help from its syntax line on, as much of it as the host's
// usage buffer of 1,024 characters takes in whole lines.
inline std::wstring ExpectedUsage()
{
    // Usage text starts at the syntax line, so wcsstr skips the opening sentence and the blank
    // line after it.
    std::wstring usage = wcsstr(kExpectedCommandHelp, L"VANTORLE /A");
    // Whole lines are dropped from the end until at most 1023 characters remain, leaving room for
    // the terminator. Searching from size()-2 skips the final newline: "...a\nbc\n" finds the
    // newline after a, and the erase removes "bc\n".
    while (usage.size() > 1023)
        usage.erase(usage.rfind(L'\n', usage.size() - 2) + 1);
    return usage;
}

// Each variable's help is its name, \r\n, a blank line and one description, compared exactly.
inline constexpr const wchar_t* kExpectedFileHelp =
    L"_VANTORLEFILE\r\n\nReturns the filename if the last VANTORLE  \nsucceeded, or *ERROR* if it failed.\n";
inline constexpr const wchar_t* kExpectedModeHelp = L"_VANTORLEMODE\r\n\nReturns the last VANTORLE mode.\n";

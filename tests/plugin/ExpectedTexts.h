// The help texts as the host must receive them, byte for byte.
#pragma once

#include <cwchar>

inline constexpr const wchar_t* kExpectedCommandHelp =
    L"Save the console buffer to a text, HTML, or RTF file.  \n\nVANTORLE /D /H /L /O /Q /R /T /V /W filename  \r\n"
    L"\n\t/D\tdo not save colors\n\t/H\tsave as HTML\n\t/L\tline numbers\n\t/O\topen output file when finished  \n"
    L"\t/Q\tquietly\n\t/R\tsave as RTF\n\t/T\tinclude a header line\n\t/V\tvisible area only\n"
    L"\t/W\tfull width (text only)\n\nCLIP: and directory aliases are supported.  If no filename  \n"
    L"is given, you\u2019ll get a \u2018Save As\u2019 dialog.\n\nThe default mode is to save as plain text, unless the\n"
    L"filename ends in .HTML, .HTM, or .RTF.\n";

// The command's help from its syntax line on.
inline const wchar_t* ExpectedUsage()
{
    return wcsstr(kExpectedCommandHelp, L"VANTORLE /D");
}

inline constexpr const wchar_t* kExpectedFileHelp =
    L"_VANTORLEFILE\r\n\nReturns the filename if the last VANTORLE  \nsucceeded, or *ERROR* if it failed.\n";
inline constexpr const wchar_t* kExpectedModeHelp = L"_VANTORLEMODE\r\n\nReturns the last VANTORLE mode.\n";

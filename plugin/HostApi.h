// The host command processor's functions that the plugin calls (TakeCmd.dll).
// Texts are zero-terminated UTF-16. Format strings follow the Windows wide
// printf conventions: %s is a wide string, %u/%d 32-bit, %I64u 64-bit, %c a
// wide character. Only literal formats are ever passed.
#pragma once

#include <windows.h>

extern "C" {
__declspec(dllimport) int Printf(const wchar_t* format, ...);
__declspec(dllimport) int Qprintf(HANDLE output, const wchar_t* format, ...);
__declspec(dllimport) int QPuts(const wchar_t* text);
__declspec(dllimport) int ExpandVariables(wchar_t* buffer, int flag);
__declspec(dllimport) int QueryTrueName(const wchar_t* name, wchar_t* result);
__declspec(dllimport) int QueryIsDirectory(const wchar_t* path);
}

// The host exports this one with C++ linkage. MSVC decorates the declaration
// itself; with mingw-w64 the import library binds the plain name to the
// decorated one (see TakeCmdImports.def).
#ifdef _MSC_VER
__declspec(dllimport) int TakeCommandIPC(wchar_t* request, wchar_t* reply);
#else
extern "C" __declspec(dllimport) int TakeCommandIPC(wchar_t* request, wchar_t* reply);
#endif

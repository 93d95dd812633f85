// The plugin's face to the host: exports, the information record, help and
// usage, the two variables with the result of the last run, and the services
// every error message uses.
#pragma once

#include <windows.h>
#include <cstdint>

// Sizes of the fixed text buffers used throughout.
constexpr uint32_t kPathChars = 32768;     // paths and file names
constexpr uint32_t kExpandChars = 8192;    // expanded host text, escaped texts
constexpr uint32_t kMessageChars = 1024;   // messages, window texts, host replies

// Layout the host reads at fixed offsets (0..56, pointers 64-bit).
struct PluginInfoRecord {
    const wchar_t* pluginName;
    const wchar_t* author;
    const wchar_t* email;
    const wchar_t* webPage;
    const wchar_t* description;
    const wchar_t* implements;
    int32_t majorVersion;
    int32_t minorVersion;
    int32_t build;
};

// Result of the last run, read by _vantorlefile and _vantorlemode.
constexpr uint32_t kNoRunYet = 0xFFFFFFFF;
constexpr uint32_t kFailedRun = 999;
extern wchar_t* lastFile;      // heap copy, or null
extern uint32_t lastMode;      // SaveMode, kFailedRun, or kNoRunYet

// Kept by InitializePlugin; null until then or when missing.
extern HMODULE kernel32Module;
using GetTickCount64Function = ULONGLONG(WINAPI*)();
extern GetTickCount64Function getTickCount64Entry;

// Writes "Vantorle plugin: " (and the batch file's name and line inside a
// batch file) to standard error. The caller's message continues the line.
int PrintErrorPrefix();

// One line of system text for a Windows error code, into `text` (1,024 chars).
// Returns 0, or -1 when text is null.
int GetSystemErrorText(uint32_t code, wchar_t* text);

// Prints the command's help; with withVersion nonzero, the two banner lines too.
int ShowHelp(int withVersion);

// Stores the outcome of a run for the variables (exit code 0: mode and file
// name; 1 and 3: unchanged; anything else: "*ERROR*" and 999).
void SetRunResult(int exitCode, uint32_t mode, const wchar_t* fileName);

extern "C" {
PluginInfoRecord* WINAPI GetPluginInfo(HMODULE module);
int WINAPI InitializePlugin();
int WINAPI ShutdownPlugin(int endProcess);
int WINAPI Usage(wchar_t* name, wchar_t* usage);
int WINAPI Help(wchar_t* name);
int WINAPI _vantorlefile(wchar_t* result);
int WINAPI _vantorlemode(wchar_t* result);
int WINAPI vantorle(wchar_t* arguments);
}

// The file-name part of a path: after the last "/" or "\", or after a ":" seen
// before any of them ("C:name"); the whole path when there is no separator.
const wchar_t* FileNamePart(const wchar_t* path);

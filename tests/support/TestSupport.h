// Helpers every test program needs: texts for gtest messages, the
// environment, the program's folder, and unique folders made and removed for
// one test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// UTF-8 for gtest messages (gtest prints wide strings poorly); unpaired
// surrogates become U+FFFD.
std::string Narrow(const std::wstring& text);

// A Windows error's system text as the plugin prints it: one line, no
// trailing blanks.
std::wstring SystemText(DWORD code);

// Replaces every `what` in `text` with `with`.
void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with);

// An environment variable's value; empty when it is unset (or empty).
std::wstring EnvironmentValue(const wchar_t* name);

// The folder of this program, ending in a backslash; vantorle.dll is built beside it.
std::wstring ProgramFolder();

// A name for a new folder in the temporary folder, unique in this run:
// `prefix`, the process id and a counter (no trailing backslash).
std::wstring UniqueFolder(const wchar_t* prefix);

// Names in a folder, "." and ".." left out, sorted.
std::vector<std::wstring> FolderEntries(const std::wstring& folder);

// Removes a folder and everything in it, read-only files included.
void RemoveTree(const std::wstring& folder);

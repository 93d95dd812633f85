// Destinations other than a named file: the Save As dialog, the clipboard
// (through a temporary file), and the temporary file's name.
#pragma once

#include <windows.h>
#include <cstdint>

#include "command/Owners.h"
#include "command/RunRecords.h"

// The host's main window, or null when the host gives none.
HWND GetHostWindow();

// Results of ShowSaveAsDialog.
constexpr int kDialogChosen = 0;
constexpr int kDialogEmptyName = 1;
constexpr int kDialogCancelled = 3;

// fileName: in, the starting directory or empty; out, the chosen full path or
// empty (32,768 characters). mode is preselected and updated by the type chosen.
int ShowSaveAsDialog(wchar_t* fileName, bool dialogHook, SaveMode* mode, uint32_t dialogFlags);

UINT_PTR CALLBACK SaveAsHookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FileNameComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Full path of a temporary file that does not exist yet (32,768 characters).
void MakeTempFileName(wchar_t* fileName);
extern uint32_t tempNameCounter;

// The thread's last error, or `fallback` when a failed call left none, so that
// a failure is never reported as success.
inline DWORD LastErrorOr(DWORD fallback)
{
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

// Puts the UTF-16 text of an open file on the clipboard. Nonzero on success;
// 0 with the reason in GetLastError.
BOOL CopyFileToClipboard(HANDLE file);

// A clipboard format and the global block that holds it, owned until the
// clipboard takes it.
struct ClipboardItem {
    UINT format;
    GlobalOwner memory;
};

// The same, with `items` before the text, all in one opening of the clipboard:
// every format or, after a failure, none (the clipboard is emptied again once
// it has been emptied). The blocks the clipboard did not take are freed.
BOOL CopyFileToClipboardWith(HANDLE file, ClipboardItem* items, size_t count);

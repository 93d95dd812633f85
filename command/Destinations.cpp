// Destinations other than a named file: the Save As dialog with its hook, the
// host's window that owns it, the CLIP: temporary file's name, and the copy of
// that file to the clipboard.
#include "command/Destinations.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <cwchar>
#include <memory>
#include <new>
#include <utility>

#include "command/Owners.h"
#include "plugin/HostApi.h"
#include "plugin/Plugin.h"

uint32_t tempNameCounter = 0;

namespace {

// ---------------------------------------------------------------------------
// Module state of the Save As hook: one dialog at a time, filled at
// WM_INITDIALOG and cleared when the dialog has returned.

struct SaveAsHookState {
    OPENFILENAMEW* record;
    HWND mainDialog;
    HWND fileNameBox;   // cmb13, a ComboBoxEx
    HWND innerCombo;    // the combo box inside it, which hears the edit's notifications
    HWND nameEdit;
    HWND typeList;      // cmb1, "Save as type"
    uint32_t typeIndex; // 0 All Files, 1 text, 2 HTML, 3 RTF, 4 SVG, 5 ANSI
    WNDPROC previousProcedure;
    HWND hookWindow;
};

SaveAsHookState hookState;
UINT selectionMessage;   // "commdlg_LBSelChangedNotify", registered once

constexpr int kFileNameBoxId = cmb13;
constexpr int kTypeListId = cmb1;

// Description and pattern pairs, each zero-terminated; the literal's own zero
// ends the list.
constexpr wchar_t kFileTypes[] =
    L"All Files\0*.*\0"
    L"Text Files\0*.txt\0"
    L"HTML Files\0*.html;*.htm\0"
    L"RTF Files\0*.rtf\0"
    L"SVG Files\0*.svg\0"
    L"ANSI Files\0*.ans\0";

constexpr uint32_t kAllFilesType = 0;
constexpr uint32_t kLastType = 5;

// Extension written for each type the user can choose (index = typeIndex).
constexpr const wchar_t* kTypeExtensions[] = {L"", L".txt", L".html", L".rtf", L".svg", L".ans"};

struct TypedExtension {
    const wchar_t* extension;
    uint32_t typeIndex;
};

constexpr TypedExtension kTypedExtensions[] = {
    {L".txt", 1},
    {L".html", 2},
    {L".htm", 2},
    {L".rtf", 3},
    {L".svg", 4},
    {L".ans", 5},
};

// The longest name MakeTempFileName puts after the directory, with its
// terminator: "vantorle-YYYYMMDD-HHMMSS.tmp", or the counter form with eight
// hexadecimal digits.
constexpr size_t kTempNameChars = 32;

// Clipboard copies are read in pieces of this size.
constexpr DWORD kClipboardReadBytes = 8192;
// A CLIP: file of this size or more is no console's text; refusing it keeps the
// size arithmetic and the allocation sane.
constexpr uint64_t kClipboardByteLimit = uint64_t{1} << 31;
// The formats of one copy, the text included.
constexpr size_t kMostClipboardItems = 4;

// ---------------------------------------------------------------------------
// Small helpers.

// Copies source into a buffer of `capacity` characters. False, with the buffer
// left empty, when it does not fit.
bool CopyText(wchar_t* target, size_t capacity, const wchar_t* source)
{
    size_t length = wcsnlen(source, capacity);
    if (length >= capacity) {
        target[0] = L'\0';
        return false;
    }
    wmemcpy(target, source, length + 1);
    return true;
}

// Where a typed name's extension starts: its last "." when that stands after
// the last path separator, else the end of the text. A dot in a folder's name
// is no extension ("my.dir\report").
size_t ExtensionStart(const wchar_t* text, size_t length)
{
    for (size_t index = length; index > 0; --index) {
        wchar_t character = text[index - 1];
        if (character == L'.')
            return index - 1;
        if (character == L'\\' || character == L'/')
            break;
    }
    return length;
}

// The type a typed extension (from the last "." on) stands for, or
// kAllFilesType when it names none of ours.
uint32_t TypeOfExtension(const wchar_t* extension)
{
    for (const TypedExtension& entry : kTypedExtensions) {
        if (_wcsicmp(extension, entry.extension) == 0)
            return entry.typeIndex;
    }
    return kAllFilesType;
}

// The window that owns the dialog: the host's, else the console's, and when
// that one can't be seen, whatever the user is looking at.
HWND ChooseDialogOwner()
{
    HWND owner = GetHostWindow();
    if (owner == nullptr)
        owner = GetConsoleWindow();
    if (!IsWindowVisible(owner))
        owner = GetForegroundWindow();
    return owner;
}

// ---------------------------------------------------------------------------
// Hook work.

void OnHookInitDialog(HWND hookWindow, OPENFILENAMEW* record)
{
    hookState = SaveAsHookState{};
    hookState.record = record;
    hookState.mainDialog = GetParent(hookWindow);
    hookState.fileNameBox = GetDlgItem(hookState.mainDialog, kFileNameBoxId);
    hookState.typeList = GetDlgItem(hookState.mainDialog, kTypeListId);
    if (hookState.fileNameBox != nullptr) {
        hookState.innerCombo =
            reinterpret_cast<HWND>(SendMessageW(hookState.fileNameBox, CBEM_GETCOMBOCONTROL, 0, 0));
        hookState.nameEdit =
            reinterpret_cast<HWND>(SendMessageW(hookState.fileNameBox, CBEM_GETEDITCONTROL, 0, 0));
    }
    if (record == nullptr)
        return;
    hookState.typeIndex = record->nFilterIndex > 0 ? record->nFilterIndex - 1 : 0;

    uint32_t flags = static_cast<uint32_t>(record->lCustData);
    if (flags & DisableTypeControl) {
        if (hookState.typeList != nullptr)
            EnableWindow(hookState.typeList, FALSE);
        return;
    }
    if (hookState.innerCombo == nullptr || (flags & NoExtensionTracking))
        return;
    // The name edit reports to the inner combo, not to us: listen there.
    auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hookState.innerCombo, GWLP_WNDPROC));
    if (procedure == nullptr)
        return;
    hookState.previousProcedure = procedure;
    hookState.hookWindow = hookWindow;
    SetWindowLongPtrW(hookState.innerCombo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FileNameComboProc));
}

// The user chose a type: give the typed name that type's extension. A name
// that would not fit, or could not be read whole, is left as typed.
void OnTypeChosen(uint32_t typeIndex)
{
    if (typeIndex == kAllFilesType || typeIndex > kLastType || hookState.nameEdit == nullptr)
        return;
    hookState.typeIndex = typeIndex;

    wchar_t name[kMessageChars];
    int fullLength = GetWindowTextLengthW(hookState.nameEdit);
    if (fullLength <= 0 || static_cast<uint32_t>(fullLength) >= kMessageChars)
        return;
    size_t length = static_cast<size_t>(GetWindowTextW(hookState.nameEdit, name, kMessageChars));
    if (length == 0)
        return;
    size_t cut = ExtensionStart(name, length);
    const wchar_t* extension = kTypeExtensions[typeIndex];
    if (!CopyText(name + cut, kMessageChars - cut, extension))
        return;
    SetWindowTextW(hookState.nameEdit, name);
}

// The name changed: when it now ends in one of our extensions, select that
// type. CB_SETCURSEL tells the dialog nothing, so CDN_FILEOK hands the choice
// back through the record.
void OnNameChanged()
{
    wchar_t name[kMessageChars];
    int length = GetWindowTextW(hookState.nameEdit, name, kMessageChars);
    if (length <= 0)
        return;
    const wchar_t* dot = wcsrchr(name, L'.');
    if (dot == nullptr)
        return;
    uint32_t typeIndex = TypeOfExtension(dot);
    if (typeIndex == kAllFilesType || typeIndex == hookState.typeIndex)
        return;
    SendMessageW(hookState.typeList, CB_SETCURSEL, typeIndex, 0);
    hookState.typeIndex = typeIndex;
}

void OnHookNotify(const NMHDR* header)
{
    if (header == nullptr || hookState.record == nullptr)
        return;
    if (header->code == CDN_FILEOK) {
        hookState.record->nFilterIndex = hookState.typeIndex + 1;
    } else if (header->code == CDN_TYPECHANGE) {
        // Dialogs that report a type choice only this way (Wine's does) have
        // already put the new type into the record.
        OnTypeChosen(hookState.record->nFilterIndex - 1);
    }
}

// ---------------------------------------------------------------------------
// Clipboard work. Each step returns 0 or a Windows error code; the owners
// release what was taken before CopyFileToClipboard sets the last error, so
// their cleanup can't overwrite it.

DWORD ReadWholeFile(HANDLE file, HGLOBAL memory, uint64_t size)
{
    GlobalLockGuard lock(memory);
    auto* data = static_cast<BYTE*>(lock.data());
    if (data == nullptr)
        return LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
    uint64_t done = 0;
    while (done < size) {
        DWORD piece = size - done < kClipboardReadBytes ? static_cast<DWORD>(size - done) : kClipboardReadBytes;
        DWORD got = 0;
        if (!ReadFile(file, data + done, piece, &got, nullptr))
            return LastErrorOr(ERROR_READ_FAULT);
        // The file got shorter than its size said: stop rather than spin.
        if (got == 0)
            return ERROR_HANDLE_EOF;
        done += got;
    }
    return ERROR_SUCCESS;
}

// Sets the items in order while the clipboard is open and emptied. A format
// that fails leaves the others set: the caller empties the clipboard again.
DWORD SetClipboardItems(ClipboardItem* items, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (SetClipboardData(items[i].format, items[i].memory.get()) == nullptr)
            return LastErrorOr(ERROR_CLIPBOARD_NOT_OPEN);
        // The clipboard owns the block from here on.
        items[i].memory.take();
    }
    return ERROR_SUCCESS;
}

DWORD PutOnClipboard(ClipboardItem* items, size_t count)
{
    ClipboardGuard clipboard(GetConsoleWindow());
    if (!clipboard.open())
        return LastErrorOr(ERROR_ACCESS_DENIED);
    if (!EmptyClipboard())
        return LastErrorOr(ERROR_ACCESS_DENIED);
    const DWORD status = SetClipboardItems(items, count);
    // Half a copy would paste as something other than the console: none is left.
    if (status != ERROR_SUCCESS)
        EmptyClipboard();
    return status;
}

// The file's text goes last: the richest formats come first, as the
// clipboard's readers expect.
DWORD CopyToClipboard(HANDLE file, ClipboardItem* items, size_t count)
{
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    if (count >= kMostClipboardItems || (count != 0 && items == nullptr))
        return ERROR_INVALID_PARAMETER;
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file, &fileSize))
        return LastErrorOr(ERROR_INVALID_HANDLE);
    if (fileSize.QuadPart <= 0)
        return ERROR_NO_DATA;
    uint64_t size = static_cast<uint64_t>(fileSize.QuadPart);
    if (size >= kClipboardByteLimit || size > SIZE_MAX - sizeof(wchar_t))
        return ERROR_NOT_ENOUGH_MEMORY;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return LastErrorOr(ERROR_SEEK);

    // One zero character more than the file, so the text ends there; a file
    // of odd size gets one byte more, so that character lies wholly inside.
    const SIZE_T blockSize = static_cast<SIZE_T>(size) + sizeof(wchar_t) + (size & 1);
    GlobalOwner memory(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, blockSize));
    if (!memory)
        return LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
    if (DWORD status = ReadWholeFile(file, memory.get(), size))
        return status;
    ClipboardItem all[kMostClipboardItems];
    for (size_t i = 0; i < count; ++i)
        all[i] = ClipboardItem{items[i].format, std::move(items[i].memory)};
    all[count] = ClipboardItem{CF_UNICODETEXT, std::move(memory)};
    return PutOnClipboard(all, count + 1);
}

// Buffers of one dialog run; too large for the host's stack.
struct DialogBuffers {
    wchar_t directory[kPathChars];
    wchar_t file[kPathChars];
};

// The folder the dialog opens in: the one the caller named, else the current one.
void SetStartingDirectory(const wchar_t* fileName, wchar_t* directory)
{
    if (fileName[0] != L'\0') {
        CopyText(directory, kPathChars, fileName);
        return;
    }
    DWORD length = GetCurrentDirectoryW(kPathChars, directory);
    if (length == 0 || length >= kPathChars)
        directory[0] = L'\0';
}

void FillDialogRecord(OPENFILENAMEW& record, DialogBuffers& buffers, bool dialogHook, SaveMode mode,
                      uint32_t dialogFlags)
{
    record = OPENFILENAMEW{};
    record.lStructSize = sizeof record;
    record.hwndOwner = ChooseDialogOwner();
    record.lpstrFilter = kFileTypes;
    record.nFilterIndex = static_cast<DWORD>(mode) + 2;
    record.lpstrFile = buffers.file;
    record.nMaxFile = kPathChars;
    record.lpstrInitialDir = buffers.directory[0] != L'\0' ? buffers.directory : nullptr;
    record.lCustData = dialogFlags;
    if (dialogHook) {
        record.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
        record.lpfnHook = SaveAsHookProc;
    } else {
        record.Flags = OFN_NOCHANGEDIR;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Host window.

HWND GetHostWindow()
{
    wchar_t request[] = L"HWND";
    wchar_t reply[kMessageChars] = {};
    TakeCommandIPC(request, reply);
    reply[kMessageChars - 1] = L'\0';

    uintptr_t value = 0;
    const wchar_t* digit = reply;
    if (*digit < L'0' || *digit > L'9')
        return nullptr;
    for (; *digit >= L'0' && *digit <= L'9'; ++digit) {
        uintptr_t next = static_cast<uintptr_t>(*digit - L'0');
        if (value > (UINTPTR_MAX - next) / 10)
            return nullptr;   // no window has a handle that large
        value = value * 10 + next;
    }
    return reinterpret_cast<HWND>(value);
}

// ---------------------------------------------------------------------------
// Save As dialog.

int ShowSaveAsDialog(wchar_t* fileName, bool dialogHook, SaveMode* mode, uint32_t dialogFlags)
{
    if (fileName == nullptr || mode == nullptr)
        return -1;
    std::unique_ptr<DialogBuffers> buffers(new (std::nothrow) DialogBuffers());
    if (!buffers) {
        fileName[0] = L'\0';
        return kDialogCancelled;
    }
    SetStartingDirectory(fileName, buffers->directory);
    OPENFILENAMEW record;
    FillDialogRecord(record, *buffers, dialogHook, *mode, dialogFlags);

    BOOL chosen = GetSaveFileNameW(&record);
    // The record dies with this frame; the hook must not keep pointing at it.
    hookState = SaveAsHookState{};
    if (!chosen) {
        fileName[0] = L'\0';
        return kDialogCancelled;
    }
    if (buffers->file[0] == L'\0' || !CopyText(fileName, kPathChars, buffers->file)) {
        fileName[0] = L'\0';
        return kDialogEmptyName;
    }
    if (!(dialogFlags & DisableTypeControl) && record.nFilterIndex >= 2 && record.nFilterIndex <= kLastType + 1)
        *mode = static_cast<SaveMode>(record.nFilterIndex - 2);
    return kDialogChosen;
}

UINT_PTR CALLBACK SaveAsHookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (selectionMessage == 0)
        selectionMessage = RegisterWindowMessageA(LBSELCHSTRINGA);

    if (message == WM_INITDIALOG) {
        OnHookInitDialog(window, reinterpret_cast<OPENFILENAMEW*>(lParam));
    } else if (selectionMessage != 0 && message == selectionMessage) {
        if (wParam == static_cast<WPARAM>(kTypeListId) && lParam >= 1 && lParam <= static_cast<LPARAM>(kLastType))
            OnTypeChosen(static_cast<uint32_t>(lParam));
    } else if (message == WM_COMMAND) {
        if (HIWORD(wParam) == EN_CHANGE && hookState.nameEdit != nullptr && hookState.typeList != nullptr &&
            reinterpret_cast<HWND>(lParam) == hookState.nameEdit)
            OnNameChanged();
    } else if (message == WM_NOTIFY) {
        OnHookNotify(reinterpret_cast<const NMHDR*>(lParam));
    }
    return 0;
}

LRESULT CALLBACK FileNameComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && hookState.hookWindow != nullptr)
        PostMessageW(hookState.hookWindow, message, wParam, lParam);
    if (hookState.previousProcedure == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return CallWindowProcW(hookState.previousProcedure, window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Temporary file name.

namespace {

// A name is free when nothing of that name exists: a file would be replaced,
// and a folder or device can't be created as the output file.
bool IsFreeName(const wchar_t* name)
{
    return GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

constexpr uint32_t kMaxTempNameTries = 0x10000;

void MakeTempFileName(wchar_t* fileName)
{
    if (fileName == nullptr)
        return;
    DWORD length = GetTempPathW(kPathChars, fileName);
    if (length >= kPathChars)
        length = 0;
    // The count returned is not always the length of what was written (Wine
    // counts more for a device name in TMP): go by the text itself.
    length = static_cast<DWORD>(wcsnlen(fileName, length));
    fileName[length] = L'\0';
    SYSTEMTIME now;
    GetLocalTime(&now);

    if (length > 0 && fileName[length - 1] != L'\\' && length + 1 < kPathChars) {
        fileName[length++] = L'\\';
        fileName[length] = L'\0';
    }
    // A directory too long to hold our name: use the current one instead.
    if (length + kTempNameChars > kPathChars) {
        length = 0;
        fileName[0] = L'\0';
    }

    wsprintfW(fileName + length, L"vantorle-%04d%02d%02d-%02d%02d%02d.tmp", now.wYear, now.wMonth, now.wDay,
              now.wHour, now.wMinute, now.wSecond);
    // Never hand out a name that exists: the file would be replaced and then
    // deleted. After this many names taken, the folder is not usable and the
    // name stays empty, which ends the run as a missing file name.
    for (uint32_t tries = 0; !IsFreeName(fileName); ++tries) {
        if (tries == kMaxTempNameTries) {
            fileName[0] = L'\0';
            return;
        }
        wsprintfW(fileName + length, L"vantorle-%05x.tmp", tempNameCounter);
        ++tempNameCounter;
    }
}

// ---------------------------------------------------------------------------
// Clipboard.

BOOL CopyFileToClipboard(HANDLE file)
{
    return CopyFileToClipboardWith(file, nullptr, 0);
}

BOOL CopyFileToClipboardWith(HANDLE file, ClipboardItem* items, size_t count)
{
    DWORD status = CopyToClipboard(file, items, count);
    SetLastError(status);
    return status == ERROR_SUCCESS;
}

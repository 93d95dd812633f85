// The Save As dialog for real: ShowSaveAsDialog runs on the test's main thread
// while a driver thread plays the user (types into the name field, picks a
// type, presses OK or Cancel) and notes what the dialog shows. Every wait is
// bounded, and the driver closes a dialog it could not finish, so a stuck
// dialog fails the test instead of hanging the run.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HostTestApi.h"
#include "command/Destinations.h"
#include "tests/destinations/TestFolder.h"

namespace {

// ---------------------------------------------------------------------------
// Under Wine on a virtual display there is no window manager, and every window
// that closes waits two seconds for one to let go of it. Windows of this
// program alone are made unmanaged. Wine reads that setting as a program
// starts, so the run that first writes it hands over to a fresh copy of itself.

constexpr wchar_t kRestartedVariable[] = L"VANTORLE_DIALOG_TESTS_RESTARTED";

bool RunningUnderWine()
{
    // Wine's ntdll exports wine_get_version and the Windows one does not, so a non-null address
    // marks a Wine run.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// True when the setting was in force before this run.
bool MakeWindowsUnmanaged()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Walks back from the end of the module path to the last slash or backslash, leaving the bare
    // file name that the per-program registry key is named by.
    const wchar_t* name = path + length;
    while (name > path && name[-1] != L'\\' && name[-1] != L'/')
        --name;
    std::wstring keyName = std::wstring(L"Software\\Wine\\AppDefaults\\") + name + L"\\X11 Driver";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return true;   // nothing a restart could change
    wchar_t value[4] = {};
    // The size leaves the last wchar_t out, so at most three characters are read and value keeps
    // its terminator; a longer stored value fails the query and counts as not in force.
    DWORD size = sizeof value - sizeof value[0];
    DWORD type = 0;
    // Only the first character is checked, so "N", "n" and "No" all count as the setting.
    bool inForce = RegQueryValueExW(key, L"Managed", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                       ERROR_SUCCESS &&
                   type == REG_SZ && (value[0] == L'N' || value[0] == L'n');
    if (!inForce) {
        static const wchar_t kNo[] = L"N";
        // sizeof kNo is four bytes, the "N" with its terminator, as REG_SZ data carries it.
        RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo), sizeof kNo);
    }
    RegCloseKey(key);
    return inForce;
}

// Runs this program again with the same command line and ends with its exit
// code; returns only when the copy could not be started.
void HandOverToFreshCopy()
{
    // Set before CreateProcessW, which passes this environment on to the child, so the copy knows
    // it is the restart and does not hand over again.
    SetEnvironmentVariableW(kRestartedVariable, L"1");
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    // Ending with the copy's code lets the test runner see the copy's result; 1 stands when that
    // code cannot be read.
    ExitProcess(exitCode);
}

// Runs during static initialisation, before any test. Outside Wine nothing is done. Under Wine a
// run hands over only when the setting was not already in force and the run is not itself a
// restart, so a setting that fails to take hold cannot cause a chain of restarts.
const bool windowsUnmanaged = [] {
    if (!RunningUnderWine())
        return false;
    bool restarted = GetEnvironmentVariableW(kRestartedVariable, nullptr, 0) != 0;
    if (!MakeWindowsUnmanaged() && !restarted)
        HandOverToFreshCopy();
    return true;
}();

// ---------------------------------------------------------------------------

constexpr DWORD kFindTimeoutMs = 20000;
// kFindTimeoutMs bounds the wait for the dialog to appear; this constant bounds the wait for it to
// close after OK or Cancel.
constexpr DWORD kCloseTimeoutMs = 10000;
// Time for what a step set off (posted notifications) to be handled.
constexpr DWORD kSettleMs = 250;

// ---------------------------------------------------------------------------
// Finding the dialog and its parts from the driver thread.

struct Controls {
    HWND dialog = nullptr;
    HWND nameEdit = nullptr;
    HWND typeList = nullptr;
    HWND hookWindow = nullptr;   // the hook's child dialog, when there is one
};

// A top-level "#32770" window of this process other than `except`.
HWND FindDialogWindow(HWND except = nullptr)
{
    // EnumWindows takes a plain callback, so the lambda has no captures and gets the excluded
    // window and the result through this struct, passed as the LPARAM.
    struct Search {
        HWND except;
        HWND found;
    } search{except, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* state = reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t className[32] = {};
            GetClassNameW(window, className, 32);
            // "#32770" is the system dialog class; hidden dialogs are skipped, and returning FALSE
            // stops the enumeration at the first match.
            if (process == GetCurrentProcessId() && window != state->except && wcscmp(className, L"#32770") == 0 &&
                IsWindowVisible(window)) {
                state->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindHookWindow(HWND dialog)
{
    HWND child = nullptr;
    // Looks for a child dialog whose parent is the dialog itself, which is where a hook's template
    // dialog sits; the table expects none when no hook is asked for.
    while ((child = FindWindowExW(dialog, child, L"#32770", nullptr)) != nullptr) {
        if (GetParent(child) == dialog)
            return child;
    }
    return nullptr;
}

// Waits until the dialog is up and its name field and type list exist.
bool WaitForDialog(Controls& controls)
{
    // Polls every 50 ms for up to 20 seconds.
    ULONGLONG deadline = GetTickCount64() + kFindTimeoutMs;
    while (GetTickCount64() < deadline) {
        if (HWND dialog = FindDialogWindow()) {
            // cmb13 is the name combo box and cmb1 the type list. The edit inside the combo box is
            // fetched with CBEM_GETEDITCONTROL, and the dialog only counts as ready once both the
            // edit and the list exist.
            HWND nameBox = GetDlgItem(dialog, cmb13);
            HWND typeList = GetDlgItem(dialog, cmb1);
            HWND nameEdit = nameBox ? reinterpret_cast<HWND>(SendMessageW(nameBox, CBEM_GETEDITCONTROL, 0, 0)) : nullptr;
            if (nameEdit != nullptr && typeList != nullptr) {
                controls = {dialog, nameEdit, typeList, FindHookWindow(dialog)};
                // The pause lets the dialog finish handling its own start-up notifications before
                // the driver reads from it or acts on it.
                Sleep(kSettleMs);
                return true;
            }
        }
        Sleep(50);
    }
    return false;
}

std::wstring WindowText(HWND window)
{
    wchar_t text[4096] = {};
    // Text past 4,095 characters is cut off; the long name of 1,110 characters fits.
    SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring FolderShown(HWND dialog)
{
    wchar_t folder[MAX_PATH * 4] = {};
    SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH * 4, reinterpret_cast<LPARAM>(folder));
    return folder;
}

// ---------------------------------------------------------------------------
// What the user does.

enum class Action {
    Type,       // types `text` into the empty name field, key by key
    SetName,    // puts `text` into the name field at once
    Choose,     // picks entry `type` of the type list, as a click does
    Announce,   // the registered selection message for entry `type`, sent to the hook
    Ok,
    Cancel,
};

struct Step {
    Action action;
    const wchar_t* text = L"";
    int type = 0;
};

void TypeText(HWND edit, const wchar_t* text)
{
    // The field is emptied first, so typed characters are not appended to an earlier name; each
    // WM_CHAR carries a repeat count of 1 in lParam.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    for (const wchar_t* character = text; *character != L'\0'; ++character)
        SendMessageW(edit, WM_CHAR, *character, 1);
}

void ChooseType(const Controls& controls, int type)
{
    // CB_SETCURSEL selects without notifying anyone, so the two notifications a user's pick would
    // send reach the dialog by hand: the change first, then the confirmation.
    SendMessageW(controls.typeList, CB_SETCURSEL, type, 0);
    LPARAM list = reinterpret_cast<LPARAM>(controls.typeList);
    SendMessageW(controls.dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), list);
    SendMessageW(controls.dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), list);
}

void Play(const Controls& controls, const Step& step)
{
    switch (step.action) {
    case Action::Type:
        TypeText(controls.nameEdit, step.text);
        break;
    case Action::SetName:
        SendMessageW(controls.nameEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(step.text));
        break;
    case Action::Choose:
        ChooseType(controls, step.type);
        break;
    case Action::Announce:
        // The registered message goes straight to the hook window with the type list's id and the
        // entry index, without touching the list itself. This is why the rows that use it expect
        // the list's own selection to stay as it was.
        SendMessageW(controls.hookWindow, RegisterWindowMessageW(LBSELCHSTRINGW), cmb1, step.type);
        break;
    case Action::Ok:
        // OK and Cancel are posted rather than sent, so the driver is not blocked while the dialog
        // ends. They skip the settle pause because WatchClosing waits next.
        PostMessageW(controls.dialog, WM_COMMAND, IDOK, 0);
        return;
    case Action::Cancel:
        PostMessageW(controls.dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    Sleep(kSettleMs);
}

// What the driver saw.
struct Seen {
    bool found = false;
    std::wstring initialFolder;
    std::wstring initialName;
    int initialSelection = -1;
    bool typeListEnabled = false;
    bool hookWindow = false;
    HWND owner = nullptr;
    std::wstring finalName;       // just before OK or Cancel
    int finalSelection = -1;
    bool closed = false;          // the dialog went away after OK or Cancel
    bool messageBox = false;      // a second dialog (an error box) came up
};

// Polls every 50 ms. Any other dialog of this process is taken for an error box: it is noted and
// closed, so the main dialog can go on closing.
void WatchClosing(const Controls& controls, Seen& seen)
{
    ULONGLONG deadline = GetTickCount64() + kCloseTimeoutMs;
    while (GetTickCount64() < deadline) {
        if (!IsWindow(controls.dialog)) {
            seen.closed = true;
            return;
        }
        if (HWND box = FindDialogWindow(controls.dialog)) {
            seen.messageBox = true;
            PostMessageW(box, WM_CLOSE, 0, 0);
        }
        Sleep(50);
    }
}

// Runs the driver on its own thread while the dialog runs on this one.
int RunDialog(const std::vector<Step>& steps, Seen& seen, wchar_t* fileName, bool hook, SaveMode* mode,
              uint32_t flags)
{
    // The driver captures by reference; RunDialog joins it before returning, so steps, seen and
    // fileName outlive it.
    std::thread driver([&] {
        Controls controls;
        seen.found = WaitForDialog(controls);
        if (!seen.found)
            return;
        seen.initialFolder = FolderShown(controls.dialog);
        seen.initialName = WindowText(controls.nameEdit);
        seen.initialSelection = static_cast<int>(SendMessageW(controls.typeList, CB_GETCURSEL, 0, 0));
        seen.typeListEnabled = IsWindowEnabled(controls.typeList) != FALSE;
        seen.hookWindow = controls.hookWindow != nullptr;
        seen.owner = GetWindow(controls.dialog, GW_OWNER);
        for (const Step& step : steps) {
            // The name and the selection are read before OK or Cancel goes out, since the controls
            // may be gone afterwards.
            if (step.action == Action::Ok || step.action == Action::Cancel) {
                seen.finalName = WindowText(controls.nameEdit);
                seen.finalSelection = static_cast<int>(SendMessageW(controls.typeList, CB_GETCURSEL, 0, 0));
            }
            Play(controls, step);
        }
        WatchClosing(controls, seen);
        // Whatever happened, don't leave the main thread inside the dialog.
        for (int attempt = 0; attempt < 100 && IsWindow(controls.dialog); ++attempt) {
            // Up to 100 posts, 100 ms apart, which is about ten seconds, so that ShowSaveAsDialog
            // returns and the join below can finish.
            PostMessageW(controls.dialog, WM_COMMAND, IDCANCEL, 0);
            Sleep(100);
        }
    });
    // Blocks this thread inside the dialog until it closes, while the driver acts on it from its
    // own thread.
    int result = ShowSaveAsDialog(fileName, hook, mode, flags);
    driver.join();
    return result;
}

std::wstring WithoutTrailingSlash(std::wstring path)
{
    // Strips every trailing backslash, so "C:\a\" and "C:\a" compare equal; SamePath then ignores
    // case.
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

bool SamePath(const std::wstring& first, const std::wstring& second)
{
    return _wcsicmp(WithoutTrailingSlash(first).c_str(), WithoutTrailingSlash(second).c_str()) == 0;
}

// ---------------------------------------------------------------------------

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostReset();
        // An empty reply gives a host window handle of 0, as the host window tests show.
        HostSetIpcReply(L"");
        // The "my.dir" folder gives the dot-in-a-folder-name rows a real folder to type a path
        // into.
        CreateDirectoryW(folder_.file(L"my.dir").c_str(), nullptr);
        fileName_.assign(32768, L'\0');
    }
    void TearDown() override { HostReset(); }

    // Runs the dialog starting in the test's folder (or in `start` when given).
    int Run(const std::vector<Step>& steps, bool hook, SaveMode& mode, uint32_t flags, Seen& seen,
            const wchar_t* start = nullptr)
    {
        // The start folder goes into the name buffer itself, which ShowSaveAsDialog reads as the
        // place to open; an empty string opens the current folder.
        wcscpy(fileName_.data(), start != nullptr ? start : folder_.path().c_str());
        return RunDialog(steps, seen, fileName_.data(), hook, &mode, flags);
    }
    std::wstring FileName() const { return fileName_.c_str(); }

    TestFolder folder_;
    std::wstring fileName_;
};

struct DialogCase {
    const char* name;
    SaveMode mode;
    bool hook;
    uint32_t flags;
    std::vector<Step> steps;
    const wchar_t* finalName;    // the name field before OK or Cancel
    int finalSelection;          // the type list's entry then
    int result;
    const wchar_t* file;         // below the test's folder; null for an empty fileName
    SaveMode resultMode;
};

constexpr uint32_t kNoFlags = 0;

// A path longer than the 1,024 characters the hook reads of the name field.
const std::wstring kLongName = [] {
    // Starts at 3 characters and adds 7 per "folder\" segment, so 157 segments give 1,102
    // characters, and with "long.txt" the path has 1,110.
    std::wstring name = L"C:\\";
    while (name.size() < 1100)
        name += L"folder\\";
    return name + L"long.txt";
}();

// Entry 0 of the type list is All Files, and each mode sits one entry further on (TextMode 1,
// HtmlMode 2, RtfMode 3, SvgMode 4, AnsiMode 5). The expected selections count by these entries.
const DialogCase kDialogCases[] = {
    {"a plain name keeps the text mode", TextMode, true, kNoFlags,
     {{Action::Type, L"plain"}, {Action::Ok}}, L"plain", 1, kDialogChosen, L"plain", TextMode},
    {"typed .RTF selects RTF Files", TextMode, true, kNoFlags,
     {{Action::Type, L"report.RTF"}, {Action::Ok}}, L"report.RTF", 3, kDialogChosen, L"report.RTF", RtfMode},
    {"typed .htm selects HTML Files", RtfMode, true, kNoFlags,
     {{Action::Type, L"page.htm"}, {Action::Ok}}, L"page.htm", 2, kDialogChosen, L"page.htm", HtmlMode},
    {"typed .doc leaves the selection", HtmlMode, true, kNoFlags,
     {{Action::Type, L"report.doc"}, {Action::Ok}}, L"report.doc", 2, kDialogChosen, L"report.doc", HtmlMode},
    {"typed name without a dot leaves the selection", RtfMode, true, kNoFlags,
     {{Action::Type, L"report"}, {Action::Ok}}, L"report", 3, kDialogChosen, L"report", RtfMode},
    {"choosing HTML Files replaces .txt", TextMode, true, kNoFlags,
     {{Action::Type, L"report.txt"}, {Action::Choose, L"", 2}, {Action::Ok}}, L"report.html", 2, kDialogChosen,
     L"report.html", HtmlMode},
    {"choosing RTF Files adds the extension", TextMode, true, kNoFlags,
     {{Action::Type, L"report"}, {Action::Choose, L"", 3}, {Action::Ok}}, L"report.rtf", 3, kDialogChosen,
     L"report.rtf", RtfMode},
    {"a dot in a folder's name is no extension", TextMode, true, kNoFlags,
     {{Action::Type, L"my.dir\\report"}, {Action::Choose, L"", 2}, {Action::Ok}}, L"my.dir\\report.html", 2,
     kDialogChosen, L"my.dir\\report.html", HtmlMode},
    {"a dot in a folder's name, forward slash", TextMode, true, kNoFlags,
     {{Action::Type, L"my.dir/report"}, {Action::Choose, L"", 3}, {Action::Cancel}}, L"my.dir/report.rtf", 3,
     kDialogCancelled, nullptr, TextMode},
    {"choosing All Files leaves the name and the mode", HtmlMode, true, kNoFlags,
     {{Action::Type, L"notes.log"}, {Action::Choose, L"", 0}, {Action::Ok}}, L"notes.log", 0, kDialogChosen,
     L"notes.log", HtmlMode},
    {"the registered selection message rewrites the name", TextMode, true, kNoFlags,
     {{Action::Type, L"report.txt"}, {Action::Announce, L"", 3}, {Action::Ok}}, L"report.rtf", 1, kDialogChosen,
     L"report.rtf", RtfMode},
    {"the selection message for All Files changes nothing", HtmlMode, true, kNoFlags,
     {{Action::Type, L"report.txt"}, {Action::Announce, L"", 0}, {Action::Ok}}, L"report.txt", 1, kDialogChosen,
     L"report.txt", TextMode},
    {"a name too long to rewrite is left alone", TextMode, true, kNoFlags,
     {{Action::SetName, kLongName.c_str()}, {Action::Announce, L"", 2}, {Action::Cancel}}, kLongName.c_str(), 1,
     kDialogCancelled, nullptr, TextMode},
    {"/N:T greys the type list and keeps the mode", RtfMode, true, DisableTypeControl,
     {{Action::Type, L"report.txt"}, {Action::Choose, L"", 2}, {Action::Ok}}, nullptr, 2, kDialogChosen, nullptr,
     RtfMode},
    {"/N:Y stops the tracking", TextMode, true, NoExtensionTracking,
     {{Action::Type, L"report.rtf"}, {Action::Ok}}, L"report.rtf", 1, kDialogChosen, L"report.rtf", TextMode},
    {"/N:Y still rewrites on a type choice", TextMode, true, NoExtensionTracking,
     {{Action::Type, L"report.rtf"}, {Action::Choose, L"", 2}, {Action::Ok}}, L"report.html", 2, kDialogChosen,
     L"report.html", HtmlMode},
    {"/N:H: the mode follows the chosen type", TextMode, false, kNoFlags,
     {{Action::Type, L"data"}, {Action::Choose, L"", 3}, {Action::Ok}}, nullptr, 3, kDialogChosen, nullptr, RtfMode},
    {"/N:H: All Files keeps the mode", HtmlMode, false, kNoFlags,
     {{Action::Type, L"data"}, {Action::Choose, L"", 0}, {Action::Ok}}, L"data", 0, kDialogChosen, L"data",
     HtmlMode},
    {"typed .SVG selects SVG Files", TextMode, true, kNoFlags,
     {{Action::Type, L"picture.SVG"}, {Action::Ok}}, L"picture.SVG", 4, kDialogChosen, L"picture.SVG", SvgMode},
    {"typed .ans selects ANSI Files", SvgMode, true, kNoFlags,
     {{Action::Type, L"colours.ans"}, {Action::Ok}}, L"colours.ans", 5, kDialogChosen, L"colours.ans", AnsiMode},
    {"an SVG run opens with SVG Files; typed .txt selects Text Files", SvgMode, true, kNoFlags,
     {{Action::Type, L"notes.txt"}, {Action::Ok}}, L"notes.txt", 1, kDialogChosen, L"notes.txt", TextMode},
    {"choosing SVG Files replaces .html", HtmlMode, true, kNoFlags,
     {{Action::Type, L"console.html"}, {Action::Choose, L"", 4}, {Action::Ok}}, L"console.svg", 4, kDialogChosen,
     L"console.svg", SvgMode},
    {"choosing ANSI Files adds the extension", TextMode, true, kNoFlags,
     {{Action::Type, L"console"}, {Action::Choose, L"", 5}, {Action::Ok}}, L"console.ans", 5, kDialogChosen,
     L"console.ans", AnsiMode},
    {"the selection message for ANSI Files rewrites the name", TextMode, true, kNoFlags,
     {{Action::Type, L"report.svg"}, {Action::Announce, L"", 5}, {Action::Ok}}, L"report.ans", 4, kDialogChosen,
     L"report.ans", AnsiMode},
    {"/N:H: the mode follows SVG Files", TextMode, false, kNoFlags,
     {{Action::Type, L"data"}, {Action::Choose, L"", 4}, {Action::Ok}}, nullptr, 4, kDialogChosen, nullptr, SvgMode},
    {"Cancel empties the name", HtmlMode, true, kNoFlags,
     {{Action::Type, L"report.rtf"}, {Action::Cancel}}, L"report.rtf", 3, kDialogCancelled, nullptr, HtmlMode},
};

TEST_F(DialogTest, UserActionsGiveNameTypeAndMode)
{
    for (const DialogCase& entry : kDialogCases) {
        SCOPED_TRACE(entry.name);
        SaveMode mode = entry.mode;
        Seen seen;
        int result = Run(entry.steps, entry.hook, mode, entry.flags, seen);

        ASSERT_TRUE(seen.found) << "no dialog came up";
        EXPECT_TRUE(seen.closed) << "the dialog did not close";
        EXPECT_FALSE(seen.messageBox) << "the dialog showed an error box";
        EXPECT_TRUE(SamePath(seen.initialFolder, folder_.path())) << ::testing::PrintToString(seen.initialFolder);
        EXPECT_EQ(seen.initialName, L"");
        EXPECT_EQ(seen.initialSelection, static_cast<int>(entry.mode) + 1);
        EXPECT_EQ(seen.hookWindow, entry.hook);
        EXPECT_EQ(seen.typeListEnabled, (entry.flags & DisableTypeControl) == 0);
        if (entry.finalName != nullptr) {
            EXPECT_EQ(seen.finalName, entry.finalName);
        }
        if (entry.flags & DisableTypeControl) {
            // The list is greyed and follows nothing typed; a pick forced on it
            // still does not reach the mode.
            EXPECT_EQ(seen.finalName.substr(0, 7), L"report.");
        } else {
            EXPECT_EQ(seen.finalSelection, entry.finalSelection);
        }
        EXPECT_EQ(result, entry.result);
        if (entry.result == kDialogCancelled) {
            // A cancelled dialog must leave the name buffer empty.
            EXPECT_EQ(FileName(), L"");
        } else if (entry.file != nullptr) {
            EXPECT_TRUE(SamePath(FileName(), folder_.file(entry.file))) << ::testing::PrintToString(FileName());
        } else {
            // A null file only checks that the chosen name lies inside the test folder.
            EXPECT_EQ(FileName().substr(0, folder_.path().size()), folder_.path());
        }
        EXPECT_EQ(mode, entry.resultMode);
    }
}

TEST_F(DialogTest, EmptyStartOpensInTheCurrentFolder)
{
    wchar_t saved[MAX_PATH * 4];
    // The current folder is saved and restored around the run, since an empty start opens the
    // dialog there.
    GetCurrentDirectoryW(MAX_PATH * 4, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.path().c_str()));
    SaveMode mode = HtmlMode;
    Seen seen;
    int result = Run({{Action::Type, L"here.html"}, {Action::Ok}}, true, mode, kNoFlags, seen, L"");
    SetCurrentDirectoryW(saved);

    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(SamePath(seen.initialFolder, folder_.path())) << ::testing::PrintToString(seen.initialFolder);
    // Entry 2 is HTML Files, one past the starting HtmlMode.
    EXPECT_EQ(seen.initialSelection, 2);
    EXPECT_EQ(result, kDialogChosen);
    EXPECT_TRUE(SamePath(FileName(), folder_.file(L"here.html")));
    EXPECT_EQ(mode, HtmlMode);
}

TEST_F(DialogTest, MissingNameOrModeIsRefusedWithoutADialog)
{
    SaveMode mode = TextMode;
    // Both calls return -1 at once, so no driver thread is needed to close anything.
    EXPECT_EQ(ShowSaveAsDialog(nullptr, true, &mode, 0), -1);
    EXPECT_EQ(ShowSaveAsDialog(fileName_.data(), true, nullptr, 0), -1);
}

// ---------------------------------------------------------------------------
// The owner: the host's window when it can be seen, else the console's, else
// the foreground window.

class OwnerTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VantorleOwnerTest";
        RegisterClassW(&windowClass);
        visible_ = MakeWindow(L"visible host", WS_VISIBLE);
        hidden_ = MakeWindow(L"hidden host", 0);
        foreground_ = MakeWindow(L"foreground", WS_VISIBLE);
        // The foreground request can be refused; the test that depends on it checks the result
        // before relying on it.
        SetForegroundWindow(foreground_);
    }
    void TearDown() override
    {
        DestroyWindow(visible_);
        DestroyWindow(hidden_);
        DestroyWindow(foreground_);
        DialogTest::TearDown();
    }

    HWND OwnerFor(const wchar_t* reply)
    {
        HostSetIpcReply(reply);
        SaveMode mode = TextMode;
        Seen seen;
        // A lone Cancel is enough, because the driver records the owner as soon as it finds the
        // dialog.
        Run({{Action::Cancel}}, true, mode, kNoFlags, seen);
        EXPECT_TRUE(seen.found);
        return seen.owner;
    }

    // Formats the handle in decimal, the form GetHostWindow reads from a reply.
    static std::wstring Decimal(HWND window) { return std::to_wstring(reinterpret_cast<uintptr_t>(window)); }

    HWND visible_ = nullptr;
    HWND hidden_ = nullptr;
    HWND foreground_ = nullptr;

private:
    static HWND MakeWindow(const wchar_t* title, DWORD visibility)
    {
        return CreateWindowExW(0, L"VantorleOwnerTest", title, WS_OVERLAPPEDWINDOW | visibility, 10, 10, 200, 100,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
};

TEST_F(OwnerTest, VisibleHostWindowOwnsTheDialog)
{
    ASSERT_NE(visible_, nullptr);
    EXPECT_EQ(OwnerFor(Decimal(visible_).c_str()), visible_);
}

TEST_F(OwnerTest, HiddenHostWindowGivesWayToTheForegroundWindow)
{
    ASSERT_NE(hidden_, nullptr);
    HWND foreground = GetForegroundWindow();
    ASSERT_EQ(foreground, foreground_) << "the foreground window could not be set on this display";
    EXPECT_EQ(OwnerFor(Decimal(hidden_).c_str()), foreground_);
}

TEST_F(OwnerTest, NoHostWindowFallsBackToTheConsoleOrTheForegroundWindow)
{
    HWND console = GetConsoleWindow();
    // The expected owner follows the console window's visibility at run time.
    HWND expected = IsWindowVisible(console) ? console : GetForegroundWindow();
    // Neither reply starts with a digit, so GetHostWindow gives 0 for both.
    const wchar_t* kNoWindow[] = {L"", L"abc"};
    for (const wchar_t* reply : kNoWindow) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(reply)));
        EXPECT_EQ(OwnerFor(reply), expected);
    }
}

}  // namespace

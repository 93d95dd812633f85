// The Save As dialog as a run meets it, on a virtual display: a thread of this
// test plays the user, cancelling the dialog or typing a name and saving.
// Console and dialog both belong to this process, so the test makes its own
// console (xvfb gives it none).
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <thread>

#include "E2eFixture.h"

namespace {

const ConsolePicture kPicture{80, 100, 30, 10, {0, 0, 79, 24}, false};

constexpr int kFileNameBox = 1148;   // the ComboBoxEx holding the name
constexpr int kOldFileNameEdit = 1152;

// This process's visible Save As dialog, or null.
HWND FindDialog()
{
    struct Search {
        HWND found = nullptr;
    } search;
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            if (process != GetCurrentProcessId() || lstrcmpW(className, L"#32770") != 0 ||
                !IsWindowVisible(window))
                return TRUE;
            reinterpret_cast<Search*>(context)->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FileNameEdit(HWND dialog)
{
    HWND box = GetDlgItem(dialog, kFileNameBox);
    HWND edit = box != nullptr ? reinterpret_cast<HWND>(SendMessageW(box, CBEM_GETEDITCONTROL, 0, 0)) : nullptr;
    return edit != nullptr ? edit : GetDlgItem(dialog, kOldFileNameEdit);
}

// Plays the user: waits for the dialog, then types `name` and saves, or
// cancels when there is no name. Waiting ends after a generous while, so a
// run that never shows the dialog fails instead of hanging.
class User {
public:
    explicit User(std::wstring name) : name_(std::move(name)), thread_([this] { Act(); }) {}
    ~User() { thread_.join(); }
    User(const User&) = delete;
    User& operator=(const User&) = delete;
    bool sawDialog() const { return sawDialog_; }

private:
    void Act()
    {
        HWND dialog = nullptr;
        for (int i = 0; i < 600 && dialog == nullptr; ++i) {
            Sleep(50);
            dialog = FindDialog();
        }
        if (dialog == nullptr)
            return;
        sawDialog_ = true;
        if (name_.empty()) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        // Setting the text notifies the hook as typing does.
        SendMessageW(FileNameEdit(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name_.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }

    std::wstring name_;
    std::atomic<bool> sawDialog_{false};
    std::thread thread_;
};

struct DialogCase {
    const char* name;
    const wchar_t* arguments;
    const wchar_t* typed;          // the name typed before saving; null cancels
    int exitCode;
    const wchar_t* fileVariable;   // afterwards
    const wchar_t* modeVariable;
    Format format;                 // of the saved file (typed)
};

const DialogCase kDialogCases[] = {
    {"NoNameThenCancel", L"", nullptr, 3, L"{dir}\\first.rtf", L"RTF", Format::None},
    {"DirectoryThenCancel", L"/H {dir}", nullptr, 3, L"{dir}\\first.rtf", L"RTF", Format::None},
    {"TypedHtmlNameSelectsHtml", L"", L"{dir}\\chosen.html", 0, L"{dir}\\chosen.html", L"HTML", Format::Html},
    {"TypedTextNameOverRtfMode", L"/R", L"{dir}\\picked.txt", 0, L"{dir}\\picked.txt", L"text", Format::Text},
    // With the type list disabled the dialog keeps the mode, and the driver
    // does not look at the chosen name's extension again.
    {"ChosenNameIsNotExaminedAgain", L"/N:T", L"{dir}\\typed.html", 0, L"{dir}\\typed.html", L"text",
     Format::Text},
};

std::ostream& operator<<(std::ostream& out, const DialogCase& c)
{
    return out << c.name;
}

class DialogScenario : public E2eTest, public ::testing::WithParamInterface<DialogCase> {
protected:
    static void SetUpTestSuite()
    {
        FreeConsole();
        AllocConsole();
    }
};

TEST_P(DialogScenario, RunsTheDialog)
{
    const DialogCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Paint(kPicture));
    ASSERT_EQ(Run(L"/Q {dir}\\first.rtf"), 0) << Narrow(Error());

    int exitCode = -1;
    bool sawDialog = false;
    {
        User user(c.typed != nullptr ? Path(c.typed) : std::wstring());
        exitCode = Run(c.arguments);
        sawDialog = user.sawDialog();
    }

    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(exitCode, c.exitCode) << Narrow(Error());
    if (c.exitCode == 3) {
        EXPECT_EQ(Narrow(Error()), "Vantorle plugin: " + Narrow(SystemText(ERROR_CANCELLED)) + "\r\n");
    } else {
        EXPECT_EQ(Narrow(Error()), "");
        ExpectDocument(DecodeSaved(ReadBytes(Path(c.typed))), c.format, kPicture, 0, 24, true);
    }
    EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), Narrow(Path(c.fileVariable)));
    EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), Narrow(c.modeVariable));
}

INSTANTIATE_TEST_SUITE_P(SaveAs, DialogScenario, ::testing::ValuesIn(kDialogCases),
                         [](const ::testing::TestParamInfo<DialogCase>& entry) { return entry.param.name; });

}  // namespace

// Help shows the row's whole help text in a message box titled
// "Vantorle Plugin Help". A watcher thread finds the box, reads it and
// presses OK, so Help returns.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ExpectedTexts.h"
#include "hoststub/HostTestApi.h"
#include "plugin/Plugin.h"

namespace {

constexpr int kMessageTextId = 0xFFFF;   // the static control holding a message box's text

struct SeenBox {
    bool found = false;
    std::wstring text;
    bool hasOk = false;
    bool hasCancel = false;
};

// A desktop of the test's own. Under Wine a desktop is drawn by a helper
// process started with the environment of its first user, so a desktop another
// program opened without a display would leave the box nowhere to appear.
HDESK TestDesktop()
{
    static HDESK desktop = CreateDesktopW(L"VantorleHelpBoxTest", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return desktop;
}

// Waits up to ten seconds for the box, records what it shows and closes it with OK.
void WatchForBox(SeenBox* seen, std::atomic<bool>* stop)
{
    SetThreadDesktop(TestDesktop());
    for (int tries = 0; tries < 1000 && !*stop; ++tries) {
        HWND box = FindWindowW(L"#32770", L"Vantorle Plugin Help");
        if (box == nullptr) {
            Sleep(10);
            continue;
        }
        wchar_t text[2048] = L"";
        GetDlgItemTextW(box, kMessageTextId, text, 2048);
        seen->found = true;
        seen->text = text;
        seen->hasOk = GetDlgItem(box, IDOK) != nullptr;
        seen->hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        return;
    }
}

struct BoxCase {
    const char* name;
    const wchar_t* query;
    const wchar_t* text;
};

const BoxCase kBoxCases[] = {
    {"command", L"vantorle", kExpectedCommandHelp},
    {"command mixed case", L"VaNtOrLe", kExpectedCommandHelp},
    {"file variable", L"_VANTORLEFILE", kExpectedFileHelp},
    {"mode variable", L"_vantorlemode", kExpectedModeHelp},
};

TEST(HelpBoxTest, ShowsTheWholeHelpTextWithOneButton)
{
    ASSERT_NE(nullptr, TestDesktop());
    ASSERT_TRUE(SetThreadDesktop(TestDesktop()));
    for (const BoxCase& c : kBoxCases) {
        SCOPED_TRACE(c.name);
        SeenBox seen;
        std::atomic<bool> stop{false};
        std::thread watcher(WatchForBox, &seen, &stop);
        std::wstring name = c.query;
        int result = Help(name.data());
        stop = true;
        watcher.join();
        EXPECT_EQ(1, result);
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(c.text, seen.text);
        EXPECT_TRUE(seen.hasOk);
        EXPECT_FALSE(seen.hasCancel);
    }
}

}  // namespace

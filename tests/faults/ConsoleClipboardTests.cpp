// Faults of the console and the clipboard: a console too small to capture,
// no console at all, and a clipboard that another process holds open.
#include "HostTestApi.h"
#include "PluginHost.h"

namespace {

// True when text begins with start; compare clamps its count to what text holds, so a start longer
// than the text never matches.
bool StartsWith(const std::wstring& text, const std::wstring& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// ---------------------------------------------------------------------------
// Console size

struct SizeCase {
    // Used as the test's name suffix in the instantiation below.
    const char* name;
    SHORT columns;
    SHORT rows;
    int exitCode;
};

// Nine columns or four rows must fail with exit code 2; ten by five, the smallest size accepted,
// must succeed.
const SizeCase kSizeCases[] = {
    {"NineColumns", 9, 5, 2},
    {"FourRows", 10, 4, 2},
    {"SmallestAccepted", 10, 5, 0},
};

class ConsoleSize : public PluginHostTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ConsoleSize, BelowTenByFiveIsRefused)
{
    const SizeCase& c = GetParam();
    std::wstring reason;
    ASSERT_TRUE(PrepareConsole(c.columns, c.rows, &reason)) << Narrow(reason);

    // The first run may take what the process keeps for good; only the second is measured, and it
    // must leave the handle count where it found it.
    ASSERT_EQ(Run(L"/Q /H {dir}\\small.html"), c.exitCode) << Narrow(Error());
    const unsigned handles = HandleCount();
    ASSERT_EQ(Run(L"/Q /H {dir}\\small.html"), c.exitCode) << Narrow(Error());
    EXPECT_EQ(HandleCount(), handles);

    if (c.exitCode == 0) {
        EXPECT_EQ(Narrow(Error()), "");
        EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), Narrow(Path(L"{dir}\\small.html")));
        EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), "HTML");
    } else {
        // On a refused size both variables read *ERROR* and the folder holds only its tmp entry,
        // so no output file was made.
        EXPECT_EQ(Narrow(Error()), "Vantorle plugin: Invalid console size!\r\n");
        EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "*ERROR*");
        EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), "*ERROR*");
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::wstring>{L"tmp"});
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ConsoleSize, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& entry) { return entry.param.name; });

// ---------------------------------------------------------------------------
// No console: this test runs in a ctest entry of its own, without a terminal.

using NoConsole = PluginHostTest;

TEST_F(NoConsole, RunFailsBeforeCreatingAnything)
{
    if (HasConsole()) {
        GTEST_SKIP() << "this program has a console; the faults_noconsole ctest entry runs it without one";
    }
    // Without a console this open fails; its last error is kept to build the exact message the
    // plugin is expected to print.
    HANDLE probe = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD code = GetLastError();
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE);

    // Each destination (a file, the clipboard, standard output) must fail the same way before
    // anything is made.
    for (const wchar_t* arguments : {L"{dir}\\out.txt", L"/H CLIP:", L"/R -"}) {
        SCOPED_TRACE(Narrow(arguments));
        ASSERT_EQ(Run(arguments), 2);
        const unsigned handles = HandleCount();
        ASSERT_EQ(Run(arguments), 2);
        EXPECT_EQ(HandleCount(), handles);
        const std::wstring opening = L"Vantorle plugin: Error opening console:\r\n    " + SystemText(code) + L"\r\n";
        const std::wstring info = L"Vantorle plugin: Error getting console info:\r\n    ";
        // The plugin may fail either opening the console or asking for its info; the second
        // message is matched only by its start, since the text after it is not built here.
        EXPECT_TRUE(Error() == opening || StartsWith(Error(), info)) << Narrow(Error());
        EXPECT_EQ(Narrow(Output()), "");
        EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "*ERROR*");
        EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), "*ERROR*");
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::wstring>{L"tmp"});
        EXPECT_TRUE(FolderEntries(temporary_).empty());
    }
}

// ---------------------------------------------------------------------------
// The clipboard held by another process

// Starts faults_clipboard_holder.exe and waits until it has the clipboard;
// lets it go when destroyed.
class ClipboardHolder {
public:
    ClipboardHolder()
    {
        wchar_t ready[64], release[64];
        // The process id in each event name keeps two test programs running at once from sharing
        // events; both events are manual-reset and start unsignalled.
        wsprintfW(ready, L"vantorle-faults-ready-%lu", GetCurrentProcessId());
        wsprintfW(release, L"vantorle-faults-release-%lu", GetCurrentProcessId());
        ready_ = CreateEventW(nullptr, TRUE, FALSE, ready);
        release_ = CreateEventW(nullptr, TRUE, FALSE, release);
        std::wstring command = L"\"" + ProgramFolder() + L"faults_clipboard_holder.exe\" " + ready + L" " + release;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process_))
            return;
        // Waits for the ready event or the child's exit; holding is true only when the event came
        // first within 20 seconds, so a holder that quit with code 2 or 3, or hung, leaves it
        // false.
        HANDLE waits[] = {ready_, process_.hProcess};
        holding_ = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
    }
    ~ClipboardHolder()
    {
        // Release is set even when the child never started; process_ then stays zeroed, so the
        // wait and the closes of its handles are skipped.
        SetEvent(release_);
        if (process_.hProcess != nullptr) {
            WaitForSingleObject(process_.hProcess, 20000);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        CloseHandle(ready_);
        CloseHandle(release_);
    }
    ClipboardHolder(const ClipboardHolder&) = delete;
    ClipboardHolder& operator=(const ClipboardHolder&) = delete;

    bool holding() const { return holding_; }

private:
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool holding_ = false;
};

using HeldClipboard = PluginHostTest;

TEST_F(HeldClipboard, CopyFailsAndTheTemporaryFileGoes)
{
    std::wstring reason;
    ASSERT_TRUE(PrepareConsole(40, 12, &reason)) << Narrow(reason);
    {
        ClipboardHolder holder;
        ASSERT_TRUE(holder.holding());
        // This process failing to open the clipboard confirms that the holder has it.
        ASSERT_FALSE(OpenClipboard(nullptr)) << "the clipboard should be held by the other process";

        ASSERT_EQ(Run(L"/H CLIP:"), 2);
        const unsigned handles = HandleCount();
        ASSERT_EQ(Run(L"/H CLIP:"), 2);
        EXPECT_EQ(HandleCount(), handles);

        // The variable part of the temporary name is not known here, so only the start and the end
        // of the message are compared.
        const std::wstring start = L"Vantorle plugin: Error copying \"" + temporary_ + L"\\vantorle-";
        EXPECT_TRUE(StartsWith(Error(), start)) << Narrow(Error());
        const std::wstring end = L".tmp\" to CLIP:\r\n   " + SystemText(ERROR_ACCESS_DENIED) + L"\r\n";
        // min keeps the unsigned start position from wrapping below zero when the error is shorter
        // than the expected end, which would make substr throw.
        EXPECT_EQ(Narrow(Error().substr(Error().size() - std::min(Error().size(), end.size()))), Narrow(end));
        EXPECT_EQ(Narrow(Output()), "");
        // A failed copy must still remove the temporary file the run wrote.
        EXPECT_TRUE(FolderEntries(temporary_).empty()) << Narrow(FolderEntries(temporary_).front());
        EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "*ERROR*");
        EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), "*ERROR*");
    }
    // Once the other process lets go, the same command works.
    EXPECT_EQ(Run(L"/Q /H CLIP:"), 0) << Narrow(Error());
    // The holder's destructor has run, so the clipboard is free again and the copy goes through.
    EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "CLIP:");
    EXPECT_TRUE(FolderEntries(temporary_).empty());
}

}  // namespace

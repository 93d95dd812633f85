// Endurance: 2,000 runs of the command in one host process, every mode and
// destination, successes and failures in turn. The process's handles and
// memory must be as flat at the end as after the first hundred runs, when
// everything that is made once per process (the clipboard's window station,
// the code pages, the C runtime's buffers) exists.
#include <cstdio>
#include <string>

#include "HostTestApi.h"
#include "PluginHost.h"

namespace {

constexpr int kRuns = 2000;
constexpr int kWarmUpRuns = 100;

// What a run may leave for good without being a leak: nothing. The slack is
// for what moves without the plugin: the heap in use swings by about 2 KB
// with the stand-in host's captured output and the loader's buffers, and the
// committed pages grow by whole heap segments (64 KB and more) when the heap
// decides to. A plugin that kept 10 bytes or one handle per run would pass
// all of it within the 1,900 runs measured.
constexpr unsigned kHandleSlack = 2;
constexpr uint64_t kHeapSlack = 16 * 1024;
constexpr uint64_t kPrivateSlack = 256 * 1024;

struct RunKind {
    const wchar_t* arguments;
    int exitCode;
    const wchar_t* mode;   // _vantorlemode afterwards (for exit code 1: unchanged)
};

// Successes and failures of every kind, in an order that mixes them. "-"
// goes to standard output, which the test redirects to a file.
const RunKind kRunKinds[] = {
    {L"/Q {dir}\\a.txt", 0, L"text"},
    {L"/Q /H /T /L {dir}\\a.html", 0, L"HTML"},
    {L"/Q CLIP:", 0, L"text"},
    {L"{dir}\\nosuch\\x.txt", 2, L"*ERROR*"},
    {L"/Q /R {dir}\\a.rtf", 0, L"RTF"},
    {L"/Q /H NUL", 0, L"HTML"},
    {L"/BG:nosuch {dir}\\a.txt", 1, nullptr},
    {L"/Q /H -", 0, L"HTML"},
    {L"/Q /R /U16 CLIP:", 0, L"RTF"},
    {L"Z:\\dev\\full", 2, L"*ERROR*"},
    {L"/Q -", 0, L"text"},
    {L"/Q /H CONOUT$", 2, L"*ERROR*"},
    {L"{dir}\\report.txt", 0, L"text"},   // not quiet: the report is printed
    {L"/Q /R /N:I NUL", 0, L"RTF"},
    {L"nowhere.txt", 1, nullptr},
    {L"/Q /H /D /V CLIP:", 0, L"HTML"},
    {L"/Q /R {dir}\\nosuch\\x.rtf", 2, L"*ERROR*"},
};
constexpr int kKinds = sizeof kRunKinds / sizeof kRunKinds[0];

struct Measure {
    unsigned handles;
    uint64_t heapBytes;
    uint64_t privateBytes;
};

Measure TakeMeasure()
{
    return {HandleCount(), HeapBytesInUse(), PrivateBytes()};
}

class Endurance : public PluginHostTest {
protected:
    void SetUp() override
    {
        PluginHostTest::SetUp();
        std::wstring reason;
        ASSERT_TRUE(PrepareConsole(20, 8, &reason)) << Narrow(reason);
        HostSetTrueName(L"nowhere.txt", L"");
        redirected_ = CreateFileW(Path(L"{dir}\\stdout.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(redirected_, INVALID_HANDLE_VALUE);
        savedOutput_ = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, redirected_);
    }
    void TearDown() override
    {
        if (redirected_ != INVALID_HANDLE_VALUE) {
            SetStdHandle(STD_OUTPUT_HANDLE, savedOutput_);
            CloseHandle(redirected_);
        }
        PluginHostTest::TearDown();
    }

    HANDLE redirected_ = INVALID_HANDLE_VALUE;
    HANDLE savedOutput_ = nullptr;
};

TEST_F(Endurance, TwoThousandRunsLeaveNothingBehind)
{
    Measure afterWarmUp{};
    for (int run = 0; run < kRuns; ++run) {
        // Every kind in turn, with a stride that changes its neighbours.
        const RunKind& kind = kRunKinds[(run * 5) % kKinds];
        const bool check = run % 97 == 0;
        const std::wstring modeBefore = check ? Variable(L"_vantorlemode") : std::wstring();
        const int exitCode = Run(kind.arguments);
        ASSERT_EQ(exitCode, kind.exitCode) << "run " << run << ": " << Narrow(kind.arguments) << "\n"
                                           << Narrow(Error());
        if (check) {
            // A command-line error leaves the result of the run before.
            const std::wstring mode = kind.exitCode == 1 ? modeBefore : kind.mode;
            EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), Narrow(mode)) << "run " << run;
            ASSERT_TRUE(FolderEntries(temporary_).empty()) << "run " << run;
        }
        if (run + 1 == kWarmUpRuns)
            afterWarmUp = TakeMeasure();
    }
    const Measure atEnd = TakeMeasure();
    std::printf("handles %u -> %u, heap bytes %llu -> %llu, private bytes %llu -> %llu\n", afterWarmUp.handles,
                atEnd.handles, static_cast<unsigned long long>(afterWarmUp.heapBytes),
                static_cast<unsigned long long>(atEnd.heapBytes),
                static_cast<unsigned long long>(afterWarmUp.privateBytes),
                static_cast<unsigned long long>(atEnd.privateBytes));
    EXPECT_LE(atEnd.handles, afterWarmUp.handles + kHandleSlack);
    EXPECT_LE(atEnd.heapBytes, afterWarmUp.heapBytes + kHeapSlack);
    EXPECT_LE(atEnd.privateBytes, afterWarmUp.privateBytes + kPrivateSlack);
    EXPECT_TRUE(FolderEntries(temporary_).empty());
}

}  // namespace

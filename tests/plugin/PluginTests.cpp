// The exports and services of the plugin unit, called as the host calls them,
// against the stand-in host's variables and captured output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ExpectedTexts.h"
#include "hoststub/HostTestApi.h"
#include "plugin/Plugin.h"

namespace {

// Read before any test runs anything: the state a freshly loaded module has.
const uint32_t initialMode = lastMode;
// Both are read during static initialisation, before any test runs. VariablesAreEmptyBeforeAnyRun
// can then check a freshly loaded module's state, even though other tests change lastMode and
// lastFile.
const wchar_t* const initialFile = lastFile;

class PluginTest : public ::testing::Test {
protected:
    // Each test starts from a reset host with output captured, so the expected stdout and stderr
    // texts contain only what that test caused.
    void SetUp() override
    {
        HostReset();
        HostCaptureOutput(TRUE);
    }
    void TearDown() override { HostReset(); }

    // The buffer holds 32768 characters and is filled with '#' before the call. The export must
    // return 0, and the text up to the first NUL is returned.
    static std::wstring FileVariable()
    {
        std::vector<wchar_t> buffer(32768, L'#');
        EXPECT_EQ(0, _vantorlefile(buffer.data()));
        return buffer.data();
    }
    // This does the same for the mode variable, with a buffer of 8192 characters.
    static std::wstring ModeVariable()
    {
        std::vector<wchar_t> buffer(8192, L'#');
        EXPECT_EQ(0, _vantorlemode(buffer.data()));
        return buffer.data();
    }
};

// ---------------------------------------------------------------------------
// Information record.

const wchar_t* TextAt(const unsigned char* record, size_t offset)
{
    // memcpy reads a pointer-sized field at any byte offset without casting to a possibly
    // misaligned pointer type.
    const wchar_t* text = nullptr;
    std::memcpy(&text, record + offset, sizeof text);
    return text;
}

int32_t IntegerAt(const unsigned char* record, size_t offset)
{
    // The same unaligned read as TextAt, but for a 32-bit integer field.
    int32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// The offsets assume eight-byte pointers: six text pointers at 0 to 40, then three 32-bit integers
// at 48, 52 and 56.
void ExpectRecord(const unsigned char* record)
{
    EXPECT_STREQ(L"Vantorle", TextAt(record, 0));
    EXPECT_STREQ(L"Vantorle developers", TextAt(record, 8));
    EXPECT_NE(nullptr, wcschr(TextAt(record, 16), L'@'));
    EXPECT_EQ(0, wcsncmp(TextAt(record, 24), L"https://", 8));
    EXPECT_STREQ(L"Replaces the internal VANTORLE command.", TextAt(record, 32));
    EXPECT_STREQ(L"vantorle,_vantorlefile,_vantorlemode", TextAt(record, 40));
    EXPECT_EQ(1, IntegerAt(record, 48));
    EXPECT_EQ(4, IntegerAt(record, 52));
    EXPECT_EQ(7, IntegerAt(record, 56));
}

TEST_F(PluginTest, RecordHasItsFieldsAtTheHostsOffsets)
{
    // The record is read as raw bytes at fixed offsets, not through PluginInfoRecord's members, so
    // a change in the struct's layout also fails this test.
    auto record = reinterpret_cast<const unsigned char*>(GetPluginInfo(nullptr));
    ASSERT_NE(nullptr, record);
    ExpectRecord(record);
    // Whatever a longer host record would read after build is zero.
    for (size_t offset = 60; offset < 128; ++offset)
        EXPECT_EQ(0, record[offset]) << "offset " << offset;
}

TEST_F(PluginTest, EveryCallRewritesTheWholeRecord)
{
    PluginInfoRecord* record = GetPluginInfo(nullptr);
    // Overwriting every byte with 0x5A and calling again shows that the same record is returned
    // and that each field is written on every call, not only the first.
    std::memset(static_cast<void*>(record), 0x5A, sizeof *record);
    EXPECT_EQ(record, GetPluginInfo(nullptr));
    ExpectRecord(reinterpret_cast<const unsigned char*>(record));
}

// ---------------------------------------------------------------------------
// Initialisation and the load message.

struct LoadCase {
    const char* name;
    // A null value leaves the host variable unset.
    const wchar_t* transient;   // null: the host's default
    const wchar_t* pipe;
    const wchar_t* noloadmsg;
    bool message;
};

// Only an interactive shell without noloadmsg, or with an empty noloadmsg, prints the message. Any
// non-empty noloadmsg suppresses it, even "0", as do _transient or _pipe set to 1.
const LoadCase kLoadCases[] = {
    {"interactive shell", nullptr, nullptr, nullptr, true},
    {"explicit zeros", L"0", L"0", nullptr, true},
    {"empty noloadmsg", nullptr, nullptr, L"", true},
    {"transient shell", L"1", nullptr, nullptr, false},
    {"piped shell", nullptr, L"1", nullptr, false},
    {"transient and piped", L"1", L"1", nullptr, false},
    {"noloadmsg set", nullptr, nullptr, L"1", false},
    {"noloadmsg zero", nullptr, nullptr, L"0", false},
    {"noloadmsg word", nullptr, nullptr, L"yes please", false},
    {"noloadmsg longer than a message", nullptr, nullptr, nullptr, false},   // filled in the test
};

TEST_F(PluginTest, LoadMessageOnlyWhenTheHostSaysZeroZero)
{
    // The 6000-character value is too long for a table row, so it is chosen by the row's name
    // inside the loop.
    const std::wstring longValue(6000, L'x');
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        // Every row is reset here, because all rows run inside one test and share one fixture.
        HostReset();
        HostCaptureOutput(TRUE);
        HostSetVariable(L"_transient", c.transient);
        HostSetVariable(L"_pipe", c.pipe);
        bool isLong = std::strcmp(c.name, "noloadmsg longer than a message") == 0;
        HostSetVariable(L"noloadmsg", isLong ? longValue.c_str() : c.noloadmsg);
        EXPECT_EQ(0, InitializePlugin());
        EXPECT_STREQ(c.message ? L"Vantorle v1.4.7 loaded.\r\n" : L"", HostStandardOutput());
        EXPECT_STREQ(L"", HostStandardError());
    }
}

TEST_F(PluginTest, InitializeKeepsKernel32AndTheTickCount)
{
    // Clearing both globals first ensures that the values checked afterwards were set by this
    // InitializePlugin call.
    kernel32Module = nullptr;
    getTickCount64Entry = nullptr;
    InitializePlugin();
    EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), kernel32Module);
    ASSERT_NE(nullptr, getTickCount64Entry);
    // The kept entry must be callable and must return a positive tick count.
    EXPECT_GT(getTickCount64Entry(), 0u);
}

// ---------------------------------------------------------------------------
// Usage and Help.

struct UsageCase {
    const char* name;
    const wchar_t* query;
    int result;
};

// Usage answers 1 only for the command name, in any case. Variable names, an @ prefix, near-misses
// and the empty name get 0.
const UsageCase kUsageCases[] = {
    {"command", L"vantorle", 1},
    {"mixed case", L"VaNtOrLe", 1},
    {"upper case", L"VANTORLE", 1},
    {"file variable", L"_vantorlefile", 0},
    {"mode variable", L"_VANTORLEMODE", 0},
    {"function mark", L"@vantorle", 0},
    {"prefix only", L"vantorl", 0},
    {"longer name", L"vantorles", 0},
    {"other command", L"dir", 0},
    {"empty", L"", 0},
};

TEST_F(PluginTest, UsageForTheCommandOnly)
{
    for (const UsageCase& c : kUsageCases) {
        SCOPED_TRACE(c.name);
        std::wstring name = c.query;
        // The buffer is filled with '#' and terminated, so a '#' left in the first character shows
        // that nothing was written.
        std::vector<wchar_t> usage(1024, L'#');
        usage.back() = L'\0';
        EXPECT_EQ(c.result, Usage(name.data(), usage.data()));
        if (c.result == 1)
            EXPECT_STREQ(ExpectedUsage().c_str(), usage.data());
        else
            EXPECT_EQ(L'#', usage[0]) << "nothing may be written";
    }
    EXPECT_STREQ(L"", HostStandardOutput());
}

TEST_F(PluginTest, UsageStartsWithTheSyntaxLine)
{
    wchar_t name[] = L"VaNtOrLe";
    wchar_t usage[1024];
    ASSERT_EQ(1, Usage(name, usage));
    // 15 is the length of "VANTORLE /A /BG", the start of the syntax line.
    EXPECT_EQ(0, wcsncmp(usage, L"VANTORLE /A /BG", 15));
    // The help is longer than the host's buffer: the text ends after a whole line.
    const size_t length = wcslen(usage);
    // More than 900 characters shows that trimming to whole lines kept most of the help rather
    // than cutting it short.
    EXPECT_GT(length, 900u);
    EXPECT_EQ(L'\n', usage[length - 1]);
}

TEST_F(PluginTest, HelpForAnUnknownNameShowsNoBox)
{
    // These names get 0 without a message box, so no watcher thread is needed to close one.
    for (const wchar_t* query : {L"dir", L"@vantorle", L"vantorle2", L""}) {
        std::wstring name = query;
        EXPECT_EQ(0, Help(name.data()));
    }
}

TEST_F(PluginTest, ShowHelpWithoutBanner)
{
    EXPECT_EQ(0, ShowHelp(0));
    EXPECT_STREQ(kExpectedCommandHelp, HostStandardOutput());
}

TEST_F(PluginTest, ShowHelpWithBanner)
{
    EXPECT_EQ(0, ShowHelp(1));
    // The banner adds two lines after the help: the product version, then the source file name as
    // FileNamePart gives it, followed by that file's version.
    std::wstring expected = std::wstring(kExpectedCommandHelp) +
                            L"\r\n\t\t\t\tVantorle  1.4.7.3 (x64)\r\n\t\t\t\tVantorleCmd.cpp  1.4.7.1\r\n";
    EXPECT_EQ(expected, HostStandardOutput());
}

struct FileNameCase {
    const char* name;
    const wchar_t* path;
    const wchar_t* fileName;
};

// The name part is the text after the last / or \. If there is no slash, it is the text after a
// drive colon. A colon after the last slash stays in the name, and a trailing slash gives an empty
// name.
const FileNameCase kFileNameCases[] = {
    {"forward slashes", L"/work/main/command/VantorleCmd.cpp", L"VantorleCmd.cpp"},
    {"back slashes", L"C:\\src\\command\\VantorleCmd.cpp", L"VantorleCmd.cpp"},
    {"drive and name", L"C:VantorleCmd.cpp", L"VantorleCmd.cpp"},
    {"name alone", L"VantorleCmd.cpp", L"VantorleCmd.cpp"},
    {"mixed slashes", L"C:\\src/command\\x.cpp", L"x.cpp"},
    {"colon after a slash is part of the name", L"/src/a:b.cpp", L"a:b.cpp"},
    {"colon in a folder before a slash", L"C:\\a:b\\c.cpp", L"c.cpp"},
    {"trailing slash", L"/src/", L""},
    {"empty", L"", L""},
};

TEST_F(PluginTest, BannerShowsTheFileNamePart)
{
    for (const FileNameCase& c : kFileNameCases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.fileName, FileNamePart(c.path));
    }
}

// ---------------------------------------------------------------------------
// Variables and the result of the last run.

TEST_F(PluginTest, VariablesAreEmptyBeforeAnyRun)
{
    EXPECT_EQ(kNoRunYet, initialMode);
    EXPECT_EQ(nullptr, initialFile);
    // Resetting the mode and shutting down leaves both variables empty, whatever earlier tests
    // stored.
    lastMode = kNoRunYet;
    ShutdownPlugin(0);
    EXPECT_EQ(L"", FileVariable());
    EXPECT_EQ(L"", ModeVariable());
}

TEST_F(PluginTest, VariablesWithoutBufferWriteNothing)
{
    // Without a buffer, both exports return 1 and write nothing.
    EXPECT_EQ(1, _vantorlefile(nullptr));
    EXPECT_EQ(1, _vantorlemode(nullptr));
}

struct RunCase {
    const char* name;
    int exitCode;
    uint32_t mode;
    const wchar_t* fileName;
    const wchar_t* expectedFile;   // what the variables give after this run
    const wchar_t* expectedMode;
};

// One sequence of runs: each row starts from the state the row before left.
const RunCase kRunSequence[] = {
    {"HTML to the clipboard", 0, 1, L"CLIP:", L"CLIP:", L"HTML"},
    {"cancelled dialog keeps it", 3, 0, L"C:\\x\\ignored.txt", L"CLIP:", L"HTML"},
    {"command-line error keeps it", 1, 2, L"C:\\x\\ignored.rtf", L"CLIP:", L"HTML"},
    {"failed write", 2, 1, L"C:\\x\\failed.html", L"*ERROR*", L"*ERROR*"},
    {"text file", 0, 0, L"C:\\out\\screen.txt", L"C:\\out\\screen.txt", L"text"},
    {"RTF file", 0, 2, L"C:\\out\\screen.rtf", L"C:\\out\\screen.rtf", L"RTF"},
    {"cancelled after RTF", 3, 1, L"", L"C:\\out\\screen.rtf", L"RTF"},
    {"unexpected exit code", 7, 0, L"C:\\out\\x.txt", L"*ERROR*", L"*ERROR*"},
    {"HTML file", 0, 1, L"C:\\out\\screen.html", L"C:\\out\\screen.html", L"HTML"},
    {"negative exit code", -1, 1, L"C:\\out\\x.html", L"*ERROR*", L"*ERROR*"},
};

TEST_F(PluginTest, VariablesFollowTheRunResults)
{
    for (const RunCase& c : kRunSequence) {
        SCOPED_TRACE(c.name);
        SetRunResult(c.exitCode, c.mode, c.fileName);
        EXPECT_EQ(c.expectedFile, FileVariable());
        EXPECT_EQ(c.expectedMode, ModeVariable());
    }
}

TEST_F(PluginTest, ShutdownForgetsTheFileButNotTheMode)
{
    SetRunResult(0, 1, L"C:\\out\\page.html");
    // Shutdown returns 0 and clears the stored file name, but the last mode still reads as HTML.
    EXPECT_EQ(0, ShutdownPlugin(0));
    EXPECT_EQ(nullptr, lastFile);
    EXPECT_EQ(L"", FileVariable());
    EXPECT_EQ(L"HTML", ModeVariable());
}

TEST_F(PluginTest, AnOverlongFileNameIsCutToAPath)
{
    // A 40000-character name comes back cut to its first 32767 characters. The shutdown then
    // clears the stored name so that later tests start without it.
    std::wstring name(40000, L'n');
    SetRunResult(0, 0, name.c_str());
    EXPECT_EQ(name.substr(0, 32767), FileVariable());
    ShutdownPlugin(0);
}

// ---------------------------------------------------------------------------
// Error prefix.

struct PrefixCase {
    const char* name;
    // A null value leaves _batch unset.
    const wchar_t* batch;   // null: not set (the host says 0)
    const wchar_t* batchName;
    const wchar_t* batchLine;
    const wchar_t* expected;
};

// Only a non-zero _batch adds the batch file name, the line number in brackets and two spaces. The
// percent row shows the name printed literally and not read as a format.
const PrefixCase kPrefixCases[] = {
    {"outside a batch file", nullptr, L"C:\\ignored.btm", L"3", L"Vantorle plugin: "},
    {"batch level zero", L"0", L"C:\\ignored.btm", L"3", L"Vantorle plugin: "},
    {"inside a batch file", L"1", L"C:\\jobs\\save.btm", L"12", L"Vantorle plugin: C:\\jobs\\save.btm [12]  "},
    {"nested batch file", L"2", L"D:\\b.cmd", L"1", L"Vantorle plugin: D:\\b.cmd [1]  "},
    {"percent in the name", L"1", L"C:\\100%\\%s%d.btm", L"7", L"Vantorle plugin: C:\\100%\\%s%d.btm [7]  "},
};

TEST_F(PluginTest, ErrorPrefixNamesTheBatchFile)
{
    for (const PrefixCase& c : kPrefixCases) {
        SCOPED_TRACE(c.name);
        HostReset();
        HostCaptureOutput(TRUE);
        HostSetVariable(L"_batch", c.batch);
        HostSetVariable(L"_batchname", c.batchName);
        HostSetVariable(L"_batchline", c.batchLine);
        EXPECT_EQ(0, PrintErrorPrefix());
        EXPECT_STREQ(c.expected, HostStandardError());
        EXPECT_STREQ(L"", HostStandardOutput());
    }
}

// ---------------------------------------------------------------------------
// System error texts.

std::wstring SystemText(uint32_t code)
{
    // The buffer is pre-filled with '#'. The call must return 0, and the text up to the first NUL
    // is returned.
    std::vector<wchar_t> text(1024, L'#');
    EXPECT_EQ(0, GetSystemErrorText(code, text.data()));
    return text.data();
}

struct ErrorTextCase {
    const char* name;
    uint32_t code;
    const wchar_t* expected;
};

// Codes without a system text print as signed 32-bit decimals. 0xE0000001 becomes -536870911,
// while 0x2000FFFF has the high bit clear and stays 536936447. 0xFFFFFFFF instead gives "Unknown
// error".
const ErrorTextCase kErrorTextCases[] = {
    {"unknown error", 0xFFFFFFFF, L"Unknown error"},
    {"no text, high bit set", 0xE0000001, L"Error -536870911"},
    {"no text, another negative", 0x87654321, L"Error -2023406815"},
    {"no text, most negative", 0x80000000, L"Error -2147483648"},
    {"no text, positive", 0x2000FFFF, L"Error 536936447"},
};

TEST_F(PluginTest, ErrorTextsWithoutSystemText)
{
    for (const ErrorTextCase& c : kErrorTextCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, SystemText(c.code));
    }
}

TEST_F(PluginTest, SystemTextIsOneTrimmedLine)
{
    // Each of these codes has a system text. It must not be the numeric fallback, and it must have
    // no trailing white space and no line breaks.
    for (uint32_t code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_CANCELLED}) {
        SCOPED_TRACE(code);
        std::wstring text = SystemText(code);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(L"Error " + std::to_wstring(code), text);
        EXPECT_FALSE(iswspace(text.back())) << "trailing white space left";
        EXPECT_EQ(std::wstring::npos, text.find_first_of(L"\r\n"));
    }
}

TEST_F(PluginTest, SystemTextNeedsABuffer)
{
    // Without a buffer, the call returns -1.
    EXPECT_EQ(-1, GetSystemErrorText(ERROR_FILE_NOT_FOUND, nullptr));
}

// Internet error codes take their texts from wininet.dll only once the process
// has it loaded; the plugin never loads it itself.
TEST_F(PluginTest, InternetErrorsUseWininetOnceLoaded)
{
    const uint32_t timeout = 12002;
    // This test needs a process that has not yet loaded wininet.dll, so it fails if anything
    // earlier loaded it.
    ASSERT_EQ(nullptr, GetModuleHandleW(L"wininet.dll"));
    std::wstring before = SystemText(timeout);
    // Asking for the text must not load the module.
    EXPECT_EQ(nullptr, GetModuleHandleW(L"wininet.dll"));
    HMODULE wininet = LoadLibraryW(L"wininet.dll");
    ASSERT_NE(nullptr, wininet);
    std::wstring after = SystemText(timeout);
    wchar_t fromModule[1024] = L"";
    // This is the reference text taken straight from the module. The plugin's trimmed text must
    // occur inside it.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, wininet, timeout, 0,
                                  fromModule, 1024, nullptr);
    FreeLibrary(wininet);
    ASSERT_NE(0u, length) << "wininet.dll has no text for the test code";
    EXPECT_NE(std::wstring::npos, std::wstring(fromModule).find(after));
    // The text changes once the module is loaded, which shows that the plugin uses the loaded
    // module for this code.
    EXPECT_NE(after, before);
}

}  // namespace

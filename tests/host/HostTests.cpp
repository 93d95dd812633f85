// The stand-in TakeCmd.dll: formatting, expansion, names, IPC and capture.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hoststub/HostTestApi.h"
#include "plugin/HostApi.h"

namespace {

// Every test starts and ends with a reset host and with output captured, so scripted variables,
// true names and captured text never carry from one test to the next.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostReset();
        HostCaptureOutput(TRUE);
    }
    void TearDown() override { HostReset(); }
};

// One formatting case: print runs the call and returns its count, which must equal the length of
// expected.
struct FormatCase {
    const char* name;
    std::function<int()> print;
    const wchar_t* expected;
};

HANDLE StandardError() { return GetStdHandle(STD_ERROR_HANDLE); }

// The cases cover widths, precision, padding with signs, 64-bit sizes through %I64 and a null
// string printed as "(null)". QPuts writes its text unformatted, so its percent signs stay as they
// are.
const FormatCase kFormatCases[] = {
    {"plain text", [] { return Printf(L"no conversions\r\n"); }, L"no conversions\r\n"},
    {"wide string", [] { return Printf(L"[%s]", L"wide"); }, L"[wide]"},
    {"null string", [] { return Printf(L"[%s]", static_cast<const wchar_t*>(nullptr)); }, L"[(null)]"},
    {"string width", [] { return Printf(L"[%6s]", L"ab"); }, L"[    ab]"},
    {"string left", [] { return Printf(L"[%-6s]", L"ab"); }, L"[ab    ]"},
    {"string precision", [] { return Printf(L"[%.2s]", L"abcdef"); }, L"[ab]"},
    {"unsigned", [] { return Printf(L"%u", 4294967295u); }, L"4294967295"},
    {"signed negative", [] { return Printf(L"%d", -536870911); }, L"-536870911"},
    {"signed minimum", [] { return Printf(L"%d", INT32_MIN); }, L"-2147483648"},
    {"zero padded", [] { return Printf(L"%04d", 7); }, L"0007"},
    {"zero padded negative", [] { return Printf(L"%05d", -42); }, L"-0042"},
    {"two digits", [] { return Printf(L"%02u:%02u", 5u, 12u); }, L"05:12"},
    {"hex lower", [] { return Printf(L"%x", 0xBEEFu); }, L"beef"},
    {"hex upper", [] { return Printf(L"%X", 0xBEEFu); }, L"BEEF"},
    {"hex zero padded", [] { return Printf(L"%05x", 0xABu); }, L"000ab"},
    {"64-bit unsigned", [] { return Printf(L"%I64u", 18446744073709551615ull); }, L"18446744073709551615"},
    {"64-bit signed", [] { return Printf(L"%I64d", -9000000000ll); }, L"-9000000000"},
    {"64-bit hex", [] { return Printf(L"%I64x", 0x123456789abull); }, L"123456789ab"},
    {"wide character", [] { return Printf(L"<%c>", L'\x2019'); }, L"<\x2019>"},
    {"percent", [] { return Printf(L"100%%"); }, L"100%"},
    {"width left number", [] { return Printf(L"[%-5u]", 42u); }, L"[42   ]"},
    {"width number", [] { return Printf(L"[%5u]", 42u); }, L"[   42]"},
    {"mixed arguments", [] { return Printf(L"%s v%u.%u.%u loaded.\r\n", L"Vantorle", 1u, 4u, 7u); },
     L"Vantorle v1.4.7 loaded.\r\n"},
    {"64-bit then 32-bit", [] { return Printf(L"%I64u %u %s", 5000000000ull, 3u, L"x"); }, L"5000000000 3 x"},
    {"puts unformatted", [] { return QPuts(L"50% %s %d\n"); }, L"50% %s %d\n"},
};

TEST_F(HostTest, FormatsLikeWindowsWidePrintf)
{
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        // Capture accumulates, so it is cleared before each case; otherwise a case would also see
        // the text of the cases before it.
        HostClearOutput();
        int count = c.print();
        EXPECT_STREQ(c.expected, HostStandardOutput());
        EXPECT_EQ(static_cast<int>(wcslen(c.expected)), count);
        EXPECT_STREQ(L"", HostStandardError());
    }
}

TEST_F(HostTest, FormatHasNoLengthLimit)
{
    std::wstring big(20000, L'x');
    // 20000 characters plus the two brackets gives 20002, so no fixed-size buffer cuts long
    // output.
    EXPECT_EQ(20002, Printf(L"<%s>", big.c_str()));
    EXPECT_EQ(L"<" + big + L">", HostStandardOutput());
}

TEST_F(HostTest, QprintfToStandardErrorIsCapturedApart)
{
    // Text sent to the standard error handle goes to the error capture and not to the output
    // capture, checked here with one write to each.
    Qprintf(StandardError(), L"%s plugin: %c%d", L"Vantorle", L'x', -1);
    Qprintf(GetStdHandle(STD_OUTPUT_HANDLE), L"out");
    EXPECT_STREQ(L"Vantorle plugin: x-1", HostStandardError());
    EXPECT_STREQ(L"out", HostStandardOutput());
}

// One expansion case: at most one variable is set before the text is expanded in place.
struct ExpandCase {
    const char* name;
    const wchar_t* variableName;   // set before expanding, when not null
    const wchar_t* variableValue;
    const wchar_t* text;
    const wchar_t* expected;
};

// In "name ends at a blank", %_batchname expands and the unset %_batchline in brackets gives
// nothing. In "longest name wins", %_batch/ reads the default 0 and %_batchline reads 12, not
// _batch followed by "line". The %[name] form bounds a name that touches other text.
const ExpandCase kExpandCases[] = {
    {"no references", nullptr, nullptr, L"plain text", L"plain text"},
    {"defaults of the shell", nullptr, nullptr, L"%[_transient]%[_pipe]%[noloadmsg]", L"00"},
    {"batch default", nullptr, nullptr, L"%_batch", L"0"},
    {"unknown is empty", nullptr, nullptr, L"<%nosuchvariable12>", L"<>"},
    {"double percent", nullptr, nullptr, L"100%% sure", L"100% sure"},
    {"lone percent", nullptr, nullptr, L"50 % off %", L"50 % off %"},
    {"set variable", L"noloadmsg", L"yes", L"%[_transient]%[_pipe]%[noloadmsg]", L"00yes"},
    {"variable name is case-insensitive", L"NoLoadMsg", L"1", L"%[noloadmsg]", L"1"},
    {"override a default", L"_pipe", L"1", L"%[_transient]%[_pipe]", L"01"},
    {"name ends at a blank", L"_batchname", L"C:\\b\\run.btm", L"%_batchname [%_batchline]  ",
     L"C:\\b\\run.btm []  "},
    {"longest name wins", L"_batchline", L"12", L"%_batch/%_batchline", L"0/12"},
    {"percent inside a value stays", L"_batchname", L"C:\\100%\\x.btm", L"%_batchname", L"C:\\100%\\x.btm"},
    {"comma groups", nullptr, nullptr, L"%@comma[1234567]", L"1,234,567"},
    {"comma short", nullptr, nullptr, L"%@comma[999]", L"999"},
    {"comma four digits", nullptr, nullptr, L"%@comma[1000]", L"1,000"},
    {"comma negative", nullptr, nullptr, L"%@comma[-1234]", L"-1,234"},
    {"comma 64-bit", nullptr, nullptr, L"%@comma[18446744073709551615]", L"18,446,744,073,709,551,615"},
    {"comma of a variable", L"n", L"65536", L"%@comma[%n] bytes", L"65,536 bytes"},
    {"unknown function", nullptr, nullptr, L"<%@nothing[1]>", L"<>"},
    {"environment", nullptr, nullptr, L"%VANTORLE_HOST_TEST_ENV", L"from the environment"},
};

TEST_F(HostTest, ExpandsVariablesInPlace)
{
    SetEnvironmentVariableW(L"VANTORLE_HOST_TEST_ENV", L"from the environment");
    for (const ExpandCase& c : kExpandCases) {
        SCOPED_TRACE(c.name);
        // Resetting inside the loop makes each case start from the defaults, with no variable left
        // by the case before.
        HostReset();
        if (c.variableName != nullptr)
            HostSetVariable(c.variableName, c.variableValue);
        wchar_t buffer[1024];
        wcscpy(buffer, c.text);
        ExpandVariables(buffer, 1);
        EXPECT_STREQ(c.expected, buffer);
    }
}

TEST_F(HostTest, RemovedVariableExpandsToNothing)
{
    HostSetVariable(L"noloadmsg", L"1");
    // Setting a variable to nullptr removes it, and a removed name expands to nothing, like an
    // unknown one.
    HostSetVariable(L"noloadmsg", nullptr);
    wchar_t buffer[64] = L"[%noloadmsg]";
    ExpandVariables(buffer, 1);
    EXPECT_STREQ(L"[]", buffer);
}

TEST_F(HostTest, ExpansionStopsAtItsLimit)
{
    std::wstring big(10000, L'v');
    HostSetVariable(L"big", big.c_str());
    // The buffer is filled with # first, so any write beyond the cut would show in the check at
    // index 8192.
    std::wstring buffer(12000, L'#');
    wcscpy(buffer.data(), L"%big");
    ExpandVariables(buffer.data(), 1);
    // A value of 10000 characters is cut so that the result holds 8191 characters, with its
    // terminator at index 8191.
    EXPECT_EQ(8191u, wcslen(buffer.c_str()));
    EXPECT_EQ(L'#', buffer[8192]);   // nothing written past the terminator
}

int WINAPI FileVariable(wchar_t* result)
{
    wcscpy(result, L"C:\\out\\saved.html");
    return 0;
}

TEST_F(HostTest, RegisteredVariableFunctionAnswers)
{
    // Both the plain form and the bracketed upper-case form reach the registered function, so the
    // lookup ignores case.
    HostRegisterVariableFunction(L"_vantorlefile", FileVariable);
    wchar_t buffer[256] = L"[%_vantorlefile][%[_VANTORLEFILE]]";
    ExpandVariables(buffer, 1);
    // Registering nullptr removes the function; after that, the name expands to nothing.
    HostRegisterVariableFunction(L"_vantorlefile", nullptr);
    EXPECT_STREQ(L"[C:\\out\\saved.html][C:\\out\\saved.html]", buffer);
    wchar_t after[64] = L"[%_vantorlefile]";
    ExpandVariables(after, 1);
    EXPECT_STREQ(L"[]", after);
}

// When usable is false, the result must come back empty; when it is true, the result must match
// the full path the system gives.
struct TrueNameCase {
    const char* name;
    const wchar_t* input;
    bool usable;
};

const TrueNameCase kTrueNameCases[] = {
    {"empty", L"", false},
    {"wildcard star", L"a*.txt", false},
    {"wildcard question", L"a?.txt", false},
    {"pipe", L"a|b", false},
    {"less", L"a<b", false},
    {"greater", L"a>b", false},
    {"quote", L"\"a\"", false},
    {"control character", L"a\tb", false},
    {"plain name", L"report.html", true},
    {"absolute", L"C:\\temp\\report.html", true},
};

TEST_F(HostTest, TrueNameGivesFullPathOrNothing)
{
    for (const TrueNameCase& c : kTrueNameCases) {
        SCOPED_TRACE(c.name);
        wchar_t result[32768];
        // The result starts as "stale", so an unusable name must clear it rather than leave it
        // untouched.
        wcscpy(result, L"stale");
        QueryTrueName(c.input, result);
        if (!c.usable) {
            EXPECT_STREQ(L"", result);
            continue;
        }
        wchar_t expected[32768];
        // A usable name resolves as GetFullPathNameW resolves it, against the current directory
        // when the name is relative.
        GetFullPathNameW(c.input, 32768, expected, nullptr);
        EXPECT_STREQ(expected, result);
    }
}

TEST_F(HostTest, ScriptedTrueNameWins)
{
    HostSetTrueName(L"docs:x.txt", L"C:\\Docs\\x.txt");
    HostSetTrueName(L"bad", L"");
    wchar_t result[32768];
    // Scripted names match regardless of case: DOCS:X.TXT finds docs:x.txt.
    QueryTrueName(L"DOCS:X.TXT", result);
    EXPECT_STREQ(L"C:\\Docs\\x.txt", result);
    // A scripted empty answer takes precedence over real resolution and gives an empty result.
    QueryTrueName(L"bad", result);
    EXPECT_STREQ(L"", result);
    // Passing nullptr for both clears the scripts, so "bad" now resolves as a real relative name
    // and the result is not empty.
    HostSetTrueName(nullptr, nullptr);
    QueryTrueName(L"bad", result);
    EXPECT_STRNE(L"", result);
}

TEST_F(HostTest, IsDirectory)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    EXPECT_NE(0, QueryIsDirectory(folder));
    std::wstring file = std::wstring(folder) + L"vantorle-host-test.tmp";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    CloseHandle(handle);
    // A file is not a directory, and after deletion the missing path also gives 0.
    EXPECT_EQ(0, QueryIsDirectory(file.c_str()));
    DeleteFileW(file.c_str());
    EXPECT_EQ(0, QueryIsDirectory(file.c_str()));
}

TEST_F(HostTest, IpcWindowReply)
{
    wchar_t request[] = L"HWND";
    wchar_t reply[1024] = {};
    // A scripted reply is returned exactly as given.
    HostSetIpcReply(L"123456");
    TakeCommandIPC(request, reply);
    EXPECT_STREQ(L"123456", reply);

    // Without a script, the reply is the console window handle in decimal, or empty when the
    // process has no console.
    HostSetIpcReply(nullptr);
    TakeCommandIPC(request, reply);
    HWND window = GetConsoleWindow();
    std::wstring expected = window == nullptr ? L"" : std::to_wstring(reinterpret_cast<uintptr_t>(window));
    EXPECT_EQ(expected, reply);
}

TEST_F(HostTest, ResetForgetsScriptsAndCapture)
{
    HostSetVariable(L"_batch", L"1");
    Printf(L"captured");
    // Reset drops both the captured output and the scripted variables, so _batch falls back to its
    // default 0.
    HostReset();
    EXPECT_STREQ(L"", HostStandardOutput());
    wchar_t buffer[32] = L"%_batch";
    ExpandVariables(buffer, 1);
    EXPECT_STREQ(L"0", buffer);
}

}  // namespace

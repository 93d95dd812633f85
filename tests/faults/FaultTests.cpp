// Faults end to end: the real plugin in this program, which is the host, with
// its own console. Each fault must end the run with its exit code and its
// message, set the variables as a failure does (or leave them, for a
// command-line error), leave no temporary file and no handle behind, and
// never touch a file it could not write.
#include <regex>

#include "HostTestApi.h"
#include "PluginHost.h"

namespace {

constexpr SHORT kColumns = 40;
constexpr SHORT kRows = 12;

// ---------------------------------------------------------------------------
// Expected texts as patterns

std::wstring EscapeForPattern(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (wcschr(L"\\.^$|()[]{}*+?", c) != nullptr)
            out += L'\\';
        out += c;
    }
    return out;
}

// `pattern` with "{dir}" and "{tmp}" as the fixture gives them, "{sys:N}" the
// system text of error N and "{stamp}" the variable part of a temporary name;
// everything else stands for itself.
std::wregex ExpectedText(const std::wstring& pattern, const std::wstring& folder, const std::wstring& temporary)
{
    std::wstring regex;
    for (size_t at = 0; at < pattern.size();) {
        const size_t open = pattern.find(L'{', at);
        const size_t close = open == std::wstring::npos ? open : pattern.find(L'}', open);
        if (close == std::wstring::npos) {
            regex += EscapeForPattern(pattern.substr(at));
            break;
        }
        regex += EscapeForPattern(pattern.substr(at, open - at));
        const std::wstring name = pattern.substr(open + 1, close - open - 1);
        if (name == L"dir")
            regex += EscapeForPattern(folder);
        else if (name == L"tmp")
            regex += EscapeForPattern(temporary);
        else if (name == L"stamp")
            regex += L"[0-9a-f-]+";
        else if (name.rfind(L"sys:", 0) == 0)
            regex += EscapeForPattern(SystemText(static_cast<DWORD>(std::stoul(name.substr(4)))));
        else
            regex += EscapeForPattern(pattern.substr(open, close - open + 1));
        at = close + 1;
    }
    return std::wregex(regex);
}

// ---------------------------------------------------------------------------
// What a case sets up before its run, and undoes after

enum class Setup {
    Nothing,
    ReadOnlyFile,            // {dir}\kept.txt, read-only, holding "kept"
    LockedFile,              // {dir}\kept.txt, open elsewhere without sharing
    StandardOutputFullDisk,  // standard output is a handle on Z:\dev\full
    NoStandardOutput,        // the process has no standard output handle
    TemporaryFolderGone,     // TMP and TEMP name a folder that does not exist
    UnresolvableName,        // the host can't make a full name of "nowhere.txt"
};

class Preparation {
public:
    Preparation(Setup setup, const std::wstring& folder) : setup_(setup), keptFile_(folder + L"\\kept.txt")
    {
        if (setup == Setup::ReadOnlyFile || setup == Setup::LockedFile)
            WriteKeptFile();
        if (setup == Setup::ReadOnlyFile)
            SetFileAttributesW(keptFile_.c_str(), FILE_ATTRIBUTE_READONLY);
        if (setup == Setup::LockedFile)
            lock_ = CreateFileW(keptFile_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (setup == Setup::StandardOutputFullDisk || setup == Setup::NoStandardOutput) {
            savedOutput_ = GetStdHandle(STD_OUTPUT_HANDLE);
            if (setup == Setup::StandardOutputFullDisk)
                full_ = CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
            SetStdHandle(STD_OUTPUT_HANDLE, setup == Setup::NoStandardOutput ? nullptr : full_);
        }
        if (setup == Setup::UnresolvableName)
            HostSetTrueName(L"nowhere.txt", L"");
    }
    ~Preparation()
    {
        if (lock_ != INVALID_HANDLE_VALUE)
            CloseHandle(lock_);
        if (setup_ == Setup::StandardOutputFullDisk || setup_ == Setup::NoStandardOutput)
            SetStdHandle(STD_OUTPUT_HANDLE, savedOutput_);
        if (full_ != INVALID_HANDLE_VALUE)
            CloseHandle(full_);
    }
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    // Whether this system keeps a read-only file from being written. Wine run
    // by root does not: the file system lets root write it anyway.
    bool ProtectsReadOnlyFiles() const
    {
        if (setup_ != Setup::ReadOnlyFile)
            return true;
        HANDLE file = CreateFileW(keptFile_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return true;
        CloseHandle(file);
        return false;
    }
    bool Ready() const
    {
        return (setup_ != Setup::LockedFile || lock_ != INVALID_HANDLE_VALUE) &&
               (setup_ != Setup::StandardOutputFullDisk || full_ != INVALID_HANDLE_VALUE);
    }
    // The file that must come through unchanged, or empty.
    std::wstring KeptFile() const
    {
        return setup_ == Setup::ReadOnlyFile || setup_ == Setup::LockedFile ? keptFile_ : std::wstring();
    }

private:
    void WriteKeptFile() const
    {
        HANDLE file = CreateFileW(keptFile_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, "kept", 4, &written, nullptr);
        CloseHandle(file);
    }

    Setup setup_;
    std::wstring keptFile_;
    HANDLE lock_ = INVALID_HANDLE_VALUE;
    HANDLE full_ = INVALID_HANDLE_VALUE;
    HANDLE savedOutput_ = nullptr;
};

std::string FileContent(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    char buffer[64];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

// ---------------------------------------------------------------------------
// The cases

constexpr const wchar_t* kBefore = L"{before}";   // as the run before the fault left it

struct FaultCase {
    const char* name;
    Setup setup;
    const wchar_t* arguments;
    int exitCode;
    const wchar_t* error;            // standard error, a pattern (see ExpectedText)
    const wchar_t* otherError;       // another acceptable standard error, or null
    const wchar_t* output;           // standard output starts with this
    const wchar_t* fileVariable;
    const wchar_t* modeVariable;
};

const wchar_t kFullDiskError[] = L"Vantorle plugin: Error saving to \"Z:\\dev\\full\":\r\n   {sys:112}\r\n";

const FaultCase kFaultCases[] = {
    {"FullDiskText", Setup::Nothing, L"Z:\\dev\\full", 2, kFullDiskError, nullptr, L"", L"*ERROR*", L"*ERROR*"},
    {"FullDiskHtml", Setup::Nothing, L"/H Z:\\dev\\full", 2, kFullDiskError, nullptr, L"", L"*ERROR*", L"*ERROR*"},
    {"FullDiskRtf", Setup::Nothing, L"/R Z:\\dev\\full", 2, kFullDiskError, nullptr, L"", L"*ERROR*", L"*ERROR*"},
    {"StandardOutputOnAFullDisk", Setup::StandardOutputFullDisk, L"/H -", 2,
     L"Vantorle plugin: Error saving to \"-\":\r\n   {sys:112}\r\n", nullptr, L"", L"*ERROR*", L"*ERROR*"},
    {"NoStandardOutput", Setup::NoStandardOutput, L"-", 2,
     L"Vantorle plugin: Error opening output file: \"-\"\r\n{sys:6}\r\n", nullptr, L"", L"*ERROR*", L"*ERROR*"},
    {"ReadOnlyFile", Setup::ReadOnlyFile, L"{dir}\\kept.txt", 2,
     L"Vantorle plugin: Error opening output file: \"{dir}\\kept.txt\"\r\n{sys:5}\r\n", nullptr, L"", L"*ERROR*",
     L"*ERROR*"},
    {"FileInUse", Setup::LockedFile, L"/R {dir}\\kept.txt", 2,
     L"Vantorle plugin: Error opening output file: \"{dir}\\kept.txt\"\r\n{sys:32}\r\n", nullptr, L"", L"*ERROR*",
     L"*ERROR*"},
    {"FolderThatDoesNotExist", Setup::Nothing, L"{dir}\\nosuch\\out.txt", 2,
     L"Vantorle plugin: Error opening output file: \"{dir}\\nosuch\\out.txt\"\r\n{sys:3}\r\n", nullptr, L"",
     L"*ERROR*", L"*ERROR*"},
    {"FolderWithoutDialog", Setup::Nothing, L"/N:D {dir}", 2,
     L"Vantorle plugin: Error opening output file: \"{dir}\"\r\n{sys:5}\r\n", nullptr, L"", L"*ERROR*", L"*ERROR*"},
    // NUL swallows what it is given without being a console: a valid sink.
    {"NulDevice", Setup::Nothing, L"NUL", 0, L"", nullptr, L"\r\nSaved to \"\\\\.\\NUL\" as text (UTF-8, LF).\r\n",
     L"\\\\.\\NUL", L"text"},
    {"NulDeviceRtf", Setup::Nothing, L"/R nul", 0, L"", nullptr,
     L"\r\nSaved to \"\\\\.\\nul\" as RTF (ASCII, LF).\r\n", L"\\\\.\\nul", L"RTF"},
    // CON can't be opened for reading and writing at once; where it can, it is a console.
    {"ConsoleDevice", Setup::Nothing, L"CON", 2,
     L"Vantorle plugin: Error opening output file: \"\\\\.\\CON\"\r\n{sys:87}\r\n",
     L"Vantorle plugin: Console filename not allowed: \"\\\\.\\CON\"\r\n", L"", L"*ERROR*", L"*ERROR*"},
    {"ConsoleOutputByName", Setup::Nothing, L"/H CONOUT$", 2,
     L"Vantorle plugin: Console filename not allowed: \"\\\\.\\CONOUT$\"\r\n", nullptr, L"", L"*ERROR*", L"*ERROR*"},
    {"NameTheHostCannotResolve", Setup::UnresolvableName, L"nowhere.txt", 1,
     L"Vantorle plugin: Bad filename: \"NOWHERE.TXT\"\r\n", nullptr, L"", kBefore, kBefore},
    {"TemporaryFolderGone", Setup::TemporaryFolderGone, L"/H CLIP:", 2,
     L"Vantorle plugin: Error opening output file: \"{dir}\\gone\\vantorle-{stamp}.tmp\"\r\n{sys:3}\r\n", nullptr, L"",
     L"*ERROR*", L"*ERROR*"},
};

class FaultScenario : public PluginHostTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override
    {
        PluginHostTest::SetUp();
        std::wstring error;
        ASSERT_TRUE(PrepareConsole(kColumns, kRows, &error)) << Narrow(error);
    }

    bool Matches(const std::wstring& text, const wchar_t* pattern) const
    {
        return pattern != nullptr && std::regex_match(text, ExpectedText(pattern, folder_, temporary_));
    }

    void ExpectFault(const FaultCase& c, const std::wstring& beforeFile)
    {
        EXPECT_TRUE(Matches(Error(), c.error) || Matches(Error(), c.otherError)) << Narrow(Error());
        const std::wstring output = Output();
        EXPECT_EQ(Narrow(output.substr(0, wcslen(c.output))), Narrow(c.output));
        if (c.output[0] == L'\0') {
            EXPECT_EQ(Narrow(output), "");
        }
        const bool unchanged = c.fileVariable == kBefore;
        EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), Narrow(unchanged ? beforeFile : std::wstring(c.fileVariable)));
        EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), Narrow(unchanged ? L"text" : c.modeVariable));
        EXPECT_TRUE(FolderEntries(temporary_).empty()) << Narrow(FolderEntries(temporary_).front());
    }
};

TEST_P(FaultScenario, EndsCleanly)
{
    const FaultCase& c = GetParam();
    ASSERT_EQ(Run(L"/Q {dir}\\before.txt"), 0) << Narrow(Error());
    const std::wstring beforeFile = Path(L"{dir}\\before.txt");
    if (c.setup == Setup::TemporaryFolderGone)
        SetTemporaryFolder(Path(L"{dir}\\gone"));
    std::wstring keptFile;
    {
        Preparation preparation(c.setup, folder_);
        ASSERT_TRUE(preparation.Ready()) << GetLastError();
        if (!preparation.ProtectsReadOnlyFiles()) {
            GTEST_SKIP() << "this system lets read-only files be written (Wine run by root)";
        }
        keptFile = preparation.KeptFile();

        // The first run may take what the process keeps for good (a library's
        // handles, say); the second must give back everything it takes.
        ASSERT_EQ(Run(c.arguments), c.exitCode) << Narrow(Error());
        const unsigned handlesBefore = HandleCount();
        ASSERT_EQ(Run(c.arguments), c.exitCode) << Narrow(Error());
        EXPECT_EQ(HandleCount(), handlesBefore);
        ExpectFault(c, beforeFile);
    }
    if (!keptFile.empty()) {
        EXPECT_EQ(FileContent(keptFile), "kept");
    }
    // Nothing new in the test's folder: no file for a failed save, no
    // temporary file, not even a folder on the way to a missing one.
    std::vector<std::wstring> expected = {L"before.txt", L"tmp"};
    if (!keptFile.empty())
        expected.insert(expected.begin() + 1, L"kept.txt");
    EXPECT_EQ(FolderEntries(folder_), expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultScenario, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& entry) { return entry.param.name; });

}  // namespace

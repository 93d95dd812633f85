// MakeTempFileName: the dated name in the temporary folder, and the counter
// names once the dated one is taken.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "TestFolder.h"
#include "command/Destinations.h"

namespace {

// Read before any test runs: the counter a fresh module starts with.
const uint32_t initialCounter = tempNameCounter;

// Builds the dated form with every field zero-padded, so a month of 3 and a second of 7 give "03"
// and "07"; the whole name is 28 characters, well inside the 64-character buffer.
std::wstring DatedName(const SYSTEMTIME& time)
{
    wchar_t name[64];
    swprintf(name, 64, L"vantorle-%04d%02d%02d-%02d%02d%02d.tmp", time.wYear, time.wMonth, time.wDay, time.wHour,
             time.wMinute, time.wSecond);
    return name;
}

// Uses at least five lower-case hex digits: 0x1f gives "0001f", while 0xabcdef12 keeps all eight.
std::wstring CounterName(uint32_t counter)
{
    wchar_t name[64];
    swprintf(name, 64, L"vantorle-%05x.tmp", counter);
    return name;
}

// FILETIME counts 100-nanosecond ticks in one 64-bit number, so adding 10,000,000 per second
// carries into minutes, hours and days. A negative count becomes a huge unsigned value whose sum
// wraps, so -1 moves the time back one second.
SYSTEMTIME SecondsLater(const SYSTEMTIME& time, int seconds)
{
    FILETIME fileTime;
    SystemTimeToFileTime(&time, &fileTime);
    ULARGE_INTEGER ticks{{fileTime.dwLowDateTime, fileTime.dwHighDateTime}};
    ticks.QuadPart += static_cast<ULONGLONG>(seconds) * 10000000ULL;
    fileTime = {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME later;
    FileTimeToSystemTime(&fileTime, &later);
    return later;
}

bool Exists(const std::wstring& name)
{
    // Any attributes at all count, so a folder takes a name just as a file does.
    return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

enum class Entry { File, Folder };

void CreateEntry(const std::wstring& name, Entry kind)
{
    if (kind == Entry::Folder) {
        CreateDirectoryW(name.c_str(), nullptr);
    } else {
        HANDLE file = CreateTextFile(name, L"taken");
        CloseHandle(file);
    }
}

// Points TMP and TEMP at a folder of the test's own while it lives.
class TempNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables are saved before they are pointed at the test folder, so TearDown can put
        // back the run's own values.
        SaveVariable(L"TMP", savedTmp_, hadTmp_);
        SaveVariable(L"TEMP", savedTemp_, hadTemp_);
        // Without the trailing "\", which the name must still get.
        std::wstring folder = folder_.path().substr(0, folder_.path().size() - 1);
        SetEnvironmentVariableW(L"TMP", folder.c_str());
        SetEnvironmentVariableW(L"TEMP", folder.c_str());
    }
    void TearDown() override
    {
        // A null value deletes the variable, which restores its absence when it was not set before
        // the test.
        SetEnvironmentVariableW(L"TMP", hadTmp_ ? savedTmp_.c_str() : nullptr);
        SetEnvironmentVariableW(L"TEMP", hadTemp_ ? savedTemp_.c_str() : nullptr);
    }

    // Takes the dated names of the next few seconds, so that a call made now
    // can't get one of them.
    void TakeDatedNames(Entry kind = Entry::File)
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        // Twelve names, from one second before the reading to ten after it, so neither a second
        // boundary nor a slow call can land on a free dated name.
        for (int second = -1; second <= 10; ++second)
            CreateEntry(folder_.file(DatedName(SecondsLater(now, second))), kind);
    }

    std::wstring MakeName()
    {
        // The '?' filler shows any character the call skipped; the result is cut at the first null
        // the call wrote.
        std::wstring buffer(32768, L'?');
        MakeTempFileName(buffer.data());
        return buffer.c_str();
    }

    TestFolder folder_;

private:
    static void SaveVariable(const wchar_t* name, std::wstring& value, bool& present)
    {
        wchar_t buffer[32768];
        DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
        // GetEnvironmentVariableW returns the length without the terminator, 0 when the variable
        // is absent, or the needed size when the buffer is too small. Only a length between those
        // counts as present, so an empty or oversized value is treated as absent.
        present = length > 0 && length < 32768;
        value.assign(buffer, present ? length : 0);
    }

    std::wstring savedTmp_;
    std::wstring savedTemp_;
    bool hadTmp_ = false;
    bool hadTemp_ = false;
};

TEST_F(TempNameTest, CounterStartsAtZero)
{
    // initialCounter is read during static initialisation, before any test can advance it.
    EXPECT_EQ(initialCounter, 0u);
}

TEST_F(TempNameTest, DatedNameInTheTemporaryFolder)
{
    uint32_t counter = tempNameCounter;
    SYSTEMTIME before;
    // Reading the time on both sides of the call allows for a second boundary falling between the
    // readings.
    GetLocalTime(&before);
    std::wstring name = MakeName();
    SYSTEMTIME after;
    GetLocalTime(&after);

    std::wstring first = folder_.file(DatedName(before));
    std::wstring second = folder_.file(DatedName(after));
    EXPECT_TRUE(name == first || name == second) << "got " << ::testing::PrintToString(name);
    EXPECT_FALSE(Exists(name)) << "the driver creates the file, not the name maker";
    EXPECT_EQ(tempNameCounter, counter);
}

TEST_F(TempNameTest, TakenDatedNameGivesTheCounterName)
{
    const struct {
        const char* name;
        Entry kind;
    } kTakenBy[] = {
        {"a file", Entry::File},
        {"a folder", Entry::Folder},
    };
    for (const auto& entry : kTakenBy) {
        SCOPED_TRACE(entry.name);
        // Both rounds use the same folder; where a file from the first round already holds a name,
        // creating the folder fails but the name stays taken.
        TakeDatedNames(entry.kind);
        uint32_t counter = tempNameCounter;
        // The name uses the counter as it stood before the call, and the call advances it by one.
        EXPECT_EQ(MakeName(), folder_.file(CounterName(counter)));
        EXPECT_EQ(tempNameCounter, counter + 1);
    }
}

TEST_F(TempNameTest, CounterGoesOnAcrossCallsAndSkipsTakenNames)
{
    TakeDatedNames();
    uint32_t counter = tempNameCounter;
    std::wstring first = MakeName();
    EXPECT_EQ(first, folder_.file(CounterName(counter)));
    CreateEntry(first, Entry::File);
    // With counter + 1 also taken, the second call skips it and returns counter + 2, leaving the
    // counter at counter + 3.
    CreateEntry(folder_.file(CounterName(counter + 1)), Entry::File);

    EXPECT_EQ(MakeName(), folder_.file(CounterName(counter + 2)));
    EXPECT_EQ(tempNameCounter, counter + 3);
}

TEST_F(TempNameTest, CounterNameIsLowerCaseHexOfAtLeastFiveDigits)
{
    const struct {
        uint32_t counter;
        const wchar_t* name;
        uint32_t next;
    } kCounters[] = {
        {0x1f, L"vantorle-0001f.tmp", 0x20},
        {0xfffff, L"vantorle-fffff.tmp", 0x100000},
        {0xabcdef12, L"vantorle-abcdef12.tmp", 0xabcdef13},
        {0xffffffff, L"vantorle-ffffffff.tmp", 0},
    };
    TakeDatedNames();
    for (const auto& entry : kCounters) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(entry.name)));
        // The counter is set directly; incrementing the uint32_t from 0xffffffff wraps it to 0.
        tempNameCounter = entry.counter;
        EXPECT_EQ(MakeName(), folder_.file(entry.name));
        EXPECT_EQ(tempNameCounter, entry.next);
    }
}

}  // namespace

TEST_F(TempNameTest, DeviceAsTemporaryFolderStillGivesOneWholeName)
{
    // For a device name in TMP the system may count more characters than it
    // wrote; the name must still be one string that ends in ".tmp".
    SetEnvironmentVariableW(L"TMP", L"CONOUT$");
    SetEnvironmentVariableW(L"TEMP", L"CONOUT$");
    std::wstring name = MakeName();
    ASSERT_GE(name.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 4), L".tmp") << ::testing::PrintToString(name);
    // A '?' before the first null would be filler left between written characters.
    EXPECT_EQ(name.find(L'?'), std::wstring::npos) << ::testing::PrintToString(name);
}

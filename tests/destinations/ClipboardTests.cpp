// CopyFileToClipboard: the file's text reaches the clipboard whole, and every
// failure gives its code, leaves the clipboard closed and frees the memory
// block the clipboard did not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "BlockLedger.h"
#include "ImportPatch.h"
#include "TestFolder.h"
#include "command/Destinations.h"
#include "command/Owners.h"

namespace {

// ---------------------------------------------------------------------------
// Stand-ins for the Windows calls the copy makes. They pass through to Windows
// unless the running case asks one of them to fail, and keep a ledger of the
// global blocks allocated, freed and taken by the clipboard.

enum class Fault {
    None,
    SizeFails,         // GetFileSizeEx fails
    SizeTooLong,       // the file is shorter than GetFileSizeEx says
    SizeHuge,          // 3 GiB
    SizeLargest,       // the largest size a file can have
    AllocationFails,   // GlobalAlloc fails
    ReadFails,         // ReadFile fails
    EmptyFails,        // EmptyClipboard fails
    SetDataFails,      // SetClipboardData refuses the block
};

struct Ledger : BlockLedger {
    DWORD largestRead = 0;
};

Fault fault = Fault::None;
Ledger ledger;

struct Originals {
    decltype(&GlobalAlloc) globalAlloc;
    decltype(&GlobalFree) globalFree;
    decltype(&GetFileSizeEx) getFileSizeEx;
    decltype(&ReadFile) readFile;
    decltype(&EmptyClipboard) emptyClipboard;
    decltype(&SetClipboardData) setClipboardData;
} originals;

HGLOBAL WINAPI CountingGlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (fault == Fault::AllocationFails) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HGLOBAL memory = originals.globalAlloc(flags, bytes);
    if (memory != nullptr)
        ledger.allocated.push_back(memory);
    return memory;
}

HGLOBAL WINAPI CountingGlobalFree(HGLOBAL memory)
{
    ledger.freed.push_back(memory);
    return originals.globalFree(memory);
}

BOOL WINAPI FaultyGetFileSizeEx(HANDLE file, PLARGE_INTEGER size)
{
    if (fault == Fault::SizeFails) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
    }
    BOOL ok = originals.getFileSizeEx(file, size);
    if (fault == Fault::SizeTooLong)
        size->QuadPart += 100;
    else if (fault == Fault::SizeHuge)
        size->QuadPart = 3LL << 30;
    else if (fault == Fault::SizeLargest)
        size->QuadPart = 0x7FFFFFFFFFFFFFFFLL;
    return ok;
}

BOOL WINAPI FaultyReadFile(HANDLE file, LPVOID data, DWORD bytes, LPDWORD got, LPOVERLAPPED overlapped)
{
    ledger.largestRead = std::max(ledger.largestRead, bytes);
    if (fault == Fault::ReadFails) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
    }
    return originals.readFile(file, data, bytes, got, overlapped);
}

BOOL WINAPI FaultyEmptyClipboard()
{
    if (fault == Fault::EmptyFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originals.emptyClipboard();
}

HANDLE WINAPI FaultySetClipboardData(UINT format, HANDLE data)
{
    if (fault == Fault::SetDataFails) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    HANDLE result = originals.setClipboardData(format, data);
    if (result != nullptr)
        ledger.taken.push_back(data);
    return result;
}

::testing::AssertionResult NothingLeaked()
{
    return EveryBlockFreedOrTaken(ledger);
}

// ---------------------------------------------------------------------------
// Clipboard access from the test's side.

void PutClipboardText(const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(memory, nullptr);
    wmemcpy(static_cast<wchar_t*>(GlobalLock(memory)), text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, memory), nullptr);
    CloseClipboard();
}

// Every UTF-16 unit of the clipboard's CF_UNICODETEXT block; empty when there
// is none.
std::wstring ClipboardUnits()
{
    std::wstring units;
    if (!OpenClipboard(nullptr))
        return L"<clipboard could not be opened>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            units.assign(text, GlobalSize(data) / sizeof(wchar_t));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return units;
}

// The clipboard's text up to its first zero.
std::wstring ClipboardText()
{
    std::wstring units = ClipboardUnits();
    return units.substr(0, units.find(L'\0'));
}

// Opens the clipboard for a window of the calling thread's own: Windows lets a
// second opener in when both name the same window, null included.
class ClipboardOpener {
public:
    ClipboardOpener()
        : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)),
          open_(window_ != nullptr && OpenClipboard(window_))
    {
    }
    ClipboardOpener(const ClipboardOpener&) = delete;
    ClipboardOpener& operator=(const ClipboardOpener&) = delete;
    ~ClipboardOpener()
    {
        if (open_)
            CloseClipboard();
        if (window_ != nullptr)
            DestroyWindow(window_);
    }
    bool open() const { return open_; }

private:
    HWND window_;
    bool open_;
};

// Whether another thread can open the clipboard now (nobody holds it open).
bool ClipboardIsFree()
{
    bool opened = false;
    std::thread other([&opened] { opened = ClipboardOpener().open(); });
    other.join();
    return opened;
}

// Holds the clipboard open on a thread of its own for as long as it lives.
class ClipboardHolder {
public:
    ClipboardHolder()
        : opened_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        thread_ = std::thread([this] {
            ClipboardOpener opener;
            held_ = opener.open();
            SetEvent(opened_);
            WaitForSingleObject(release_, 30000);
        });
        WaitForSingleObject(opened_, 30000);
    }
    ~ClipboardHolder()
    {
        SetEvent(release_);
        thread_.join();
        CloseHandle(opened_);
        CloseHandle(release_);
    }
    bool held() const { return held_; }

private:
    HANDLE opened_;
    HANDLE release_;
    bool held_ = false;
    std::thread thread_;
};

// Text of `count` characters that changes from unit to unit, so that a piece
// read twice or skipped shows.
std::wstring PatternText(size_t count)
{
    std::wstring text;
    for (size_t index = 0; index < count; ++index)
        text.push_back(static_cast<wchar_t>(index % 80 == 79 ? L'\n' : L'!' + index % 90));
    return text;
}

// ---------------------------------------------------------------------------

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(globalAlloc_.applied() && globalFree_.applied() && getFileSizeEx_.applied() &&
                    readFile_.applied() && emptyClipboard_.applied() && setClipboardData_.applied());
        originals = {globalAlloc_.original<decltype(&GlobalAlloc)>(),
                     globalFree_.original<decltype(&GlobalFree)>(),
                     getFileSizeEx_.original<decltype(&GetFileSizeEx)>(),
                     readFile_.original<decltype(&ReadFile)>(),
                     emptyClipboard_.original<decltype(&EmptyClipboard)>(),
                     setClipboardData_.original<decltype(&SetClipboardData)>()};
        fault = Fault::None;
    }
    void TearDown() override { fault = Fault::None; }

    // Copies `file` with the ledger cleared first; the last error comes back
    // in `error`.
    BOOL Copy(HANDLE file, DWORD& error)
    {
        ledger = Ledger{};
        SetLastError(0xDEADBEEF);
        BOOL copied = CopyFileToClipboard(file);
        error = GetLastError();
        return copied;
    }

    TestFolder folder_;

private:
    ImportPatch globalAlloc_{"kernel32.dll", "GlobalAlloc", reinterpret_cast<const void*>(&CountingGlobalAlloc)};
    ImportPatch globalFree_{"kernel32.dll", "GlobalFree", reinterpret_cast<const void*>(&CountingGlobalFree)};
    ImportPatch getFileSizeEx_{"kernel32.dll", "GetFileSizeEx", reinterpret_cast<const void*>(&FaultyGetFileSizeEx)};
    ImportPatch readFile_{"kernel32.dll", "ReadFile", reinterpret_cast<const void*>(&FaultyReadFile)};
    ImportPatch emptyClipboard_{"user32.dll", "EmptyClipboard", reinterpret_cast<const void*>(&FaultyEmptyClipboard)};
    ImportPatch setClipboardData_{"user32.dll", "SetClipboardData",
                                  reinterpret_cast<const void*>(&FaultySetClipboardData)};
};

struct RoundTripCase {
    const char* name;
    std::wstring content;
};

const RoundTripCase kRoundTrips[] = {
    {"a short line", L"Hello, clipboard"},
    {"lines with CR LF", L"first line\r\nsecond line\r\n"},
    {"non-ASCII and a surrogate pair", L"caf\u00e9 \u4e2d\u6587 \U0001F600 end"},
    {"one unit", L"x"},
    {"exactly one read of 8,192 bytes", PatternText(4096)},
    {"one unit more than a read", PatternText(4097)},
    {"several reads and a partial last one", PatternText(10000)},
    {"a zero inside the text", std::wstring(L"before\0after", 12)},
};

TEST_F(ClipboardTest, ClipboardHoldsTheFileTextFollowedByAZero)
{
    for (const RoundTripCase& entry : kRoundTrips) {
        SCOPED_TRACE(entry.name);
        PutClipboardText(L"previous clipboard text");
        // The pointer stands at the end after writing: the copy must start over.
        FileOwner file(CreateTextFile(folder_.file(L"clip.tmp"), entry.content));
        ASSERT_TRUE(file.valid());

        DWORD error = 0;
        EXPECT_TRUE(Copy(file.get(), error));
        EXPECT_EQ(error, 0u);

        std::wstring units = ClipboardUnits();
        ASSERT_GT(units.size(), entry.content.size());
        EXPECT_EQ(units.substr(0, entry.content.size()), entry.content);
        EXPECT_EQ(units[entry.content.size()], L'\0');

        EXPECT_EQ(ledger.allocated.size(), 1u);
        EXPECT_EQ(ledger.taken.size(), 1u);
        EXPECT_TRUE(NothingLeaked());
        EXPECT_LE(ledger.largestRead, 8192u);
        EXPECT_TRUE(ClipboardIsFree());
    }
}

struct FailureCase {
    const char* name;
    Fault fault;
    const wchar_t* content;
    DWORD access;
    DWORD expectedError;
    bool clipboardKept;   // false where the clipboard was already emptied
};

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

const FailureCase kFailures[] = {
    {"empty file", Fault::None, L"", kReadWrite, ERROR_NO_DATA, true},
    {"size can't be read", Fault::SizeFails, L"text", kReadWrite, ERROR_LOCK_VIOLATION, true},
    {"file far larger than any console text", Fault::SizeHuge, L"text", kReadWrite, ERROR_NOT_ENOUGH_MEMORY, true},
    {"largest possible file size", Fault::SizeLargest, L"text", kReadWrite, ERROR_NOT_ENOUGH_MEMORY, true},
    {"memory can't be allocated", Fault::AllocationFails, L"text", kReadWrite, ERROR_NOT_ENOUGH_MEMORY, true},
    {"read fails", Fault::ReadFails, L"text", kReadWrite, ERROR_LOCK_VIOLATION, true},
    {"handle without read access", Fault::None, L"text", GENERIC_WRITE, ERROR_ACCESS_DENIED, true},
    {"file shorter than its size", Fault::SizeTooLong, L"text", kReadWrite, ERROR_HANDLE_EOF, true},
    {"clipboard can't be emptied", Fault::EmptyFails, L"text", kReadWrite, ERROR_ACCESS_DENIED, true},
    {"clipboard refuses the block", Fault::SetDataFails, L"text", kReadWrite, ERROR_OUTOFMEMORY, false},
};

TEST_F(ClipboardTest, FailureGivesItsCodeAndLeavesNothingBehind)
{
    for (const FailureCase& entry : kFailures) {
        SCOPED_TRACE(entry.name);
        PutClipboardText(L"kept text");
        FileOwner file(CreateTextFile(folder_.file(L"clip.tmp"), entry.content, entry.access));
        ASSERT_TRUE(file.valid());

        fault = entry.fault;
        DWORD error = 0;
        EXPECT_FALSE(Copy(file.get(), error));
        fault = Fault::None;

        EXPECT_EQ(error, entry.expectedError);
        EXPECT_TRUE(NothingLeaked());
        EXPECT_TRUE(ledger.taken.empty());
        EXPECT_TRUE(ClipboardIsFree());
        if (entry.clipboardKept) {
            EXPECT_EQ(ClipboardText(), L"kept text");
        }
    }
}

TEST_F(ClipboardTest, MissingHandleIsAnInvalidHandle)
{
    const HANDLE kMissing[] = {nullptr, INVALID_HANDLE_VALUE};
    for (HANDLE handle : kMissing) {
        DWORD error = 0;
        EXPECT_FALSE(Copy(handle, error));
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_TRUE(ledger.allocated.empty());
    }
}

TEST_F(ClipboardTest, ClipboardHeldOpenElsewhereFailsCleanly)
{
    PutClipboardText(L"owned by someone else");
    FileOwner file(CreateTextFile(folder_.file(L"clip.tmp"), L"new text"));
    ASSERT_TRUE(file.valid());
    DWORD error = 0;
    {
        ClipboardHolder holder;
        ASSERT_TRUE(holder.held());
        ASSERT_FALSE(ClipboardIsFree());
        EXPECT_FALSE(Copy(file.get(), error));
    }
    EXPECT_NE(error, 0u);
    EXPECT_EQ(ledger.allocated.size(), 1u);
    EXPECT_TRUE(NothingLeaked());
    EXPECT_TRUE(ledger.taken.empty());
    EXPECT_EQ(ClipboardText(), L"owned by someone else");
}

}  // namespace

TEST_F(ClipboardTest, OddSizedFileStillEndsWithAWholeZeroCharacter)
{
    // Three bytes: one whole unit, then half of one. The block must hold the
    // half unit and a whole terminating zero after it.
    const std::wstring path = folder_.file(L"odd.tmp");
    FileOwner file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    const unsigned char bytes[] = {'h', 0, 'i'};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes, sizeof bytes, &written, nullptr));

    DWORD error = 0;
    EXPECT_TRUE(Copy(file.get(), error));
    std::wstring units = ClipboardUnits();
    ASSERT_GE(units.size(), 3u);
    EXPECT_EQ(units[0], L'h');
    EXPECT_EQ(units[1], L'i');
    EXPECT_EQ(units[2], L'\0');
    EXPECT_TRUE(NothingLeaked());
}

#include "PluginHost.h"

#include <psapi.h>

#include <algorithm>
#include <cwctype>

#include "HostTestApi.h"

namespace {

std::wstring EnvironmentValue(const wchar_t* name)
{
    std::vector<wchar_t> value(32768);
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    return length > 0 && length < value.size() ? std::wstring(value.data(), length) : std::wstring();
}

std::wstring UniqueFolder()
{
    static unsigned counter = 0;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    wchar_t name[MAX_PATH + 64];
    wsprintfW(name, L"%svantorle-faults-%lu-%u", base, GetCurrentProcessId(), counter++);
    return name;
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with)
{
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

// ---------------------------------------------------------------------------
// The process

unsigned HandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    // Handle values are multiples of four, handed out lowest free first, so
    // the live ones lie together near the start of the table.
    unsigned live = 0;
    unsigned misses = 0;
    for (uintptr_t value = 4; misses < 1024; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++live;
            misses = 0;
        } else {
            ++misses;
        }
    }
    return live;
}

uint64_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters) &&
        counters.PrivateUsage != 0)
        return counters.PrivateUsage;
    uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return total;
}

uint64_t HeapBytesInUse()
{
    HANDLE heaps[256];
    const DWORD count = std::min<DWORD>(GetProcessHeaps(256, heaps), 256);
    uint64_t bytes = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                bytes += entry.cbData;
        }
        HeapUnlock(heaps[i]);
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// The console

bool HasConsole()
{
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(console);
    return true;
}

bool PrepareConsole(SHORT columns, SHORT rows, std::wstring* error)
{
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        *error = L"no console (run the program inside tools/run-in-console)";
        return false;
    }
    // The window must fit the buffer at every step: shrink it first.
    SMALL_RECT corner{0, 0, 0, 0};
    bool ready = SetConsoleWindowInfo(console, TRUE, &corner) &&
                 SetConsoleScreenBufferSize(console, COORD{columns, rows});
    std::vector<CHAR_INFO> cells(static_cast<size_t>(columns) * rows);
    for (size_t i = 0; i < cells.size(); ++i) {
        const size_t column = i % columns;
        cells[i].Char.UnicodeChar = column < 6 ? L"Fault "[column] : (column % 7 == 0 ? L' ' : L'a' + column % 26);
        cells[i].Attributes = static_cast<WORD>(column < 6 ? 0x1E : 0x07);
    }
    SMALL_RECT area{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    ready = ready && WriteConsoleOutputW(console, cells.data(), COORD{columns, rows}, COORD{0, 0}, &area) &&
            SetConsoleTextAttribute(console, 0x07) && SetConsoleCursorPosition(console, COORD{0, 0});
    if (!ready)
        *error = L"cannot size or fill the console (error " + std::to_wstring(GetLastError()) + L")";
    CloseHandle(console);
    return ready;
}

// ---------------------------------------------------------------------------
// Texts

std::wstring SystemText(DWORD code)
{
    wchar_t text[1024];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, code, 0, text, 1024, nullptr);
    std::wstring result = length > 0 ? std::wstring(text, length) : L"Error " + std::to_wstring(static_cast<int>(code));
    while (!result.empty() && std::iswspace(result.back()))
        result.pop_back();
    return result;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

std::vector<std::wstring> FolderEntries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

void RemoveTree(const std::wstring& folder)
{
    for (const std::wstring& name : FolderEntries(folder)) {
        const std::wstring path = folder + L"\\" + name;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            RemoveTree(path);
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
    RemoveDirectoryW(folder.c_str());
}

// ---------------------------------------------------------------------------
// The fixture

void PluginHostTest::SetUp()
{
    folder_ = UniqueFolder();
    temporary_ = folder_ + L"\\tmp";
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << Narrow(folder_);
    ASSERT_TRUE(CreateDirectoryW(temporary_.c_str(), nullptr)) << Narrow(temporary_);
    savedTmp_ = EnvironmentValue(L"TMP");
    savedTemp_ = EnvironmentValue(L"TEMP");
    SetTemporaryFolder(temporary_);

    HostReset();
    HostCaptureOutput(TRUE);
    std::wstring error;
    ASSERT_TRUE(plugin_.Load((ProgramFolder() + L"vantorle.dll").c_str(), &error)) << Narrow(error);
    HostClearOutput();
}

void PluginHostTest::TearDown()
{
    plugin_.Unload();
    HostCaptureOutput(FALSE);
    HostReset();
    SetEnvironmentVariableW(L"TMP", savedTmp_.empty() ? nullptr : savedTmp_.c_str());
    SetEnvironmentVariableW(L"TEMP", savedTemp_.empty() ? nullptr : savedTemp_.c_str());
    RemoveTree(folder_);
}

std::wstring PluginHostTest::Path(const std::wstring& pattern) const
{
    std::wstring text = pattern;
    ReplaceAll(text, L"{dir}", folder_);
    ReplaceAll(text, L"{tmp}", temporary_);
    return text;
}

int PluginHostTest::Run(const std::wstring& arguments)
{
    HostClearOutput();
    const std::wstring text = Path(arguments);
    return plugin_.Run(L"vantorle", text.c_str());
}

std::wstring PluginHostTest::Variable(const wchar_t* name)
{
    std::wstring value;
    EXPECT_TRUE(plugin_.ReadVariable(name, &value)) << Narrow(name);
    return value;
}

std::wstring PluginHostTest::Output() const
{
    return HostStandardOutput();
}

std::wstring PluginHostTest::Error() const
{
    return HostStandardError();
}

void PluginHostTest::SetTemporaryFolder(const std::wstring& folder)
{
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

/*
 * Makes a fresh folder under the system temporary path for each TestFolder, named from the process
 * id, the tick count and a process-wide count, and removes it with its contents on destruction.
 * CreateTextFile writes the content through a read-write handle, then reopens the file with the
 * requested access.
 */
#include "TestFolder.h"

#include <atomic>

#include "TestSupport.h"

namespace {

// Atomic, so folders made on different threads in the same tick still get distinct numbers.
std::atomic<unsigned> folderCount;

}  // namespace

TestFolder::TestFolder()
{
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    path_.assign(base, length);
    path_ += L"vantorle-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(folderCount++) + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
}

TestFolder::~TestFolder()
{
    RemoveTree(path_.substr(0, path_.size() - 1));   // without the trailing "\"
}

HANDLE CreateTextFile(const std::wstring& name, const std::wstring& content, DWORD access)
{
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)), &written, nullptr);
    if (access == (GENERIC_READ | GENERIC_WRITE))
        return file;
    CloseHandle(file);
    file = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        SetFilePointer(file, 0, nullptr, FILE_END);
    return file;
}

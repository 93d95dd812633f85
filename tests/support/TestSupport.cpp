/*
 * Small Windows helpers shared by the tests: converting text for messages, reading the
 * environment, finding folders, and making, listing and removing folder trees. UniqueFolder names
 * a folder under the temporary path using a process-wide counter. FolderEntries lists a folder
 * sorted, and RemoveTree uses that listing to delete depth first.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cwctype>

std::string Narrow(const std::wstring& text)
{
    // Empty input returns early, so the conversion calls are never given a length of zero.
    if (text.empty())
        return {};
    // The first call only measures the UTF-8 length; the second writes into a string of exactly
    // that size, so no terminator is added.
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

std::wstring SystemText(DWORD code)
{
    wchar_t text[1024];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, code, 0, text, 1024, nullptr);
    // When the system has no text, the code is shown as a signed number, so a code such as
    // 0x80004005 prints as negative.
    std::wstring result = length > 0 ? std::wstring(text, length) : L"Error " + std::to_wstring(static_cast<int>(code));
    while (!result.empty() && std::iswspace(result.back()))
        result.pop_back();
    return result;
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with)
{
    // The search resumes after the inserted text, so a replacement that contains `what` is not
    // scanned again: "a" to "aa" in "a" gives "aa" and stops.
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::wstring EnvironmentValue(const wchar_t* name)
{
    // 32,768 characters hold the largest value an environment variable can have, plus its
    // terminator; a result of that size or more means the value did not fit and yields empty.
    std::vector<wchar_t> value(32768);
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    return length > 0 && length < value.size() ? std::wstring(value.data(), length) : std::wstring();
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps the trailing separator; with none, npos + 1 wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring UniqueFolder(const wchar_t* prefix)
{
    static unsigned counter = 0;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    wchar_t name[MAX_PATH + 64];
    // GetTempPathW's result ends in a backslash, so the prefix follows it directly; the process id
    // and counter keep parallel test programs and repeated calls apart.
    wsprintfW(name, L"%s%s%lu-%u", base, prefix, GetCurrentProcessId(), counter++);
    return name;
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
    // Sorted so tests can compare listings without depending on the order the file system returns.
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveTree(const std::wstring& folder)
{
    for (const std::wstring& name : FolderEntries(folder)) {
        const std::wstring path = folder + L"\\" + name;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            RemoveTree(path);
        } else {
            // Read-only files refuse DeleteFileW, so their attributes are cleared first; failures
            // of either call are ignored.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
    RemoveDirectoryW(folder.c_str());
}

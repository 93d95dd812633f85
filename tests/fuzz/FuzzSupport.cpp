#include "FuzzSupport.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr uint64_t kDefaultSeed = 7;

std::wstring EnvironmentValue(const wchar_t* name)
{
    std::vector<wchar_t> value(32768);
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    return length > 0 && length < value.size() ? std::wstring(value.data(), length) : std::wstring();
}

uint64_t ChooseSeed()
{
    const std::wstring text = EnvironmentValue(L"VANTORLE_FUZZ_SEED");
    if (text.empty())
        return kDefaultSeed;
    if (text == L"time") {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 40);
    }
    return std::wcstoull(text.c_str(), nullptr, 10);
}

// FNV-1a: a stable number for a test's name, to give each test its own stream.
uint64_t NameHash(const char* name)
{
    uint64_t hash = 1469598103934665603ull;
    for (; *name != '\0'; ++name)
        hash = (hash ^ static_cast<unsigned char>(*name)) * 1099511628211ull;
    return hash;
}

std::wstring UniqueFolder()
{
    static unsigned counter = 0;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    wchar_t name[MAX_PATH + 64];
    wsprintfW(name, L"%svantorle-fuzz-%lu-%u", base, GetCurrentProcessId(), counter++);
    return name;
}

}  // namespace

uint64_t FuzzSeed()
{
    static const uint64_t seed = ChooseSeed();
    return seed;
}

Random::Random(const char* stream) : engine_(FuzzSeed() ^ NameHash(stream)) {}

std::string SeedTrace()
{
    return "seed " + std::to_string(FuzzSeed()) + " (replay with VANTORLE_FUZZ_SEED=" +
           std::to_string(FuzzSeed()) + ")";
}

void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

void FuzzFolderTest::SetUp()
{
    folder_ = UniqueFolder();
    temporary_ = folder_ + L"\\tmp";
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << Narrow(folder_);
    ASSERT_TRUE(CreateDirectoryW(temporary_.c_str(), nullptr)) << Narrow(temporary_);
    savedTmp_ = EnvironmentValue(L"TMP");
    savedTemp_ = EnvironmentValue(L"TEMP");
    SetEnvironmentVariableW(L"TMP", temporary_.c_str());
    SetEnvironmentVariableW(L"TEMP", temporary_.c_str());
}

void FuzzFolderTest::TearDown()
{
    SetEnvironmentVariableW(L"TMP", savedTmp_.empty() ? nullptr : savedTmp_.c_str());
    SetEnvironmentVariableW(L"TEMP", savedTemp_.empty() ? nullptr : savedTemp_.c_str());
    RemoveTree(folder_);
}

std::vector<std::wstring> FuzzFolderTest::Entries(const std::wstring& folder)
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
    return names;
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

std::string Visible(const std::wstring& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 0xF];
        }
    }
    return out;
}

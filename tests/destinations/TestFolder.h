// A unique, empty folder for one test, removed with everything in it at the end.
#pragma once

#include <windows.h>

#include <string>

class TestFolder {
public:
    TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    ~TestFolder();

    const std::wstring& path() const { return path_; }   // ends in "\"
    std::wstring file(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

// Creates (or replaces) a file holding `content` as UTF-16 without a byte
// order mark, opened with `access`; the file pointer is left at its end.
HANDLE CreateTextFile(const std::wstring& name, const std::wstring& content,
                      DWORD access = GENERIC_READ | GENERIC_WRITE);

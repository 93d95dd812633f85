// The test program as the host: it loads the real vantorle.dll through the
// stand-in host's loader, sizes and fills its own console, runs VANTORLE and
// reads what was printed, the two variables and the process's handles and
// memory. Each test gets its own folder, which is also TMP and TEMP's parent.
// Shared by the fault tests and the endurance test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PluginLoader.h"

// ---------------------------------------------------------------------------
// The process

// Open handles of this process. GetProcessHandleCount where the system keeps
// the count; Wine answers 0, and there every value of the handle table is
// asked whether it is a live handle.
unsigned HandleCount();

// Private memory of this process: PrivateUsage from GetProcessMemoryInfo, or,
// where the system reports 0 (Wine), the committed private pages.
uint64_t PrivateBytes();

// Bytes in use in all heaps of the process: the finest measure of memory
// that a run could leave behind.
uint64_t HeapBytesInUse();

// ---------------------------------------------------------------------------
// The console

// True when the program has a console to capture.
bool HasConsole();

// Sizes the console's buffer to columns x rows (the window shrunk to fit) and
// writes a line of text into each of its first rows. False with a reason.
bool PrepareConsole(SHORT columns, SHORT rows, std::wstring* error);

// ---------------------------------------------------------------------------
// Texts

// A Windows error's system text as the plugin prints it: one line, no
// trailing blanks.
std::wstring SystemText(DWORD code);
std::string Narrow(const std::wstring& text);
// Names in a folder, "." and ".." left out.
std::vector<std::wstring> FolderEntries(const std::wstring& folder);
std::wstring ProgramFolder();
void RemoveTree(const std::wstring& folder);

// ---------------------------------------------------------------------------
// The fixture

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // "{dir}" is the test's folder, "{tmp}" its temporary folder.
    std::wstring Path(const std::wstring& pattern) const;
    // Runs "VANTORLE arguments" (after Path's substitutions) with the output
    // cleared first.
    int Run(const std::wstring& arguments);
    std::wstring Variable(const wchar_t* name);
    std::wstring Output() const;
    std::wstring Error() const;

    // Points TMP and TEMP at `folder` for the rest of the test.
    void SetTemporaryFolder(const std::wstring& folder);

    std::wstring folder_;
    std::wstring temporary_;
    PluginLoader plugin_;

private:
    std::wstring savedTmp_;
    std::wstring savedTemp_;
};

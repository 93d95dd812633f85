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

#include "PluginFixture.h"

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
// The fixture

class PluginHostTest : public PluginFixture {
protected:
    // Each run starts with the output cleared, so a test reads only its own.
    PluginHostTest() : PluginFixture(L"vantorle-faults-", EarlierOutput::Cleared) {}
};

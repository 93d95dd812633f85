/*
 * Measures this process and prepares its console for the plugin tests. Each of the three measuring
 * functions tries the system's own counter first and falls back to walking handle values, virtual
 * memory regions or heap entries where that counter reads 0. The console functions open CONOUT$
 * afresh on each call and close it before returning. PrepareConsole leaves the buffer at the asked
 * size, filled with a known pattern, with the cursor at the top left.
 */
#include "PluginHost.h"

#include <psapi.h>

#include <algorithm>

// ---------------------------------------------------------------------------
// The process

unsigned HandleCount()
{
    DWORD count = 0;
    // A count of 0 is taken to mean the system does not keep the count, which sends the call to
    // the scan below.
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    // Handle values are multiples of four, handed out lowest free first, so
    // the live ones lie together near the start of the table.
    unsigned live = 0;
    unsigned misses = 0;
    // The scan stops only after 1,024 values in a row that are not live handles, so a shorter gap
    // between live handles does not end it early.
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
    // Walks the regions from address zero upward, adding the committed private ones; the check on
    // next stops the walk when the address wraps or fails to advance.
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
    // GetProcessHeaps returns the total number of heaps, which can be more than the 256 slots
    // given; min limits the loop to the slots it filled.
    const DWORD count = std::min<DWORD>(GetProcessHeaps(256, heaps), 256);
    uint64_t bytes = 0;
    for (DWORD i = 0; i < count; ++i) {
        // The lock keeps other threads from changing the heap during the walk; a heap that cannot
        // be locked is left out of the total.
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
    // Shrinking the window to a single cell first lets the buffer then be made smaller than the
    // window's old size.
    bool ready = SetConsoleWindowInfo(console, TRUE, &corner) &&
                 SetConsoleScreenBufferSize(console, COORD{columns, rows});
    std::vector<CHAR_INFO> cells(static_cast<size_t>(columns) * rows);
    for (size_t i = 0; i < cells.size(); ++i) {
        const size_t column = i % columns;
        // Each row starts with "Fault " in its first six cells, then every seventh column is a
        // space and the rest are letters; column 8, for example, gets 'a' + 8, which is 'i'.
        cells[i].Char.UnicodeChar = column < 6 ? L"Fault "[column] : (column % 7 == 0 ? L' ' : L'a' + column % 26);
        cells[i].Attributes = static_cast<WORD>(column < 6 ? 0x1E : 0x07);
    }
    SMALL_RECT area{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    // Writing and positioning run only when sizing succeeded, so the last error reported comes
    // from the first call that failed.
    ready = ready && WriteConsoleOutputW(console, cells.data(), COORD{columns, rows}, COORD{0, 0}, &area) &&
            SetConsoleTextAttribute(console, 0x07) && SetConsoleCursorPosition(console, COORD{0, 0});
    if (!ready)
        *error = L"cannot size or fill the console (error " + std::to_wstring(GetLastError()) + L")";
    CloseHandle(console);
    return ready;
}

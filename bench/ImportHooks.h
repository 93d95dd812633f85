// Looks over the benchmark program's own calls into Windows: the program's
// import table entries of the C library's allocator, the Windows heap
// functions, WriteFile and WideCharToMultiByte are pointed at stand-ins that
// call the original and count (and, for the last two, time). The product's
// code is linked into the program, so its calls are seen; calls made inside
// Windows' own DLLs are not.
#pragma once

#include <cstdint>

struct ImportFigures {
    uint64_t allocations;   // successful allocation calls, reallocations included
    uint64_t frees;
    int64_t liveBytes;      // now, counted from the last reset
    int64_t peakBytes;      // highest liveBytes since the last reset
    uint64_t writeCalls;    // WriteFile
    uint64_t writeTicks;    // QueryPerformanceCounter ticks spent in WriteFile
    uint64_t convertCalls;  // WideCharToMultiByte
    uint64_t convertTicks;
};

// Patches the import table once; false when no entry was found.
bool InstallImportHooks();
ImportFigures ReadImportFigures();
// Starts a new measurement: every counter goes to zero.
void ResetImportFigures();

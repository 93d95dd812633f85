// The import hooks: the program's import address table is walked once and
// each entry of interest is replaced by a stand-in that calls the original and
// counts. The program is single-threaded while it measures, so plain counters
// do.
#include "bench/ImportHooks.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

// Holds the counters that all the hooks share; ResetImportFigures zeroes it and ReadImportFigures
// returns a copy.
ImportFigures ledger;

using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using HeapFreeFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using FreeFn = void(__cdecl*)(void*);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using WideCharToMultiByteFn = int(WINAPI*)(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL);

// Patch sets each of these to the address its slot held; a hook runs only through its own patched
// slot, so its original is set before the hook can be called.
HeapAllocFn originalHeapAlloc;
HeapReAllocFn originalHeapReAlloc;
HeapFreeFn originalHeapFree;
MallocFn originalMalloc;
CallocFn originalCalloc;
ReallocFn originalRealloc;
FreeFn originalFree;
WriteFileFn originalWriteFile;
WideCharToMultiByteFn originalWideCharToMultiByte;

// Raw performance counter ticks; turning them into time needs the counter frequency.
uint64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

// liveBytes is signed because freeing a block allocated before the last reset subtracts bytes that
// were never added, which can take it below zero.
void Grow(int64_t bytes)
{
    ++ledger.allocations;
    ledger.liveBytes += bytes;
    if (ledger.liveBytes > ledger.peakBytes)
        ledger.peakBytes = ledger.liveBytes;
}

void Shrink(int64_t bytes)
{
    ++ledger.frees;
    ledger.liveBytes -= bytes;
}

// Measures a block before it is freed or moved, since it cannot be measured afterwards; a null
// block counts as 0.
int64_t HeapBlockSize(HANDLE heap, LPVOID block)
{
    return block != nullptr ? static_cast<int64_t>(HeapSize(heap, 0, block)) : 0;
}

int64_t CBlockSize(void* block)
{
    return block != nullptr ? static_cast<int64_t>(_msize(block)) : 0;
}

// Counts the requested size, and only when the allocation succeeds.
LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    LPVOID block = originalHeapAlloc(heap, flags, size);
    if (block != nullptr)
        Grow(static_cast<int64_t>(size));
    return block;
}

LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID old, SIZE_T size)
{
    // The old size is taken before the call because the block may be moved or released by it.
    const int64_t before = HeapBlockSize(heap, old);
    LPVOID block = originalHeapReAlloc(heap, flags, old, size);
    // If the call fails, the old block stays and nothing is counted.
    if (block != nullptr) {
        Shrink(before);
        Grow(static_cast<int64_t>(size));
    }
    return block;
}

BOOL WINAPI CountedHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    const int64_t size = HeapBlockSize(heap, block);
    BOOL freed = originalHeapFree(heap, flags, block);
    // A failed free or a null block leaves the counters unchanged.
    if (freed && block != nullptr)
        Shrink(size);
    return freed;
}

void* __cdecl CountedMalloc(size_t size)
{
    void* block = originalMalloc(size);
    if (block != nullptr)
        Grow(static_cast<int64_t>(size));
    return block;
}

void* __cdecl CountedCalloc(size_t count, size_t size)
{
    void* block = originalCalloc(count, size);
    // The live total grows by count times size.
    if (block != nullptr)
        Grow(static_cast<int64_t>(count * size));
    return block;
}

void* __cdecl CountedRealloc(void* old, size_t size)
{
    const int64_t before = CBlockSize(old);
    void* block = originalRealloc(old, size);
    // Zero-size realloc can return null after releasing the old block: realloc(p, 0) gives
    // Shrink(before) and no Grow, while realloc(nullptr, n) gives only Grow(n).
    if (block != nullptr || size == 0) {
        if (old != nullptr)
            Shrink(before);
        if (block != nullptr)
            Grow(static_cast<int64_t>(size));
    }
    return block;
}

void __cdecl CountedFree(void* block)
{
    // The size is read before the block is released; free(nullptr) is passed on without being
    // counted.
    if (block != nullptr)
        Shrink(CBlockSize(block));
    originalFree(block);
}

BOOL WINAPI TimedWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    // The time is added and the call counted whether or not the write succeeds.
    const uint64_t start = Ticks();
    BOOL result = originalWriteFile(file, data, size, written, overlapped);
    ledger.writeTicks += Ticks() - start;
    ++ledger.writeCalls;
    return result;
}

int WINAPI TimedWideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR output,
                                    int outputSize, LPCCH defaultChar, LPBOOL usedDefault)
{
    const uint64_t start = Ticks();
    int result = originalWideCharToMultiByte(codePage, flags, text, length, output, outputSize, defaultChar,
                                             usedDefault);
    ledger.convertTicks += Ticks() - start;
    ++ledger.convertCalls;
    return result;
}

// Replaces one import table slot, keeping the address it held.
template <typename Fn>
bool Patch(ULONG_PTR* slot, Fn replacement, Fn* original)
{
    DWORD protection = 0;
    // The slot is made writable for one pointer only, and the old protection is kept so it can be
    // restored.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection))
        return false;
    *original = reinterpret_cast<Fn>(*slot);
    *slot = reinterpret_cast<ULONG_PTR>(replacement);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
}

// Returns true only when the import name is one of the nine that are hooked; any other name leaves
// its slot as it was.
bool PatchByName(const char* name, ULONG_PTR* slot)
{
    if (std::strcmp(name, "HeapAlloc") == 0) return Patch(slot, &CountedHeapAlloc, &originalHeapAlloc);
    if (std::strcmp(name, "HeapReAlloc") == 0) return Patch(slot, &CountedHeapReAlloc, &originalHeapReAlloc);
    if (std::strcmp(name, "HeapFree") == 0) return Patch(slot, &CountedHeapFree, &originalHeapFree);
    if (std::strcmp(name, "malloc") == 0) return Patch(slot, &CountedMalloc, &originalMalloc);
    if (std::strcmp(name, "calloc") == 0) return Patch(slot, &CountedCalloc, &originalCalloc);
    if (std::strcmp(name, "realloc") == 0) return Patch(slot, &CountedRealloc, &originalRealloc);
    if (std::strcmp(name, "free") == 0) return Patch(slot, &CountedFree, &originalFree);
    if (std::strcmp(name, "WriteFile") == 0) return Patch(slot, &TimedWriteFile, &originalWriteFile);
    if (std::strcmp(name, "WideCharToMultiByte") == 0)
        return Patch(slot, &TimedWideCharToMultiByte, &originalWideCharToMultiByte);
    return false;
}

}  // namespace

bool InstallImportHooks()
{
    // Starts from the program's own image base and follows its headers to the import directory.
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A program with no import directory has nothing to patch.
    if (directory.VirtualAddress == 0)
        return false;
    int patched = 0;
    for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        // The name thunks and the address slots are parallel arrays, so they advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // Entries imported by ordinal carry no name to compare and are skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            // Each successful patch adds 1 to the count.
            patched += PatchByName(reinterpret_cast<const char*>(byName->Name), &slots->u1.Function);
        }
    }
    // The counters are zeroed after patching, so a measurement starts from zero.
    ResetImportFigures();
    return patched > 0;
}

ImportFigures ReadImportFigures()
{
    return ledger;
}

void ResetImportFigures()
{
    ledger = ImportFigures{};
}

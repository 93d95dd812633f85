// Swaps one entry of this program's import table (or of a loaded DLL's, such
// as vantorle.dll's) for a stand-in, for as long as the patch lives. The
// product's code calls Windows through that table, so a test can make a single
// call fail, or count what is allocated and freed, without the product knowing.
#pragma once

#include <windows.h>

class ImportPatch {
public:
    // dll is compared case-insensitively ("kernel32.dll"); function by name.
    ImportPatch(const char* dll, const char* function, const void* replacement);
    // The same in the import table of `module`.
    ImportPatch(HMODULE module, const char* dll, const char* function, const void* replacement);
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    ~ImportPatch();

    bool applied() const { return slot_ != nullptr; }
    // The function the table held before, to be called by the stand-in.
    template <typename Function>
    Function original() const { return reinterpret_cast<Function>(original_); }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

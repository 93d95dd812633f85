#include "ImportPatch.h"

#include <cstring>

namespace {

void WriteSlot(void** slot, const void* value)
{
    DWORD oldProtection = 0;
    // The table's page may not be writable, so the slot is made read-write for the store and its
    // previous protection is put back right after.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &oldProtection);
    *slot = const_cast<void*>(value);
    VirtualProtect(slot, sizeof *slot, oldProtection, &oldProtection);
}

// The import-address-table slot of dll!function in `module`, or null.
void** FindSlot(HMODULE module, const char* dll, const char* function)
{
    if (module == nullptr)
        return nullptr;
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    // e_lfanew is the offset of the NT headers from the image base; every later address here is
    // likewise a relative address added to base.
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return nullptr;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0)
            continue;
        // OriginalFirstThunk lists the import names and FirstThunk the resolved addresses, entry
        // for entry, so the two are stepped together and the match is returned from the second.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // Imports by ordinal carry no name to compare, so they are passed over.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

}  // namespace

ImportPatch::ImportPatch(const char* dll, const char* function, const void* replacement)
    : ImportPatch(GetModuleHandleW(nullptr), dll, function, replacement)
{
}

ImportPatch::ImportPatch(HMODULE module, const char* dll, const char* function, const void* replacement)
    : slot_(FindSlot(module, dll, function))
{
    if (slot_ == nullptr)
        return;
    // Read before the write, so the destructor and original() get the pointer the loader put
    // there.
    original_ = *slot_;
    WriteSlot(slot_, replacement);
}

ImportPatch::~ImportPatch()
{
    if (slot_ != nullptr)
        WriteSlot(slot_, original_);
}

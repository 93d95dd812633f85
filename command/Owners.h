// Owners for the Win32 resources of a run. Each releases what it holds when it
// goes out of scope, so every path out of a function gives back what it took.
#pragma once

#include <windows.h>

#include <utility>

#include "output/OutputStream.h"

// A move-only owner defined by the handle type, what counts as empty, and how
// to release it.
template <typename Handle, Handle (*EmptyValue)(), void (*Release)(Handle)>
class Owner {
public:
    Owner() = default;
    explicit Owner(Handle handle) : handle_(handle) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    Owner(Owner&& other) noexcept : handle_(other.take()) {}
    Owner& operator=(Owner&& other) noexcept
    {
        reset(other.take());
        return *this;
    }
    ~Owner() { reset(); }

    Handle get() const { return handle_; }
    bool valid() const { return handle_ != EmptyValue(); }
    explicit operator bool() const { return valid(); }

    // Gives the handle up without releasing it (another party now owns it).
    Handle take() { return std::exchange(handle_, EmptyValue()); }

    void reset(Handle handle = EmptyValue())
    {
        Handle old = std::exchange(handle_, handle);
        if (old != EmptyValue())
            Release(old);
    }

private:
    Handle handle_ = EmptyValue();
};

namespace owners {
inline HANDLE InvalidHandle() { return INVALID_HANDLE_VALUE; }
inline HANDLE NullHandle() { return nullptr; }
inline HGLOBAL NullGlobal() { return nullptr; }
inline OutputStream* NullStream() { return nullptr; }
inline void CloseFile(HANDLE handle) { CloseHandle(handle); }
inline void FreeGlobal(HGLOBAL memory) { GlobalFree(memory); }
inline void CloseStream(OutputStream* stream) { CloseOutputStream(stream); }
}  // namespace owners

// A file or console handle from CreateFileW (empty is INVALID_HANDLE_VALUE).
using FileOwner = Owner<HANDLE, owners::InvalidHandle, owners::CloseFile>;
// A global memory block, until the clipboard takes it.
using GlobalOwner = Owner<HGLOBAL, owners::NullGlobal, owners::FreeGlobal>;
// An output stream from OpenOutputStream.
using StreamOwner = Owner<OutputStream*, owners::NullStream, owners::CloseStream>;

// Holds a global block locked while in scope.
class GlobalLockGuard {
public:
    explicit GlobalLockGuard(HGLOBAL memory) : memory_(memory), data_(GlobalLock(memory)) {}
    GlobalLockGuard(const GlobalLockGuard&) = delete;
    GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
    ~GlobalLockGuard()
    {
        if (data_ != nullptr)
            GlobalUnlock(memory_);
    }
    void* data() const { return data_; }

private:
    HGLOBAL memory_;
    void* data_;
};

// Keeps the clipboard open while in scope.
class ClipboardGuard {
public:
    explicit ClipboardGuard(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
    ClipboardGuard(const ClipboardGuard&) = delete;
    ClipboardGuard& operator=(const ClipboardGuard&) = delete;
    ~ClipboardGuard()
    {
        if (open_)
            CloseClipboard();
    }
    bool open() const { return open_; }

private:
    bool open_;
};

// Deletes a file on scope exit unless dismissed (the CLIP: temporary file).
class TempFileGuard {
public:
    TempFileGuard() = default;
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    ~TempFileGuard()
    {
        if (name_ != nullptr)
            DeleteFileW(name_);
    }
    void arm(const wchar_t* name) { name_ = name; }
    void dismiss() { name_ = nullptr; }

private:
    const wchar_t* name_ = nullptr;
};

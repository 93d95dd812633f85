// Services every error message of the command uses, and the result of the
// last run that the variables report.
#include <cwchar>
#include <new>

#include "plugin/HostApi.h"
#include "plugin/Plugin.h"

namespace {

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// A heap copy of `text` of at most kPathChars - 1 characters, or null.
wchar_t* CopyFileName(const wchar_t* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = 0;
    while (length + 1 < kPathChars && text[length] != L'\0')
        ++length;
    wchar_t* copy = new (std::nothrow) wchar_t[length + 1];
    if (copy == nullptr)
        return nullptr;
    for (size_t at = 0; at < length; ++at)
        copy[at] = text[at];
    copy[length] = L'\0';
    return copy;
}

}  // namespace

int PrintErrorPrefix()
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    Qprintf(error, L"%s plugin: ", L"Vantorle");
    wchar_t batch[kExpandChars] = L"%_batch";
    ExpandVariables(batch, 1);
    if (batch[0] != L'0') {
        wcscpy(batch, L"%_batchname [%_batchline]  ");
        ExpandVariables(batch, 1);
        // Passed as an argument so a "%" in the batch file's name is printed as is.
        Qprintf(error, L"%s", batch);
    }
    return 0;
}

int GetSystemErrorText(uint32_t code, wchar_t* text)
{
    if (text == nullptr)
        return -1;
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    HMODULE source = nullptr;
    // Internet errors have their texts in wininet.dll, if the process has it loaded.
    if (code >= 12000 && code <= 12199) {
        source = GetModuleHandleW(L"wininet.dll");
        if (source != nullptr)
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    if (code == 0xFFFFFFFF)
        wcscpy(text, L"Unknown error");
    else if (FormatMessageW(flags, source, code, 0, text, kMessageChars, nullptr) == 0)
        wsprintfW(text, L"Error %d", static_cast<int>(code));
    size_t length = wcslen(text);
    while (length > 0 && IsBlank(text[length - 1]))
        --length;
    text[length] = L'\0';
    return 0;
}

void SetRunResult(int exitCode, uint32_t mode, const wchar_t* fileName)
{
    // A command-line error or a cancelled dialog saved nothing and changes nothing.
    if (exitCode == 1 || exitCode == 3)
        return;
    delete[] lastFile;
    lastFile = nullptr;
    if (exitCode == 0) {
        lastMode = mode;
        lastFile = CopyFileName(fileName);
    } else {
        lastMode = kFailedRun;
        lastFile = CopyFileName(L"*ERROR*");
    }
}

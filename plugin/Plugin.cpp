// The exports the host calls: information record, initialisation and load
// message, shutdown, and the two variables. Each export is a thin call into
// plain code that cannot throw.
#include "plugin/Plugin.h"

#include "plugin/HostApi.h"

// ---------------------------------------------------------------------------
// Module state.

wchar_t* lastFile = nullptr;
uint32_t lastMode = kNoRunYet;
HMODULE kernel32Module = nullptr;
GetTickCount64Function getTickCount64Entry = nullptr;

namespace {

constexpr const wchar_t* kPluginName = L"Vantorle";
constexpr int32_t kMajorVersion = 1;
constexpr int32_t kMinorVersion = 4;
constexpr int32_t kBuild = 7;

// The host may know a longer record than ours; whatever follows our nine
// fields stays zero.
struct RecordStorage {
    PluginInfoRecord record;
    unsigned char spare[64];
};
RecordStorage recordStorage;

// Copies `text` into `buffer` of `capacity` characters, cut to fit.
void CopyText(wchar_t* buffer, size_t capacity, const wchar_t* text)
{
    size_t at = 0;
    for (; at + 1 < capacity && text[at] != L'\0'; ++at)
        buffer[at] = text[at];
    buffer[at] = L'\0';
}

// The load message shows only in an interactive shell that has not asked for
// silence: the three host values must expand to exactly "00". The buffer is
// as large as the host's longest expansion, so a long noloadmsg value can't
// overrun it.
void ShowLoadMessage()
{
    wchar_t flags[kExpandChars] = L"%[_transient]%[_pipe]%[noloadmsg]";
    ExpandVariables(flags, 1);
    if (flags[0] == L'0' && flags[1] == L'0' && flags[2] == L'\0')
        Printf(L"%s v%u.%u.%u loaded.\r\n", kPluginName, kMajorVersion, kMinorVersion, kBuild);
}

void LookUpKernel32()
{
    getTickCount64Entry = nullptr;
    kernel32Module = GetModuleHandleW(L"Kernel32.dll");
    if (kernel32Module != nullptr)
        getTickCount64Entry = reinterpret_cast<GetTickCount64Function>(
            reinterpret_cast<void*>(GetProcAddress(kernel32Module, "GetTickCount64")));
}

}  // namespace

// ---------------------------------------------------------------------------
// Exports.

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

extern "C" PluginInfoRecord* WINAPI GetPluginInfo(HMODULE)
{
    PluginInfoRecord& record = recordStorage.record;
    record.pluginName = kPluginName;
    record.author = L"Vantorle developers";
    record.email = L"developers@vantorle.org";
    record.webPage = L"https://vantorle.org/";
    record.description = L"Replaces the internal VANTORLE command.";
    record.implements = L"vantorle,_vantorlefile,_vantorlemode";
    record.majorVersion = kMajorVersion;
    record.minorVersion = kMinorVersion;
    record.build = kBuild;
    return &record;
}

extern "C" int WINAPI InitializePlugin()
{
    ShowLoadMessage();
    LookUpKernel32();
    return 0;
}

extern "C" int WINAPI ShutdownPlugin(int)
{
    delete[] lastFile;
    lastFile = nullptr;
    return 0;
}

extern "C" int WINAPI _vantorlefile(wchar_t* result)
{
    if (result == nullptr)
        return 1;
    CopyText(result, kPathChars, lastFile != nullptr ? lastFile : L"");
    return 0;
}

extern "C" int WINAPI _vantorlemode(wchar_t* result)
{
    if (result == nullptr)
        return 1;
    const wchar_t* mode = L"";
    switch (lastMode) {
    case 0: mode = L"text"; break;
    case 1: mode = L"HTML"; break;
    case 2: mode = L"RTF"; break;
    case 3: mode = L"SVG"; break;
    case 4: mode = L"ANSI"; break;
    case kFailedRun: mode = L"*ERROR*"; break;
    default: break;   // no run has finished yet
    }
    CopyText(result, kExpandChars, mode);
    return 0;
}

// A minimal plugin for the loader's tests: one command that remembers its
// arguments and returns 42, one variable that gives them back, and a function
// name in `implements` that the loader must skip.
#include <windows.h>

#include <cstdint>
#include <cwchar>

namespace {

struct Record {
    const wchar_t* texts[6];
    int32_t versions[3];
};

Record record;
wchar_t lastArguments[1024];

}  // namespace

extern "C" __declspec(dllexport) Record* WINAPI GetPluginInfo(HMODULE)
{
    record = {{L"Fake", L"Tests", L"tests@example.invalid", L"https://example.invalid/", L"A plugin for tests.",
               L"fake,_fakevar,@fakefunc"},
              {2, 3, 5}};
    return &record;
}

extern "C" __declspec(dllexport) int WINAPI InitializePlugin()
{
    wcscpy(lastArguments, L"initialized");
    return 0;
}

extern "C" __declspec(dllexport) int WINAPI ShutdownPlugin(int)
{
    return 0;
}

extern "C" __declspec(dllexport) int WINAPI fake(wchar_t* arguments)
{
    wcsncpy(lastArguments, arguments, 1023);
    arguments[0] = L'!';   // the host's copy is the plugin's to change
    return 42;
}

extern "C" __declspec(dllexport) int WINAPI _fakevar(wchar_t* result)
{
    if (result == nullptr)
        return 1;
    wcscpy(result, lastArguments);
    return 0;
}

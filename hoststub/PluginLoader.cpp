// Loads a plugin as the host does; see PluginLoader.h.
#include "PluginLoader.h"

#include <cstring>
#include <utility>

#include "HostTestApi.h"

namespace {

using RecordExport = const void*(WINAPI*)(HMODULE module);
using PlainExport = int(WINAPI*)();
using ShutdownExport = int(WINAPI*)(int endProcess);
using UsageExport = int(WINAPI*)(wchar_t* name, wchar_t* usage);
using HelpExport = int(WINAPI*)(wchar_t* name);

// Looks up a named export and returns it as the given function pointer type, or null when the
// module does not export that name; the cast passes through void* to turn the FARPROC into the
// wanted function type.
template <typename Function>
Function Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Copies the pointer out byte by byte, so the record is read at any offset without having to be
// aligned for a pointer.
const wchar_t* PointerAt(const unsigned char* record, size_t offset)
{
    const wchar_t* text = nullptr;
    std::memcpy(&text, record + offset, sizeof text);
    return text;
}

int32_t IntegerAt(const unsigned char* record, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

std::wstring TextOf(const wchar_t* text)
{
    return text == nullptr ? std::wstring() : std::wstring(text);
}

// Reads the record at the offsets the host knows: six text pointers, then
// three 32-bit integers.
PluginInfo ReadRecord(const void* address)
{
    // Each text pointer takes 8 bytes (offsets 0 to 40), so the integers begin at 48 and the build
    // number ends at byte 60; a null pointer becomes empty text.
    auto record = static_cast<const unsigned char*>(address);
    PluginInfo info;
    info.pluginName = TextOf(PointerAt(record, 0));
    info.author = TextOf(PointerAt(record, 8));
    info.email = TextOf(PointerAt(record, 16));
    info.webPage = TextOf(PointerAt(record, 24));
    info.description = TextOf(PointerAt(record, 32));
    info.implements = TextOf(PointerAt(record, 40));
    info.majorVersion = IntegerAt(record, 48);
    info.minorVersion = IntegerAt(record, 52);
    info.build = IntegerAt(record, 56);
    return info;
}

// GetProcAddress takes a narrow name, so each character is cast to char; an ASCII name keeps its
// spelling.
std::string Narrow(const std::wstring& name)
{
    std::string narrow;
    for (wchar_t c : name)
        narrow += static_cast<char>(c);
    return narrow;
}

// Matches names ignoring case, as the host's command lookup does.
bool SameName(const std::wstring& a, const wchar_t* b)
{
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

void SetError(std::wstring* error, const std::wstring& text)
{
    if (error != nullptr)
        *error = text;
}

}  // namespace

bool PluginLoader::Load(const wchar_t* path, std::wstring* error)
{
    // Loading again first unloads any earlier plugin, so at most one module is held at a time.
    Unload();
    module_ = LoadLibraryW(path);
    if (module_ == nullptr) {
        SetError(error, L"cannot load " + std::wstring(path) + L" (error " + std::to_wstring(GetLastError()) + L")");
        return false;
    }
    auto getInfo = Export<RecordExport>(module_, "GetPluginInfo");
    auto initialize = Export<PlainExport>(module_, "InitializePlugin");
    if (getInfo == nullptr || initialize == nullptr) {
        SetError(error, L"GetPluginInfo or InitializePlugin is missing");
        // std::exchange leaves module_ null, so a later Unload on this failed load does nothing.
        FreeLibrary(std::exchange(module_, nullptr));
        return false;
    }
    record_ = getInfo(module_);
    if (record_ == nullptr) {
        SetError(error, L"GetPluginInfo returned no record");
        FreeLibrary(std::exchange(module_, nullptr));
        return false;
    }
    info_ = ReadRecord(record_);
    if (!FindExports(error)) {
        FreeLibrary(std::exchange(module_, nullptr));
        return false;
    }
    // The plugin's variables reach ExpandVariables before InitializePlugin runs, so they can
    // already be expanded while it initializes.
    for (const NamedExport& variable : variables_)
        HostRegisterVariableFunction(variable.name.c_str(), variable.function);
    initialize();
    return true;
}

// Every name in `implements` must be exported: commands and variables under
// their own names (variables start with "_", functions with "@").
bool PluginLoader::FindExports(std::wstring* error)
{
    commands_.clear();
    variables_.clear();
    const std::wstring& list = info_.implements;
    // Using <= lets the last piece after a final comma be split too; for "A,,_b,@c" the pieces are
    // "A" (a command), "" (skipped), "_b" (a variable) and "@c" (skipped, functions need no
    // export).
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(L',', start);
        if (end == std::wstring::npos)
            end = list.size();
        std::wstring name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name[0] == L'@')
            continue;
        // A single missing export fails the whole load, and the lists may then hold only the names
        // found before it.
        auto function = Export<CommandExport>(module_, Narrow(name).c_str());
        if (function == nullptr) {
            SetError(error, L"the plugin does not export " + name);
            return false;
        }
        (name[0] == L'_' ? variables_ : commands_).push_back({name, function});
    }
    return true;
}

void PluginLoader::Unload()
{
    if (module_ == nullptr)
        return;
    // ShutdownPlugin is optional; it is called while the module and its registered variables are
    // still live.
    if (auto shutdown = Export<ShutdownExport>(module_, "ShutdownPlugin"))
        shutdown(0);
    // The host's variable functions are forgotten before FreeLibrary, so expansion never calls
    // into an unloaded module.
    for (const NamedExport& variable : variables_)
        HostRegisterVariableFunction(variable.name.c_str(), nullptr);
    commands_.clear();
    variables_.clear();
    // The record came from the module, so it is dropped along with it.
    record_ = nullptr;
    info_ = PluginInfo();
    FreeLibrary(std::exchange(module_, nullptr));
}

PluginLoader::CommandExport PluginLoader::Find(const std::vector<NamedExport>& exports, const wchar_t* name) const
{
    // The first case-insensitive match wins, so a later duplicate name is never run.
    for (const NamedExport& entry : exports)
        if (SameName(entry.name, name))
            return entry.function;
    return nullptr;
}

bool PluginLoader::HasCommand(const wchar_t* command) const
{
    return Find(commands_, command) != nullptr;
}

int PluginLoader::Run(const wchar_t* command, const wchar_t* arguments)
{
    CommandExport function = Find(commands_, command);
    if (function == nullptr)
        return kNoSuchCommand;
    // The host hands the command a writable copy of its arguments.
    std::wstring copy = arguments == nullptr ? std::wstring() : std::wstring(arguments);
    // The command may change its arguments in place; that writes into this copy, never into the
    // caller's text, and a null argument list arrives as an empty string.
    return function(copy.data());
}

bool PluginLoader::ReadVariable(const wchar_t* name, std::wstring* value)
{
    CommandExport function = Find(variables_, name);
    if (function == nullptr)
        return false;
    // The 32,768 characters are the size a variable export is given to fill; a nonzero return
    // means no value.
    std::vector<wchar_t> buffer(32768, L'\0');
    if (function(buffer.data()) != 0)
        return false;
    // The last character is forced to a terminator, so an unterminated answer still ends inside
    // the buffer.
    buffer.back() = L'\0';
    if (value != nullptr)
        *value = buffer.data();
    return true;
}

int PluginLoader::Usage(const wchar_t* name, std::wstring* text)
{
    auto usage = Export<UsageExport>(module_, "Usage");
    // Without a Usage export the result is 0, which the host's usage command treats as nothing to
    // print.
    if (usage == nullptr)
        return 0;
    std::wstring nameCopy = name;
    std::vector<wchar_t> buffer(1024, L'\0');
    int result = usage(nameCopy.data(), buffer.data());
    buffer.back() = L'\0';
    if (text != nullptr)
        *text = buffer.data();
    return result;
}

int PluginLoader::Help(const wchar_t* name)
{
    auto help = Export<HelpExport>(module_, "Help");
    // A plugin without a Help export gives 0 and shows nothing.
    if (help == nullptr)
        return 0;
    std::wstring nameCopy = name;
    return help(nameCopy.data());
}

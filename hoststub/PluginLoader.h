// Loads a plugin DLL the way Take Command does and calls its exports: the
// information record read at its documented offsets, InitializePlugin, the
// command and variable exports named in `implements`, Usage and Help, and
// ShutdownPlugin before the DLL is freed. Used by host.exe and by tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The information record as the host reads it (offsets 0..56).
struct PluginInfo {
    std::wstring pluginName;
    std::wstring author;
    std::wstring email;
    std::wstring webPage;
    std::wstring description;
    std::wstring implements;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
    int32_t build = 0;
};

class PluginLoader {
public:
    // What Run returns when the plugin implements no such command.
    static constexpr int kNoSuchCommand = -1000;

    PluginLoader() = default;
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;
    ~PluginLoader() { Unload(); }

    // Loads the DLL, reads its record, finds its exports and calls
    // InitializePlugin; the plugin's variables then answer in the stand-in
    // host's ExpandVariables. False with a reason in `error` on failure.
    bool Load(const wchar_t* path, std::wstring* error = nullptr);
    // ShutdownPlugin, then FreeLibrary. Safe to call when nothing is loaded.
    void Unload();

    bool loaded() const { return module_ != nullptr; }
    HMODULE module() const { return module_; }
    const PluginInfo& info() const { return info_; }
    // The address GetPluginInfo returned, for reading the raw record.
    const void* record() const { return record_; }

    // True when `implements` names `command` (case-insensitive).
    bool HasCommand(const wchar_t* command) const;
    // Runs a command with its argument text; kNoSuchCommand when not implemented.
    int Run(const wchar_t* command, const wchar_t* arguments);
    // Reads a variable (such as "_vantorlefile") into `value`; false when the
    // plugin has no such variable or its export returns nonzero.
    bool ReadVariable(const wchar_t* name, std::wstring* value);
    // Calls Usage with a 1,024-character buffer; returns its result.
    int Usage(const wchar_t* name, std::wstring* text);
    // Calls Help; returns its result.
    int Help(const wchar_t* name);

private:
    using CommandExport = int(WINAPI*)(wchar_t* arguments);

    struct NamedExport {
        std::wstring name;
        CommandExport function;
    };

    bool FindExports(std::wstring* error);
    CommandExport Find(const std::vector<NamedExport>& exports, const wchar_t* name) const;

    HMODULE module_ = nullptr;
    const void* record_ = nullptr;
    PluginInfo info_;
    std::vector<NamedExport> commands_;
    std::vector<NamedExport> variables_;
};

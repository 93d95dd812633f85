// The stand-in host's test interface: what the tests and the host program use
// to script the host's answers and to read what the plugin printed.
#pragma once

#include <windows.h>

#ifdef TAKECMD_STANDIN_BUILD
#define HOST_TEST_API extern "C" __declspec(dllexport)
#else
#define HOST_TEST_API extern "C" __declspec(dllimport)
#endif

// Forgets every variable, scripted reply and captured text (not the registered
// variable functions); _transient, _pipe and _batch read 0 again and output
// goes to the real handles.
HOST_TEST_API void HostReset();

// Sets a host variable for ExpandVariables (%name, %[name]); a null value removes it.
HOST_TEST_API void HostSetVariable(const wchar_t* name, const wchar_t* value);

// What TakeCommandIPC writes into its reply for "HWND"; null restores the default
// (the console window's handle in decimal).
HOST_TEST_API void HostSetIpcReply(const wchar_t* reply);

// From now on QueryTrueName gives `result` for `name` (compared case-insensitively);
// an empty result makes the name unusable. A null name forgets all such scripts.
HOST_TEST_API void HostSetTrueName(const wchar_t* name, const wchar_t* result);

// While on, Printf/QPuts (standard output) and Qprintf to the standard error
// handle are collected instead of written.
HOST_TEST_API void HostCaptureOutput(BOOL on);
HOST_TEST_API const wchar_t* HostStandardOutput();
HOST_TEST_API const wchar_t* HostStandardError();
HOST_TEST_API void HostClearOutput();

// A plugin's variable export: fills `result` (32,768 characters) and returns 0.
using HostVariableFunction = int(WINAPI*)(wchar_t* result);

// From now on ExpandVariables asks `function` for %name and %[name] (after the
// variables set with HostSetVariable); null forgets the name. This is how a
// loaded plugin's variables reach the host's expansion. HostReset keeps these.
HOST_TEST_API void HostRegisterVariableFunction(const wchar_t* name, HostVariableFunction function);

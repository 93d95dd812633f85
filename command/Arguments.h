// Splits the command's argument text into arguments, and parses option numbers.
#pragma once

#include <cstdint>

constexpr int kMaxArguments = 1024;
constexpr int kArgumentStorage = 8192;   // MAX_ARG_LEN

struct ArgumentTableRecord {
    int32_t count;
    wchar_t* items[kMaxArguments];
    int32_t lengths[kMaxArguments];
    wchar_t storage[kArgumentStorage];
};

// Module-wide; every call of SplitArguments clears and refills it. The texts
// stay valid (and writable) until the next call.
extern ArgumentTableRecord ArgumentTable;

// Number of arguments (0..1024), or -1 for a null text or a storage overflow
// (which is reported on standard error).
int SplitArguments(const wchar_t* text);

// The whole text as a number, decimal or 0x hexadecimal, 0..0x7FFFFFFF.
// 0 and *value set on success; -1 and *value untouched otherwise.
int ParseNumber(const wchar_t* text, uint32_t* value);

// The stream's own conversions checked against the system's: random texts of
// every kind of UTF-16 unit (ASCII, the rest of the basic plane, surrogate
// pairs, surrogates on their own, line ends) go through a UTF-8 stream, and
// ASCII and mixed texts through an ANSI stream; each file must hold exactly
// what WideCharToMultiByte makes of the whole text.
#include <windows.h>

#include <string>

#include "bench/Bench.h"
#include "bench/Generator.h"

namespace {

wchar_t RandomUnit(SplitMix64& random, bool asciiOnly)
{
    if (asciiOnly)
        return static_cast<wchar_t>(random.Below(8) == 0 ? L"\r\n\t"[random.Below(3)] : 0x20 + random.Below(0x5F));
    switch (random.Below(10)) {
    case 0: return static_cast<wchar_t>(0x80 + random.Below(0x780));       // two bytes
    case 1: return static_cast<wchar_t>(0x800 + random.Below(0xD000));     // three bytes
    case 2: return static_cast<wchar_t>(0xE000 + random.Below(0x2000));    // above the surrogates
    case 3: return static_cast<wchar_t>(0xD800 + random.Below(0x800));     // a surrogate, paired or not
    case 4: return L"\r\n"[random.Below(2)];
    default: return static_cast<wchar_t>(0x20 + random.Below(0x5F));
    }
}

std::string ReadFileBytes(const wchar_t* fileName)
{
    std::string bytes;
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got != 0)
        bytes.append(block, got);
    CloseHandle(file);
    return bytes;
}

std::string SystemBytes(UINT codePage, const std::wstring& text)
{
    const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

// One text through a new stream; true when the file holds the system's bytes.
bool SameAsSystem(const wchar_t* fileName, OutputEncoding encoding, const std::wstring& text)
{
    OutputStream* stream = OpenOutputStream(fileName, encoding);
    if (stream == nullptr)
        return false;
    const StreamStatus status = WriteOutputStream(stream, text.c_str());
    if (CloseOutputStream(stream) != 0 || status != 0)
        return false;
    return ReadFileBytes(fileName) == SystemBytes(encoding == Utf8 ? CP_UTF8 : CP_ACP, text);
}

}  // namespace

int RunEncodingCheck(const wchar_t* folder, int texts)
{
    wchar_t fileName[MAX_PATH + 32];
    wsprintfW(fileName, L"%s\\encoding-check.out", folder);
    SplitMix64 random{kBenchSeed};
    int failures = 0;
    uint64_t units = 0;
    for (int index = 0; index < texts; ++index) {
        const OutputEncoding encoding = index % 3 == 2 ? Ascii : Utf8;
        const bool asciiOnly = encoding == Ascii && index % 6 != 2;   // the other ANSI texts go to the system
        const uint32_t lengths[] = {random.Below(40), random.Below(20000), 14300 + random.Below(100),
                                    16370 + random.Below(40), random.Below(60000)};
        std::wstring text;
        for (uint32_t length = lengths[random.Below(5)]; text.size() < length;)
            text += RandomUnit(random, asciiOnly);
        units += text.size();
        if (!SameAsSystem(fileName, encoding, text)) {
            Print("text %d (%s, %u units) differs from WideCharToMultiByte\n", index,
                  encoding == Utf8 ? "UTF-8" : "ANSI", static_cast<unsigned>(text.size()));
            ++failures;
        }
    }
    DeleteFileW(fileName);
    Print("%d texts (%llu units) through UTF-8 and ANSI streams: %d differ from WideCharToMultiByte\n", texts,
          static_cast<unsigned long long>(units), failures);
    return failures == 0 ? 0 : 3;
}

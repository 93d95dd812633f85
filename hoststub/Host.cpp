// host.exe: loads a plugin the way Take Command does and runs commands from its
// command line (one argument per command) or from a script file (-f FILE, one
// command per line). "--plugin PATH" loads another DLL than the vantorle.dll
// beside host.exe; "--set NAME=VALUE" sets a host variable before the plugin is
// loaded (such as noloadmsg). Besides the plugin's own commands it knows:
//   echo TEXT          TEXT with the host's variables expanded, then a line end
//   set NAME=VALUE     sets a host variable ("set NAME=" removes it)
//   usage NAME         prints what the plugin's Usage gives for NAME
//   help NAME          calls the plugin's Help (a message box)
//   color ATTR TEXT    writes TEXT at the cursor in console attribute ATTR (hex);
//                      "\n" starts a new line, "\t" is a tab, "\\" a backslash
//   repeat N ATTR TEXT the same, N times in a row, in one write
//   cls                clears the console buffer and puts the cursor home
//   buffer COLS ROWS   sets the console buffer's size
//   title TEXT         sets the console window's title
//   exitcode           prints the last command's exit code
//   clipsave PATH NAME saves the clipboard's format NAME ("HTML Format", or
//                      "13" for a standard one by number) to PATH, its block whole
//   waitfor PATH [S]   waits until PATH exists, S seconds at most (60), so
//                      that a program outside Wine can read the clipboard
//   # ...              a comment
// After a plugin command the host itself prints nothing.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "HostTestApi.h"
#include "PluginLoader.h"
#include "plugin/HostApi.h"

namespace {

constexpr int kHostError = 255;

struct HostState {
    PluginLoader plugin;
    int lastExitCode = 0;
};

void Complain(const std::wstring& text)
{
    Qprintf(GetStdHandle(STD_ERROR_HANDLE), L"host: %s\r\n", text.c_str());
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

std::wstring TrimLeft(const std::wstring& text)
{
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    return text.substr(start);
}

// Splits off the first word; `rest` gets what follows after one blank, so
// text written by "echo" and "color" keeps any further leading blanks.
std::wstring FirstWord(const std::wstring& line, std::wstring* rest)
{
    std::wstring text = TrimLeft(line);
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end]))
        ++end;
    *rest = text.substr(end < text.size() ? end + 1 : end);
    return text.substr(0, end);
}

bool SameWord(const std::wstring& word, const wchar_t* name)
{
    return CompareStringOrdinal(word.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL;
}

std::wstring Unescape(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        wchar_t next = text[++i];
        if (next == L'n')
            out += L"\r\n";
        else if (next == L't')
            out += L'\t';
        else if (next == L'\\')
            out += L'\\';
        else {
            out += L'\\';
            out += next;
        }
    }
    return out;
}

// The console itself, even when standard output goes to a file.
class ConsoleOutput {
public:
    ConsoleOutput()
        : handle_(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr))
    {
    }
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;
    ~ConsoleOutput()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

int LastErrorOr(int fallback)
{
    DWORD code = GetLastError();
    return code != 0 ? static_cast<int>(code) : fallback;
}

// Writes `text` in `attribute` at the cursor with one console call.
int Paint(WORD attribute, const std::wstring& text)
{
    ConsoleOutput console;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!console.valid() || !GetConsoleScreenBufferInfo(console.get(), &info)) {
        Complain(L"no console to write to");
        return LastErrorOr(kHostError);
    }
    SetConsoleTextAttribute(console.get(), attribute);
    DWORD written = 0;
    BOOL ok = WriteConsoleW(console.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    SetConsoleTextAttribute(console.get(), info.wAttributes);
    return ok && written == text.size() ? 0 : LastErrorOr(kHostError);
}

bool ParseAttribute(const std::wstring& word, WORD* attribute)
{
    wchar_t* end = nullptr;
    unsigned long value = wcstoul(word.c_str(), &end, 16);
    if (word.empty() || *end != L'\0' || value > 0xFFFF)
        return false;
    *attribute = static_cast<WORD>(value);
    return true;
}

int ColorCommand(const std::wstring& arguments, unsigned long count)
{
    std::wstring text;
    std::wstring word = FirstWord(arguments, &text);
    WORD attribute = 0;
    if (!ParseAttribute(word, &attribute)) {
        Complain(L"bad attribute: " + word);
        return kHostError;
    }
    std::wstring once = Unescape(text);
    std::wstring all;
    all.reserve(once.size() * count);
    for (unsigned long i = 0; i < count; ++i)
        all += once;
    return Paint(attribute, all);
}

int RepeatCommand(const std::wstring& arguments)
{
    std::wstring rest;
    std::wstring word = FirstWord(arguments, &rest);
    wchar_t* end = nullptr;
    unsigned long count = wcstoul(word.c_str(), &end, 10);
    if (word.empty() || *end != L'\0' || count > 10000000) {
        Complain(L"bad count: " + word);
        return kHostError;
    }
    return ColorCommand(rest, count);
}

int ClearScreen()
{
    ConsoleOutput console;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!console.valid() || !GetConsoleScreenBufferInfo(console.get(), &info))
        return LastErrorOr(kHostError);
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(console.get(), L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(console.get(), info.wAttributes, cells, COORD{0, 0}, &done);
    SetConsoleCursorPosition(console.get(), COORD{0, 0});
    // The cursor first: setting it scrolls the window to it.
    SMALL_RECT window = {0, 0, static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left),
                         static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top)};
    SetConsoleWindowInfo(console.get(), TRUE, &window);
    return 0;
}

int BufferCommand(const std::wstring& arguments)
{
    std::wstring rest;
    std::wstring columns = FirstWord(arguments, &rest);
    std::wstring ignored;
    std::wstring rows = FirstWord(rest, &ignored);
    int width = _wtoi(columns.c_str());
    int height = _wtoi(rows.c_str());
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        Complain(L"bad buffer size: " + arguments);
        return kHostError;
    }
    ConsoleOutput console;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!console.valid() || !GetConsoleScreenBufferInfo(console.get(), &info))
        return LastErrorOr(kHostError);
    // The window must fit in the buffer, so shrink it first when needed.
    SMALL_RECT window = info.srWindow;
    SHORT windowWidth = static_cast<SHORT>(window.Right - window.Left + 1);
    SHORT windowHeight = static_cast<SHORT>(window.Bottom - window.Top + 1);
    if (windowWidth > width || windowHeight > height || window.Right >= width || window.Bottom >= height) {
        SMALL_RECT fit = {0, 0, static_cast<SHORT>((windowWidth < width ? windowWidth : width) - 1),
                          static_cast<SHORT>((windowHeight < height ? windowHeight : height) - 1)};
        SetConsoleWindowInfo(console.get(), TRUE, &fit);
    }
    if (!SetConsoleScreenBufferSize(console.get(), COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)})) {
        Complain(L"cannot set the buffer to " + columns + L" x " + rows);
        return LastErrorOr(kHostError);
    }
    return 0;
}

int Echo(const std::wstring& text)
{
    std::vector<wchar_t> buffer(8192, L'\0');
    text.copy(buffer.data(), text.size() < 8191 ? text.size() : 8191);
    ExpandVariables(buffer.data(), 1);
    Printf(L"%s\r\n", buffer.data());
    return 0;
}

int SetVariable(const std::wstring& assignment)
{
    size_t equals = assignment.find(L'=');
    if (equals == std::wstring::npos || equals == 0) {
        Complain(L"set needs NAME=VALUE");
        return kHostError;
    }
    std::wstring name = assignment.substr(0, equals);
    std::wstring value = assignment.substr(equals + 1);
    HostSetVariable(name.c_str(), value.empty() ? nullptr : value.c_str());
    return 0;
}

// The block of one clipboard format, written to a file as it is.
int SaveClipboardFormat(const std::wstring& arguments)
{
    std::wstring name;
    const std::wstring path = FirstWord(arguments, &name);
    const UINT format = name.find_first_not_of(L"0123456789") == std::wstring::npos && !name.empty()
        ? static_cast<UINT>(std::wcstoul(name.c_str(), nullptr, 10)) : RegisterClipboardFormatW(name.c_str());
    if (path.empty() || format == 0 || !OpenClipboard(nullptr)) {
        Complain(L"clipsave needs PATH and a format on an open clipboard");
        return kHostError;
    }
    int code = kHostError;
    if (HANDLE data = GetClipboardData(format)) {
        if (const void* bytes = GlobalLock(data)) {
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            const DWORD size = static_cast<DWORD>(GlobalSize(data));
            if (file != INVALID_HANDLE_VALUE && WriteFile(file, bytes, size, &written, nullptr) && written == size)
                code = 0;
            if (file != INVALID_HANDLE_VALUE)
                CloseHandle(file);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    if (code != 0)
        Complain(L"clipsave: no " + name + L" saved to " + path);
    return code;
}

int WaitForFile(const std::wstring& arguments)
{
    std::wstring seconds;
    const std::wstring path = FirstWord(arguments, &seconds);
    const ULONGLONG limit = GetTickCount64() + 1000 * (seconds.empty() ? 60 : std::wcstoul(seconds.c_str(), nullptr, 10));
    while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount64() > limit)
            return kHostError;
        Sleep(50);
    }
    return 0;
}

int ShowUsage(HostState& host, const std::wstring& name)
{
    std::wstring text;
    int result = host.plugin.Usage(name.c_str(), &text);
    if (result != 0)
        QPuts(text.c_str());
    return result;
}

// Runs one line; the exit code of what it ran becomes the last exit code.
void RunLine(HostState& host, const std::wstring& line)
{
    std::wstring rest;
    std::wstring word = FirstWord(line, &rest);
    if (word.empty() || word[0] == L'#')
        return;
    std::wstring trimmed = TrimLeft(rest);
    int& code = host.lastExitCode;
    if (SameWord(word, L"exitcode"))
        Printf(L"%d\r\n", code);
    else if (host.plugin.HasCommand(word.c_str()))
        code = host.plugin.Run(word.c_str(), trimmed.c_str());
    else if (SameWord(word, L"echo"))
        code = Echo(rest);
    else if (SameWord(word, L"set"))
        code = SetVariable(trimmed);
    else if (SameWord(word, L"usage"))
        code = ShowUsage(host, trimmed);
    else if (SameWord(word, L"help"))
        code = host.plugin.Help(trimmed.c_str());
    else if (SameWord(word, L"color"))
        code = ColorCommand(TrimLeft(rest), 1);
    else if (SameWord(word, L"repeat"))
        code = RepeatCommand(TrimLeft(rest));
    else if (SameWord(word, L"cls"))
        code = ClearScreen();
    else if (SameWord(word, L"buffer"))
        code = BufferCommand(trimmed);
    else if (SameWord(word, L"title"))
        code = SetConsoleTitleW(trimmed.c_str()) ? 0 : kHostError;
    else if (SameWord(word, L"clipsave"))
        code = SaveClipboardFormat(trimmed);
    else if (SameWord(word, L"waitfor"))
        code = WaitForFile(trimmed);
    else {
        Complain(L"unknown command: " + word);
        code = kHostError;
    }
}

// Reads a script as UTF-16 (with its byte order mark) or UTF-8.
bool ReadScript(const wchar_t* path, std::vector<std::wstring>* lines)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    } else {
        size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), nullptr, 0);
        text.resize(static_cast<size_t>(length));
        MultiByteToWideChar(CP_UTF8, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), text.data(), length);
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        lines->push_back(line);
        start = end + 1;
    }
    return true;
}

std::wstring PluginBesideHost()
{
    std::vector<wchar_t> path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring self(path.data(), length);
    size_t slash = self.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1)) + L"vantorle.dll";
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring pluginPath = PluginBesideHost();
    std::vector<std::wstring> lines;
    for (int i = 1; i < argc; ++i) {
        std::wstring argument = argv[i];
        if (argument == L"--plugin" && i + 1 < argc) {
            pluginPath = argv[++i];
        } else if (argument == L"--set" && i + 1 < argc) {
            if (SetVariable(argv[++i]) != 0)
                return kHostError;
        } else if (argument == L"-f" && i + 1 < argc) {
            if (!ReadScript(argv[++i], &lines)) {
                Complain(L"cannot read " + std::wstring(argv[i]));
                return kHostError;
            }
        } else {
            lines.push_back(argument);
        }
    }
    HostState host;
    std::wstring error;
    if (!host.plugin.Load(pluginPath.c_str(), &error)) {
        Complain(error);
        return kHostError;
    }
    for (const std::wstring& line : lines)
        RunLine(host, line);
    host.plugin.Unload();
    return host.lastExitCode;
}

// The stand-in for Take Command's TakeCmd.dll: the seven host functions a
// plugin imports, plus the test interface of HostTestApi.h. It formats and
// expands on its own (no C library wide printf, whose %s is narrow in mingw).
#include "HostTestApi.h"

#include <cstdarg>
#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Module state, guarded by one lock so a test thread can read the capture
// while another calls the host.

constexpr size_t kExpandLimit = 8191;   // characters of an expansion, without terminator
// Size, in wide characters, of the buffer handed to a registered variable function and of the
// result QueryTrueName writes, so a caller's result buffer must hold this many units.
constexpr size_t kPathChars = 32768;
// Capacity of the reply TakeCommandIpc writes, terminator included: a scripted reply longer than
// 1,023 characters is cut to that length.
constexpr size_t kReplyChars = 1024;

// A name and its text, used both for host variables and for scripted true names; the setters keep
// at most one entry per name, compared case-insensitively.
struct NamedText {
    std::wstring name;
    std::wstring value;
};

// A registered variable callback, consulted by VariableValue only after the host variables.
struct NamedFunction {
    std::wstring name;
    HostVariableFunction function;
};

// One exclusive lock over every piece of state below, taken only through StateGuard; callbacks and
// console or file writes run after it is released.
SRWLOCK stateLock = SRWLOCK_INIT;
std::vector<NamedText> hostVariables;
std::vector<NamedText> trueNameScripts;
std::vector<NamedFunction> variableFunctions;
std::wstring ipcReply;
// Tells a scripted empty reply (which stays empty) from no script at all (which falls back to the
// console window's handle).
bool ipcReplyScripted = false;
// While set, Emit appends standard output and standard error text to the two strings below instead
// of writing it.
bool capturing = false;
std::wstring capturedOutput;
std::wstring capturedError;

// Takes the lock exclusively for its scope; an SRW lock cannot be taken recursively, so nothing
// holding a guard may call a function that builds another.
class StateGuard {
public:
    StateGuard() { AcquireSRWLockExclusive(&stateLock); }
    ~StateGuard() { ReleaseSRWLockExclusive(&stateLock); }
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;
};

// The length check comes first so that a prefix never matches; `b` needs no terminator, which lets
// references be matched in place inside a longer text, e.g. "_Batch" with length 6 matches
// "_batch".
bool SameName(const std::wstring& a, const wchar_t* b, size_t length)
{
    if (a.size() != length)
        return false;
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

// Linear search returning a pointer into the vector; a later push_back can move the entries, so
// the pointer is used only under the lock and before any insertion.
template <typename Entry>
Entry* FindNamed(std::vector<Entry>& entries, const wchar_t* name, size_t length)
{
    for (Entry& entry : entries)
        if (SameName(entry.name, name, length))
            return &entry;
    return nullptr;
}

// Removes the first match only, which is enough because the setters never add a second entry with
// the same name; returning right after erase also keeps the invalidated iterator unused.
template <typename Entry>
void RemoveNamed(std::vector<Entry>& entries, const wchar_t* name)
{
    size_t length = wcslen(name);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (SameName(it->name, name, length)) {
            entries.erase(it);
            return;
        }
}

// ---------------------------------------------------------------------------
// Writing: captured, to a console with WriteConsoleW, or as UTF-8 to a file/pipe.

enum class Stream { Output, Error, Other };

// Compares against the process's current standard handles; any other handle is Other and is never
// captured.
Stream StreamOf(HANDLE handle)
{
    if (handle == GetStdHandle(STD_ERROR_HANDLE))
        return Stream::Error;
    if (handle == GetStdHandle(STD_OUTPUT_HANDLE))
        return Stream::Output;
    return Stream::Other;
}

// A console handle gets UTF-16 through WriteConsoleW; anything else, such as a file or pipe, gets
// UTF-8 through WriteFile. A failed or zero-length write ends the call silently.
void WriteToHandle(HANDLE handle, const wchar_t* text, size_t length)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || length == 0)
        return;
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle, which is how the two paths are told
    // apart.
    if (GetConsoleMode(handle, &mode)) {
        while (length > 0) {
            // Writes go in chunks of at most 16,384 units: for 40,000 units fully written, the
            // chunks are 16,384, 16,384 and 7,232.
            DWORD chunk = length > 16384 ? 16384 : static_cast<DWORD>(length);
            DWORD written = 0;
            if (!WriteConsoleW(handle, text, chunk, &written, nullptr) || written == 0)
                return;
            text += written;
            length -= written;
        }
        return;
    }
    // The first call only measures the UTF-8 size; the whole text is converted at once, and a size
    // of zero or less means nothing is written.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr, nullptr);
    const char* next = utf8.data();
    DWORD left = static_cast<DWORD>(bytes);
    // Loops because WriteFile may accept fewer bytes than asked, for instance on a pipe.
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, next, left, &written, nullptr) || written == 0)
            return;
        next += written;
        left -= written;
    }
}

// The capture decision is made under the lock, but the real write happens after it is released, so
// a slow console or pipe never blocks a thread reading the capture.
void Emit(Stream stream, HANDLE handle, const std::wstring& text)
{
    {
        StateGuard guard;
        if (capturing && stream != Stream::Other) {
            (stream == Stream::Error ? capturedError : capturedOutput) += text;
            return;
        }
    }
    WriteToHandle(handle, text.data(), text.size());
}

// ---------------------------------------------------------------------------
// The formatter: Windows wide-printf conventions.

struct Conversion {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    int width = 0;
    // -1 means no precision was given; a "." with no digits makes it 0.
    int precision = -1;
    enum { Default, Short, Long, Wide64, Narrow } size = Default;
};

void Pad(std::wstring& out, size_t count, wchar_t fill)
{
    out.append(count, fill);
}

// Places `body` (already with its sign/prefix split off) in the field.
void PutField(std::wstring& out, const Conversion& c, const std::wstring& prefix, const std::wstring& body, bool numeric)
{
    // With width 6, prefix "-" and body "42": zero padding gives "-00042", right alignment "
    // -42" and left alignment "-42   ".
    size_t length = prefix.size() + body.size();
    size_t width = c.width > 0 ? static_cast<size_t>(c.width) : 0;
    size_t fill = width > length ? width - length : 0;
    if (c.left) {
        out += prefix;
        out += body;
        Pad(out, fill, L' ');
    } else if (c.zero && numeric && c.precision < 0) {
        out += prefix;
        Pad(out, fill, L'0');
        out += body;
    } else {
        Pad(out, fill, L' ');
        out += prefix;
        out += body;
    }
}

// Digits fill from the end of the buffer; 32 slots cover the longest 64-bit value, 22 octal
// digits, and the do-while makes 0 give "0".
std::wstring Digits(uint64_t value, unsigned base, bool upper)
{
    const wchar_t* set = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    wchar_t buffer[32];
    size_t at = 32;
    do {
        buffer[--at] = set[value % base];
        value /= base;
    } while (value != 0);
    return std::wstring(buffer + at, buffer + 32);
}

void PutInteger(std::wstring& out, const Conversion& c, wchar_t type, va_list& args)
{
    bool isSigned = type == L'd' || type == L'i';
    uint64_t magnitude = 0;
    bool negative = false;
    if (isSigned) {
        // Without a 64-bit size an int is read, since variadic arguments are promoted; Long reads
        // an int too, which matches Windows, where long is 32 bits.
        int64_t value = c.size == Conversion::Wide64 ? va_arg(args, int64_t) : va_arg(args, int);
        if (c.size == Conversion::Short)
            value = static_cast<short>(value);
        negative = value < 0;
        // Negating in unsigned arithmetic keeps the most negative value exact: INT64_MIN gives a
        // magnitude of 9223372036854775808.
        magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    } else {
        magnitude = c.size == Conversion::Wide64 ? va_arg(args, uint64_t) : va_arg(args, unsigned int);
        if (c.size == Conversion::Short)
            magnitude = static_cast<unsigned short>(magnitude);
    }
    unsigned base = (type == L'x' || type == L'X') ? 16 : (type == L'o' ? 8 : 10);
    // A precision of 0 with the value 0 prints no digits, so "%.0d" of 0 yields only padding.
    std::wstring body = (c.precision == 0 && magnitude == 0) ? std::wstring() : Digits(magnitude, base, type == L'X');
    // Precision is a minimum digit count applied before the sign: "%.5d" of -42 gives "-00042".
    if (c.precision > 0 && body.size() < static_cast<size_t>(c.precision))
        body.insert(0, static_cast<size_t>(c.precision) - body.size(), L'0');
    std::wstring prefix;
    if (negative)
        prefix = L"-";
    else if (isSigned && c.plus)
        prefix = L"+";
    else if (isSigned && c.space)
        prefix = L" ";
    // '#' adds 0x or 0X only to nonzero hexadecimal values; octal gets no extra leading zero here.
    if (c.alternate && magnitude != 0 && base == 16)
        prefix += type == L'X' ? L"0X" : L"0x";
    PutField(out, c, prefix, body, true);
}

std::wstring FromNarrow(const char* text)
{
    // The narrow text is read in the ANSI code page; the length counts the terminator, so 1 or
    // less means an empty text or a failed conversion.
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

void PutString(std::wstring& out, const Conversion& c, bool narrow, va_list& args)
{
    std::wstring body;
    if (narrow) {
        const char* text = va_arg(args, const char*);
        // A null pointer prints "(null)"; a precision then cuts the text by UTF-16 units, not by
        // characters.
        body = text == nullptr ? std::wstring(L"(null)") : FromNarrow(text);
    } else {
        const wchar_t* text = va_arg(args, const wchar_t*);
        body = text == nullptr ? L"(null)" : text;
    }
    if (c.precision >= 0 && body.size() > static_cast<size_t>(c.precision))
        body.resize(static_cast<size_t>(c.precision));
    PutField(out, c, std::wstring(), body, false);
}

void PutCharacter(std::wstring& out, const Conversion& c, bool narrow, va_list& args)
{
    int value = va_arg(args, int);
    // The character arrives promoted to int and is preset to its low 16 bits before a narrow byte
    // is converted through the ANSI code page.
    wchar_t character = static_cast<wchar_t>(value);
    if (narrow) {
        char byte = static_cast<char>(value);
        MultiByteToWideChar(CP_ACP, 0, &byte, 1, &character, 1);
    }
    PutField(out, c, std::wstring(), std::wstring(1, character), false);
}

// Reads flags, width, precision and size of one conversion; `p` points after "%".
const wchar_t* ParseConversion(const wchar_t* p, Conversion& c, va_list& args)
{
    // Flags may come in any order and repeat until the first character that is not a flag.
    for (;; ++p) {
        if (*p == L'-') c.left = true;
        else if (*p == L'0') c.zero = true;
        else if (*p == L'+') c.plus = true;
        else if (*p == L' ') c.space = true;
        else if (*p == L'#') c.alternate = true;
        else break;
    }
    // A '*' width is taken from the arguments; a negative one means left alignment with its
    // magnitude as width.
    if (*p == L'*') {
        c.width = va_arg(args, int);
        if (c.width < 0) {
            c.left = true;
            c.width = -c.width;
        }
        ++p;
    } else {
        while (*p >= L'0' && *p <= L'9')
            c.width = c.width * 10 + (*p++ - L'0');
    }
    if (*p == L'.') {
        ++p;
        c.precision = 0;
        if (*p == L'*') {
            // A negative '*' precision stays negative, and every later check treats it as if no
            // precision were given.
            c.precision = va_arg(args, int);
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9')
                c.precision = c.precision * 10 + (*p++ - L'0');
        }
    }
    // The longer prefixes are tested first, so "%I64d" is not read as "I" followed by text and
    // "%lld" is not read as a single l.
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') { c.size = Conversion::Wide64; p += 3; }
    else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') { c.size = Conversion::Long; p += 3; }
    else if (p[0] == L'l' && p[1] == L'l') { c.size = Conversion::Wide64; p += 2; }
    else if (*p == L'I' || *p == L'z') { c.size = Conversion::Wide64; ++p; }
    else if (*p == L'l' || *p == L'w') { c.size = Conversion::Long; ++p; }
    else if (*p == L'h') { c.size = Conversion::Short; ++p; }
    return p;
}

// The va_list is passed on by reference to every helper, so each conversion consumes the next
// argument in order; literal runs are appended whole.
std::wstring FormatText(const wchar_t* format, va_list args)
{
    std::wstring out;
    if (format == nullptr)
        return out;
    for (const wchar_t* p = format; *p != L'\0';) {
        if (*p != L'%') {
            const wchar_t* run = p;
            while (*p != L'\0' && *p != L'%')
                ++p;
            out.append(run, p);
            continue;
        }
        // The start is kept so that unknown or cut-off conversions can be copied out exactly as
        // written.
        const wchar_t* start = p++;
        if (*p == L'%') {
            out += L'%';
            ++p;
            continue;
        }
        Conversion c;
        p = ParseConversion(p, c, args);
        wchar_t type = *p;
        switch (type) {
        case L'd': case L'i': case L'u': case L'x': case L'X': case L'o':
            PutInteger(out, c, type, args);
            break;
        // Windows wide-printf rules: %s is wide unless h is given, while %S is narrow unless l or
        // w is given; %c and %C follow the same pattern.
        case L's':
            PutString(out, c, c.size == Conversion::Short, args);
            break;
        case L'S':
            PutString(out, c, c.size != Conversion::Long, args);
            break;
        case L'c':
            PutCharacter(out, c, c.size == Conversion::Short, args);
            break;
        case L'C':
            PutCharacter(out, c, c.size != Conversion::Long, args);
            break;
        case L'\0':
            out.append(start, p);   // a lone "%" at the end stays as written
            return out;
        default:
            out.append(start, p + 1);   // unknown conversions are shown, not guessed
            break;
        }
        // Steps past the conversion character.
        ++p;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Variable expansion.

bool IsNameCharacter(wchar_t c)
{
    // Only ASCII letters, digits, '_' and '$' belong to a name; a bare %name reference ends at the
    // first other character.
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'$';
}

// Declared ahead because ExpandReference expands bracketed names and function arguments
// recursively.
std::wstring Expand(const wchar_t* text, size_t length);

// Digits of a decimal number grouped by thousands; anything after the integer
// part (a fraction, text) is kept as it is.
std::wstring GroupDigits(const std::wstring& number)
{
    // Leading whitespace is dropped and a sign kept; " -1234567.89" gives "-1,234,567.89", since a
    // comma goes before a digit whenever the digits left, counting it, are a multiple of three.
    size_t start = 0;
    while (start < number.size() && iswspace(number[start]))
        ++start;
    size_t digits = start;
    if (digits < number.size() && (number[digits] == L'-' || number[digits] == L'+'))
        ++digits;
    size_t end = digits;
    while (end < number.size() && number[end] >= L'0' && number[end] <= L'9')
        ++end;
    std::wstring out = number.substr(start, digits - start);
    for (size_t i = digits; i < end; ++i) {
        if (i > digits && (end - i) % 3 == 0)
            out += L',';
        out += number[i];
    }
    out += number.substr(end);
    return out;
}

// Lookup order: host variables, then registered functions, then the three zero defaults, then the
// process environment; an empty string means no value.
std::wstring VariableValue(const wchar_t* name, size_t length)
{
    HostVariableFunction function = nullptr;
    {
        StateGuard guard;
        if (const NamedText* variable = FindNamed(hostVariables, name, length))
            return variable->value;
        if (const NamedFunction* entry = FindNamed(variableFunctions, name, length))
            function = entry->function;
    }
    // The callback runs outside the lock, so it may itself call host functions such as
    // ExpandVariables; a nonzero return gives an empty value.
    if (function != nullptr) {
        std::vector<wchar_t> result(kPathChars, L'\0');
        if (function(result.data()) != 0)
            return std::wstring();
        // Forces termination at the end of the buffer; the value ends at the first NUL.
        result.back() = L'\0';
        return result.data();
    }
    // These three names give "0" unless a host variable or function supplies them; the environment
    // is never consulted for them.
    static const wchar_t* const zeroByDefault[] = {L"_batch", L"_transient", L"_pipe"};
    for (const wchar_t* known : zeroByDefault)
        if (SameName(known, name, length))
            return L"0";
    std::wstring key(name, length);
    DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0)
        return std::wstring();
    std::wstring value(size, L'\0');
    DWORD got = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    // If the value grew between the two calls, got is at least size and the result is empty rather
    // than partial.
    value.resize(got < size ? got : 0);
    return value;
}

// Finds the "]" that closes the "[" before `p`, honouring nested brackets.
const wchar_t* ClosingBracket(const wchar_t* p, const wchar_t* end)
{
    // Depth counting: in "%[a[b]c]" the search returns the last bracket, not the one after b.
    int depth = 1;
    for (; p < end; ++p) {
        if (*p == L'[')
            ++depth;
        else if (*p == L']' && --depth == 0)
            return p;
    }
    return nullptr;
}

// Expands one reference at `p` (just after "%"); returns where scanning goes on,
// or null when this "%" starts no reference and is kept as written.
const wchar_t* ExpandReference(const wchar_t* p, const wchar_t* end, std::wstring& out)
{
    // "%%" gives one literal '%'.
    if (p < end && *p == L'%') {
        out += L'%';
        return p + 1;
    }
    // The bracketed text is expanded first, so "%[x%y]" looks up x followed by y's value; an
    // unclosed bracket leaves the '%' literal.
    if (p < end && *p == L'[') {
        const wchar_t* close = ClosingBracket(p + 1, end);
        if (close == nullptr)
            return nullptr;
        std::wstring name = Expand(p + 1, static_cast<size_t>(close - p - 1));
        out += VariableValue(name.data(), name.size());
        return close + 1;
    }
    // "%@comma[1234]" gives "1,234"; the name must be followed directly by '[', otherwise the '%'
    // stays literal.
    if (p < end && *p == L'@') {
        const wchar_t* nameEnd = p + 1;
        while (nameEnd < end && IsNameCharacter(*nameEnd))
            ++nameEnd;
        if (nameEnd >= end || *nameEnd != L'[')
            return nullptr;
        const wchar_t* close = ClosingBracket(nameEnd + 1, end);
        if (close == nullptr)
            return nullptr;
        std::wstring argument = Expand(nameEnd + 1, static_cast<size_t>(close - nameEnd - 1));
        if (SameName(L"comma", p + 1, static_cast<size_t>(nameEnd - p - 1)))
            out += GroupDigits(argument);
        return close + 1;   // an unknown function gives nothing
    }
    // A bare name is not closed by a '%': "%foo%" gives foo's value followed by a literal '%',
    // because the trailing '%' starts no reference.
    const wchar_t* nameEnd = p;
    while (nameEnd < end && IsNameCharacter(*nameEnd))
        ++nameEnd;
    if (nameEnd == p)
        return nullptr;
    out += VariableValue(p, static_cast<size_t>(nameEnd - p));
    return nameEnd;
}

// A single pass bounded by length, not by a terminator; inserted values are not scanned again, so
// a '%' inside a value stays literal.
std::wstring Expand(const wchar_t* text, size_t length)
{
    std::wstring out;
    const wchar_t* end = text + length;
    for (const wchar_t* p = text; p < end;) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        const wchar_t* next = ExpandReference(p + 1, end, out);
        if (next == nullptr) {
            out += *p++;
            continue;
        }
        p = next;
    }
    return out;
}

// ---------------------------------------------------------------------------

bool UnusableName(const wchar_t* name)
{
    // Empty names, control characters below 32 and any of <>|"*? are rejected before the path is
    // resolved.
    if (name == nullptr || *name == L'\0')
        return true;
    for (const wchar_t* p = name; *p != L'\0'; ++p)
        if (*p < 32 || wcschr(L"<>|\"*?", *p) != nullptr)
            return true;
    return false;
}

void CopyBounded(wchar_t* destination, size_t capacity, const std::wstring& text)
{
    // Capacity counts the terminator and must be at least 1; longer text is cut to capacity - 1
    // units.
    size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(destination, length);
    destination[length] = L'\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// The host functions.

extern "C" int Printf(const wchar_t* format, ...)
{
    // Returns the number of UTF-16 units formatted, whether they were captured, written or lost to
    // a failed write.
    va_list args;
    va_start(args, format);
    std::wstring text = FormatText(format, args);
    va_end(args);
    Emit(Stream::Output, GetStdHandle(STD_OUTPUT_HANDLE), text);
    return static_cast<int>(text.size());
}

extern "C" int Qprintf(HANDLE output, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatText(format, args);
    va_end(args);
    // Captured only when the given handle equals the current standard output or error handle.
    Emit(StreamOf(output), output, text);
    return static_cast<int>(text.size());
}

extern "C" int QPuts(const wchar_t* text)
{
    // A null text prints nothing; no line end is added.
    std::wstring copy = text == nullptr ? std::wstring() : std::wstring(text);
    Emit(Stream::Output, GetStdHandle(STD_OUTPUT_HANDLE), copy);
    return static_cast<int>(copy.size());
}

// The flag is ignored and the buffer is expanded in place; it must hold 8,192 wide characters,
// since up to 8,191 plus a terminator are written whatever the input length.
extern "C" int ExpandVariables(wchar_t* buffer, int /*flag*/)
{
    if (buffer == nullptr)
        return -1;
    std::wstring result = Expand(buffer, wcslen(buffer));
    // A 9,000-character expansion is cut to 8,191 characters plus a terminator.
    if (result.size() > kExpandLimit)
        result.resize(kExpandLimit);
    CopyBounded(buffer, kExpandLimit + 1, result);
    return 0;
}

extern "C" int QueryTrueName(const wchar_t* name, wchar_t* result)
{
    if (result == nullptr)
        return -1;
    // The result is cleared first, so every failure leaves an empty string behind.
    result[0] = L'\0';
    if (name == nullptr)
        return -1;
    {
        StateGuard guard;
        // Scripts are checked before the name's validity, so a script can answer a name
        // UnusableName would reject; a scripted empty result fails with an empty string.
        if (const NamedText* script = FindNamed(trueNameScripts, name, wcslen(name))) {
            CopyBounded(result, kPathChars, script->value);
            return script->value.empty() ? ERROR_INVALID_NAME : 0;
        }
    }
    if (UnusableName(name))
        return ERROR_INVALID_NAME;
    DWORD length = GetFullPathNameW(name, static_cast<DWORD>(kPathChars), result, nullptr);
    // GetFullPathNameW returns the size it needs when the result does not fit, so a length of
    // kPathChars or more means it did not fit.
    if (length == 0 || length >= kPathChars) {
        result[0] = L'\0';
        return ERROR_INVALID_NAME;
    }
    return 0;
}

extern "C" int QueryIsDirectory(const wchar_t* path)
{
    if (path == nullptr)
        return 0;
    DWORD attributes = GetFileAttributesW(path);
    // Returns 1 only for an existing directory; a missing path or a file gives 0.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Exported as ?TakeCommandIPC@@YAHPEA_W0@Z (see TakeCmd.def).
extern "C" int TakeCommandIpc(wchar_t* request, wchar_t* reply)
{
    if (reply == nullptr)
        return -1;
    // Only the request "HWND", in any case, is answered; any other request gets an empty reply and
    // -1.
    if (request == nullptr || CompareStringOrdinal(request, -1, L"HWND", -1, TRUE) != CSTR_EQUAL) {
        reply[0] = L'\0';
        return -1;
    }
    std::wstring text;
    {
        StateGuard guard;
        if (ipcReplyScripted)
            text = ipcReply;
    }
    // The console window's handle, in decimal, is used only when no reply is scripted; without a
    // console the reply is empty but the call still returns 0.
    if (text.empty() && !ipcReplyScripted) {
        HWND window = GetConsoleWindow();
        if (window != nullptr)
            text = std::to_wstring(reinterpret_cast<uintptr_t>(window));
    }
    CopyBounded(reply, kReplyChars, text);
    return 0;
}

// ---------------------------------------------------------------------------
// The test interface.

void HostReset()
{
    // Registered variable functions are not cleared here: they survive a reset.
    StateGuard guard;
    hostVariables.clear();
    trueNameScripts.clear();
    ipcReply.clear();
    ipcReplyScripted = false;
    capturing = false;
    capturedOutput.clear();
    capturedError.clear();
}

// A null value removes the variable; an existing entry keeps its first spelling of the name and
// takes the new value.
void HostSetVariable(const wchar_t* name, const wchar_t* value)
{
    if (name == nullptr)
        return;
    StateGuard guard;
    if (value == nullptr) {
        RemoveNamed(hostVariables, name);
        return;
    }
    if (NamedText* variable = FindNamed(hostVariables, name, wcslen(name)))
        variable->value = value;
    else
        hostVariables.push_back({name, value});
}

void HostSetIpcReply(const wchar_t* reply)
{
    StateGuard guard;
    // A null reply goes back to the console-window default, while "" scripts an empty reply.
    ipcReplyScripted = reply != nullptr;
    ipcReply = reply == nullptr ? L"" : reply;
}

// A null name clears every script; a null result scripts a failure for that name.
void HostSetTrueName(const wchar_t* name, const wchar_t* result)
{
    StateGuard guard;
    if (name == nullptr) {
        trueNameScripts.clear();
        return;
    }
    std::wstring value = result == nullptr ? L"" : result;
    if (NamedText* script = FindNamed(trueNameScripts, name, wcslen(name)))
        script->value = value;
    else
        trueNameScripts.push_back({name, value});
}

void HostCaptureOutput(BOOL on)
{
    StateGuard guard;
    // Turning capture off keeps the text already captured.
    capturing = on != FALSE;
}

const wchar_t* HostStandardOutput()
{
    StateGuard guard;
    // The pointer refers to the captured string itself; a later capture, HostClearOutput or
    // HostReset changes it, so copy the text before the host writes again.
    return capturedOutput.c_str();
}

const wchar_t* HostStandardError()
{
    StateGuard guard;
    return capturedError.c_str();
}

void HostClearOutput()
{
    // Capturing stays on or off as it was.
    StateGuard guard;
    capturedOutput.clear();
    capturedError.clear();
}

void HostRegisterVariableFunction(const wchar_t* name, HostVariableFunction function)
{
    if (name == nullptr)
        return;
    StateGuard guard;
    // A null function unregisters the name; registering again replaces the function without adding
    // a second entry.
    if (function == nullptr) {
        RemoveNamed(variableFunctions, name);
        return;
    }
    if (NamedFunction* entry = FindNamed(variableFunctions, name, wcslen(name)))
        entry->function = function;
    else
        variableFunctions.push_back({name, function});
}

// The command line's arguments: one pass over the text, with double-quote
// grouping, run-together switches split at "/" ("/H/L" is two switches), and
// addresses of the form "letter://" kept whole. Also the number parser of the
// option values.
#include "command/Arguments.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "plugin/HostApi.h"
#include "plugin/Plugin.h"

ArgumentTableRecord ArgumentTable;

namespace {

// A character is stored only below this position, so the terminator that
// follows it always fits in the storage.
constexpr int kLastCharacterPosition = kArgumentStorage - 1;

// Where the scan stands: the argument being collected and the storage used.
struct SplitState {
    int position = 0;     // next free unit of storage
    int completed = 0;    // arguments finished so far
    int length = 0;       // characters of the open argument; 0: none open
    bool quoted = false;
    bool urlSeen = false; // the open argument holds "letter://"
};

bool IsWhiteSpace(wchar_t c)
{
    return std::iswspace(c) != 0;
}

const wchar_t* OpenArgument(const SplitState& state)
{
    return ArgumentTable.items[state.completed];
}

void EndArgument(SplitState& state)
{
    ArgumentTable.storage[state.position++] = L'\0';
    ArgumentTable.lengths[state.completed] = state.length;
    ++state.completed;
    state.length = 0;
    state.urlSeen = false;
}

// A "/" splits a switch from the one before it ("/H/L"), but never inside
// quotes, never a text that is not a switch ("a/b"), never the second
// character ("//x"), and never inside an address ("/X:http://host/a.css").
bool SlashStartsNewArgument(const SplitState& state)
{
    return !state.quoted && state.length >= 2 && OpenArgument(state)[0] == L'/' && !state.urlSeen;
}

// "letter://": the colon follows a letter of the argument and two slashes
// follow it in the text. `next` is the text right after the colon.
bool ColonStartsAddress(const SplitState& state, const wchar_t* next)
{
    if (state.length < 2)
        return false;
    const wchar_t before = OpenArgument(state)[state.length - 2];
    return std::iswalpha(before) != 0 && next[0] == L'/' && next[1] == L'/';
}

int ReportOverflow(int position)
{
    PrintErrorPrefix();
    Qprintf(GetStdHandle(STD_ERROR_HANDLE), L"Buffer overflow: b = %d, MAX_ARG_LEN = %d \r\n", position,
            kArgumentStorage);
    return -1;
}

// Appends c to the open argument, opening one when none is. Returns false on
// a storage overflow. Past the last argument the table holds, c is dropped.
bool StoreCharacter(SplitState& state, wchar_t c, const wchar_t* next)
{
    if (state.position >= kLastCharacterPosition)
        return false;
    if (state.completed >= kMaxArguments)
        return true;
    if (state.length == 0)
        ArgumentTable.items[state.completed] = &ArgumentTable.storage[state.position];
    ArgumentTable.storage[state.position++] = c;
    ++state.length;
    if (c == L':' && ColonStartsAddress(state, next))
        state.urlSeen = true;
    return true;
}

// Blanks at the end of an argument can only have come from inside quotes
// ("a b "); they are never part of a name or a value.
void TrimTrailingWhiteSpace(int count)
{
    for (int i = 0; i < count; ++i) {
        wchar_t* item = ArgumentTable.items[i];
        int32_t& length = ArgumentTable.lengths[i];
        while (length > 0 && IsWhiteSpace(item[length - 1]))
            item[--length] = L'\0';
    }
}

void ClearArgumentTable()
{
    ArgumentTable.count = 0;
    std::memset(ArgumentTable.items, 0, sizeof ArgumentTable.items);
    std::memset(ArgumentTable.lengths, 0, sizeof ArgumentTable.lengths);
    ArgumentTable.storage[0] = L'\0';
}

bool IsDigitOfBase(wchar_t c, int base)
{
    if (c >= L'0' && c <= L'9')
        return true;
    return base == 16 && ((c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'));
}

} // namespace

int SplitArguments(const wchar_t* text)
{
    if (text == nullptr)
        return -1;
    ClearArgumentTable();

    SplitState state;
    for (const wchar_t* at = text;; ++at) {
        const wchar_t c = *at;
        if (c == L'"') {
            state.quoted = !state.quoted;
            continue;
        }
        if (!state.quoted && IsWhiteSpace(c)) {
            if (state.length > 0)
                EndArgument(state);
            continue;
        }
        if (c == L'\0') {
            if (state.length > 0)
                EndArgument(state);
            break;
        }
        if (c == L'/' && SlashStartsNewArgument(state))
            EndArgument(state);
        if (!StoreCharacter(state, c, at + 1))
            return ReportOverflow(state.position);
    }

    TrimTrailingWhiteSpace(state.completed);
    ArgumentTable.count = state.completed;
    return state.completed;
}

int ParseNumber(const wchar_t* text, uint32_t* value)
{
    if (value == nullptr || text == nullptr)
        return -1;

    const wchar_t* digits = text;
    int base = 10;
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X') && IsDigitOfBase(text[2], 16)) {
        digits = text + 2;
        base = 16;
    } else if (!IsDigitOfBase(text[0], 10)) {
        return -1;
    }

    // Only plain digits up to the end: the runtime's converter would also take
    // a second "0x" after the first, or digits of other scripts.
    for (const wchar_t* at = digits; *at != L'\0'; ++at) {
        if (!IsDigitOfBase(*at, base))
            return -1;
    }

    errno = 0;
    wchar_t* end = nullptr;
    const long number = std::wcstol(digits, &end, base);
    if (errno == ERANGE || end == digits || *end != L'\0' || number < 0)
        return -1;
    *value = static_cast<uint32_t>(number);
    return 0;
}

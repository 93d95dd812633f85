// The command line's meaning: each argument, in order, is matched against the
// option rules below and applied at once; the first bad one ends the run with
// a message on standard error.
#include "command/Options.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "command/Arguments.h"
#include "command/Destinations.h"
#include "output/Colour.h"
#include "plugin/HostApi.h"
#include "plugin/Plugin.h"

namespace {

constexpr int kHelpShown = 0;
constexpr int kCommandLineError = 1;

constexpr uint32_t kSmallestFontSize = 6;
constexpr uint32_t kLargestFontSize = 48;
constexpr uint32_t kPaletteColours = 16;

const wchar_t kSuboptionHelp[] =
    L"VANTORLE /N:  \u2014 disable features\n"
    L"\n"
    L"\tB\tdo not write a Byte Order Mark\n"
    L"\tC\tdo not save colors\n"
    L"\tD\tdisable the \u2018Save As\u2019 dialog\n"
    L"\tH\tdisable the custom hook procedure for the dialog\n"
    L"\tI\tdo not create an RTF info block\n"
    L"\tR\tdo not add the formatted clipboard copies\n"
    L"\tT\tdisable the \u2018Save as type:\u2019 control in the dialog\n";

// What the options write to.
struct RunSettings {
    CommandSettings& settings;
    ScreenCapture& capture;
};

// ---------------------------------------------------------------------------
// Text helpers. Options are ASCII, so case is folded for a to z only.

wchar_t UpperCase(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

void UpperCaseInPlace(wchar_t* text)
{
    for (; *text != L'\0'; ++text)
        *text = UpperCase(*text);
}

// Length of `prefix` when `text` starts with it, ignoring case; else 0.
int MatchPrefix(const wchar_t* text, const wchar_t* prefix)
{
    int n = 0;
    for (; prefix[n] != L'\0'; ++n) {
        if (UpperCase(text[n]) != UpperCase(prefix[n]))
            return 0;
    }
    return n;
}

bool SameIgnoringCase(const wchar_t* text, const wchar_t* other)
{
    const int n = MatchPrefix(text, other);
    return n > 0 && text[n] == L'\0';
}

// A value follows its option directly or after one ":" or "=".
wchar_t* SkipValueSeparator(wchar_t* text)
{
    return (*text == L':' || *text == L'=') ? text + 1 : text;
}

void SetLineEnd(ScreenCapture& capture, const wchar_t* lineEnd)
{
    constexpr int kRoom = sizeof capture.lineEnd / sizeof capture.lineEnd[0] - 1;
    int i = 0;
    for (; i < kRoom && lineEnd[i] != L'\0'; ++i)
        capture.lineEnd[i] = lineEnd[i];
    capture.lineEnd[i] = L'\0';
}

// ---------------------------------------------------------------------------
// Messages. Argument text is only ever a value for a fixed format.

enum class Complaint { BadColour, BadFontSize, UnknownOption, SyntaxError, BadFileName, UnknownPalette,
                       BadPaletteColour };

const wchar_t* const kComplaintFormats[] = {
    L"Bad color name: \"%s\"\r\n",
    L"Bad font size: \"%s\"\r\n",
    L"Unknown option: \"%s\"\r\n",
    L"Syntax error: \"%s\"\r\n",
    L"Bad filename: \"%s\"\r\n",
    L"Unknown palette: \"%s\"\r\n",
    L"Bad palette color: \"%s\"\r\n",
};

HANDLE StandardError()
{
    return GetStdHandle(STD_ERROR_HANDLE);
}

// Upper-cases the whole argument in place, then quotes `quoted` (the argument
// itself or its value part, which lies inside it).
int Complain(Complaint complaint, wchar_t* argument, const wchar_t* quoted)
{
    UpperCaseInPlace(argument);
    PrintErrorPrefix();
    Qprintf(StandardError(), kComplaintFormats[static_cast<int>(complaint)], quoted);
    return kCommandLineError;
}

int ComplainFontSizeRange(uint32_t size)
{
    PrintErrorPrefix();
    Qprintf(StandardError(), L"Font size must be %u to %u: %u\r\n", kSmallestFontSize, kLargestFontSize, size);
    return kCommandLineError;
}

int ComplainPaletteSize(uint32_t count)
{
    PrintErrorPrefix();
    Qprintf(StandardError(), L"Palette must have %u colors: %u\r\n", kPaletteColours, count);
    return kCommandLineError;
}

int ComplainSuboption(wchar_t letter)
{
    PrintErrorPrefix();
    Qprintf(StandardError(), L"Unknown suboption: /N:%c\r\n", letter);
    return kCommandLineError;
}

// ---------------------------------------------------------------------------
// The options. Each returns kContinueRun or the exit code that ends the run.
// `value` is the rest of the argument after the option's name (and after one
// ":" or "=" for the options that take a value).

using OptionAction = int (*)(RunSettings& run, wchar_t* argument, wchar_t* value);

int ShowCommandHelp(RunSettings&, wchar_t* argument, wchar_t*)
{
    // "/??" asks for the version lines as well.
    ShowHelp(argument[2] == L'?' ? 1 : 0);
    return kHelpShown;
}

int SetPageColour(RunSettings& run, wchar_t* argument, wchar_t* value)
{
    const ColourValue colour = ParseColour(value);
    if (colour == kNoColour)
        return Complain(Complaint::BadColour, argument, value);
    run.capture.pageColour = colour;
    return kContinueRun;
}

int SetFontSize(RunSettings& run, wchar_t* argument, wchar_t* value)
{
    uint32_t size = 0;
    if (ParseNumber(value, &size) != 0)
        return Complain(Complaint::BadFontSize, argument, value);
    if (size < kSmallestFontSize || size > kLargestFontSize)
        return ComplainFontSizeRange(size);
    run.capture.fontSize = size;
    return kContinueRun;
}

// One letter of /N; kContinueRun, or the exit code for "?" and unknown letters.
int ApplySuboption(RunSettings& run, wchar_t letter)
{
    CommandSettings& settings = run.settings;
    switch (letter) {
    case L'?': QPuts(kSuboptionHelp); return kHelpShown;
    case L'B': settings.saveFlags |= NoBom; break;
    case L'C': settings.noColours = true; break;
    case L'D': settings.noDialog = true; break;
    case L'F': settings.quiet = true; break;
    case L'H': settings.dialogHook = false; break;
    case L'I': settings.saveFlags |= NoRtfInfo; break;
    case L'R': settings.noRichClipboard = true; break;
    case L'T': settings.dialogFlags |= DisableTypeControl; break;
    case L'Y': settings.dialogFlags |= NoExtensionTracking; break;
    default: return ComplainSuboption(letter);
    }
    return kContinueRun;
}

int ApplySuboptions(RunSettings& run, wchar_t*, wchar_t* value)
{
    for (; *value != L'\0'; ++value) {
        const int result = ApplySuboption(run, UpperCase(*value));
        if (result != kContinueRun)
            return result;
    }
    return kContinueRun;
}

// 8 or 16, optionally after "TF" and then "-": /U8, /U-16, /UTF8, /UTF-16.
int SetEncoding(RunSettings& run, wchar_t* argument, wchar_t* value)
{
    const wchar_t* rest = value + MatchPrefix(value, L"TF");
    if (*rest == L'-')
        ++rest;
    if (SameIgnoringCase(rest, L"8"))
        run.settings.encoding = Utf8;
    else if (SameIgnoringCase(rest, L"16"))
        run.settings.encoding = Utf16;
    else
        return Complain(Complaint::UnknownOption, argument, argument);
    return kContinueRun;
}

// /P: sixteen colours separated by commas, in console order, each a "#" code
// or a name as /BG takes them; blanks around a colour are ignored.
int SetOwnPalette(RunSettings& run, wchar_t* argument, const wchar_t* value)
{
    CommandSettings& settings = run.settings;
    uint32_t count = 0;
    for (const wchar_t* item = value;; ++item) {
        const wchar_t* end = item;
        while (*end != L'\0' && *end != L',')
            ++end;
        // One colour, blanks trimmed, in a buffer of its own (a longer one is no colour).
        wchar_t colourText[kMessageChars];
        const wchar_t* first = item;
        const wchar_t* last = end;
        while (first < last && (*first == L' ' || *first == L'\t'))
            ++first;
        while (last > first && (last[-1] == L' ' || last[-1] == L'\t'))
            --last;
        const size_t length = static_cast<size_t>(last - first) < kMessageChars - 1
            ? static_cast<size_t>(last - first) : kMessageChars - 1;
        wmemcpy(colourText, first, length);
        colourText[length] = L'\0';
        const ColourValue colour = static_cast<size_t>(last - first) == length ? ParseColour(colourText) : kNoColour;
        if (colour == kNoColour) {
            UpperCaseInPlace(colourText);
            return Complain(Complaint::BadPaletteColour, argument, colourText);
        }
        if (count < kPaletteColours)
            settings.userColours[count] = colour;
        ++count;
        if (*end == L'\0')
            break;
        item = end;
    }
    if (count != kPaletteColours)
        return ComplainPaletteSize(count);
    settings.userPalette = settings.userColours;
    return kContinueRun;
}

// /P:name or /P:#rrggbb,...; the last of /P and /CP wins.
int SetPalette(RunSettings& run, wchar_t* argument, wchar_t* value)
{
    run.settings.consolePalette = false;
    if (value[0] == L'#' || wcschr(value, L',') != nullptr)
        return SetOwnPalette(run, argument, value);
    const ColourValue* scheme = FindColourScheme(value);
    if (scheme == nullptr)
        return Complain(Complaint::UnknownPalette, argument, value);
    run.settings.userPalette = scheme;
    return kContinueRun;
}

// The value stays in the argument table for the rest of the run; empty means none.
const wchar_t* OptionalText(const wchar_t* value)
{
    return *value != L'\0' ? value : nullptr;
}

int SetStyleSheet(RunSettings& run, wchar_t*, wchar_t* value)
{
    run.capture.styleSheet = OptionalText(value);
    return kContinueRun;
}

int SetPreStyle(RunSettings& run, wchar_t*, wchar_t* value)
{
    run.capture.preStyle = OptionalText(value);
    return kContinueRun;
}

int SetConsolePalette(RunSettings& run, wchar_t*, wchar_t*)
{
    run.settings.consolePalette = true;
    run.settings.userPalette = nullptr;
    return kContinueRun;
}
int SetLineEndCr(RunSettings& run, wchar_t*, wchar_t*) { SetLineEnd(run.capture, L"\r"); return kContinueRun; }
int SetLineEndCrLf(RunSettings& run, wchar_t*, wchar_t*) { SetLineEnd(run.capture, L"\r\n"); return kContinueRun; }
int SetLineEndLf(RunSettings& run, wchar_t*, wchar_t*) { SetLineEnd(run.capture, L"\n"); return kContinueRun; }
int SetNoColours(RunSettings& run, wchar_t*, wchar_t*) { run.settings.noColours = true; return kContinueRun; }
int SetHtmlMode(RunSettings& run, wchar_t*, wchar_t*) { run.settings.mode = HtmlMode; return kContinueRun; }
int SetRtfMode(RunSettings& run, wchar_t*, wchar_t*) { run.settings.mode = RtfMode; return kContinueRun; }
int SetSvgMode(RunSettings& run, wchar_t*, wchar_t*) { run.settings.mode = SvgMode; return kContinueRun; }
int SetAnsiMode(RunSettings& run, wchar_t*, wchar_t*) { run.settings.mode = AnsiMode; return kContinueRun; }
int SetLineNumbers(RunSettings& run, wchar_t*, wchar_t*) { run.settings.saveFlags |= LineNumbers; return kContinueRun; }
int SetHeaderLine(RunSettings& run, wchar_t*, wchar_t*) { run.settings.saveFlags |= HeaderLine; return kContinueRun; }
int SetFullWidth(RunSettings& run, wchar_t*, wchar_t*) { run.settings.saveFlags |= FullWidth; return kContinueRun; }
int SetOpenWhenDone(RunSettings& run, wchar_t*, wchar_t*) { run.settings.openWhenDone = true; return kContinueRun; }
int SetQuiet(RunSettings& run, wchar_t*, wchar_t*) { run.settings.quiet = true; return kContinueRun; }
int SetVisibleOnly(RunSettings& run, wchar_t*, wchar_t*) { run.settings.visibleOnly = true; return kContinueRun; }

enum class Match {
    Whole,        // the argument is the option, nothing more
    Value,        // the option's name begins the argument; the rest, after one ":" or "=", is its value
    HelpRequest,  // the argument begins with exactly "/?"
};

struct OptionRule {
    const wchar_t* name;
    Match match;
    OptionAction action;
};

// Tried in this order; the first match decides. An argument that begins with
// the name of a Value option is always that option ("/NEL" is /N with E and
// L), and a Whole option matches nothing longer ("/HELP" is unknown).
const OptionRule kOptionRules[] = {
    {L"/?", Match::HelpRequest, ShowCommandHelp},
    {L"/A", Match::Whole, SetAnsiMode},
    {L"/BG", Match::Value, SetPageColour},
    {L"/CP", Match::Whole, SetConsolePalette},
    {L"/CR", Match::Whole, SetLineEndCr},
    {L"/CRLF", Match::Whole, SetLineEndCrLf},
    {L"/D", Match::Whole, SetNoColours},
    {L"/FS", Match::Value, SetFontSize},
    {L"/H", Match::Whole, SetHtmlMode},
    {L"/L", Match::Whole, SetLineNumbers},
    {L"/LF", Match::Whole, SetLineEndLf},
    {L"/N", Match::Value, ApplySuboptions},
    {L"/O", Match::Whole, SetOpenWhenDone},
    {L"/P", Match::Value, SetPalette},
    {L"/Q", Match::Whole, SetQuiet},
    {L"/R", Match::Whole, SetRtfMode},
    {L"/S", Match::Whole, SetSvgMode},
    {L"/T", Match::Whole, SetHeaderLine},
    {L"/U", Match::Value, SetEncoding},
    {L"/V", Match::Whole, SetVisibleOnly},
    {L"/W", Match::Whole, SetFullWidth},
    {L"/X", Match::Value, SetStyleSheet},
    {L"/Y", Match::Value, SetPreStyle},
};

// The value of `argument` under `rule`, or null when the rule does not match.
wchar_t* MatchRule(const OptionRule& rule, wchar_t* argument)
{
    const int n = MatchPrefix(argument, rule.name);
    if (n == 0)
        return nullptr;
    switch (rule.match) {
    case Match::Whole: return argument[n] == L'\0' ? argument + n : nullptr;
    case Match::Value: return SkipValueSeparator(argument + n);
    case Match::HelpRequest: return argument + n;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The file name: one per command line, "CLIP:" for the clipboard, "-" for
// standard output, anything else made a full path by the host.

int TakeFileName(RunSettings& run, wchar_t* argument)
{
    CommandSettings& settings = run.settings;
    if (settings.toClipboard || settings.fileName[0] != L'\0')
        return Complain(Complaint::SyntaxError, argument, argument);

    if (SameIgnoringCase(argument, L"clip:")) {
        MakeTempFileName(settings.fileName);
        settings.toClipboard = true;
        return kContinueRun;
    }
    // The output stream knows "-" as standard output; as a path it would
    // become a file named "-" in the current directory.
    if (argument[0] == L'-' && argument[1] == L'\0') {
        settings.fileName[0] = L'-';
        settings.fileName[1] = L'\0';
        return kContinueRun;
    }

    settings.fileName[0] = L'\0';
    QueryTrueName(argument, settings.fileName);
    settings.fileName[kPathChars - 1] = L'\0';
    if (settings.fileName[0] == L'\0')
        return Complain(Complaint::BadFileName, argument, argument);
    return kContinueRun;
}

int ApplyArgument(RunSettings& run, wchar_t* argument)
{
    for (const OptionRule& rule : kOptionRules) {
        if (wchar_t* value = MatchRule(rule, argument))
            return rule.action(run, argument, value);
    }
    if (argument[0] == L'/')
        return Complain(Complaint::UnknownOption, argument, argument);
    return TakeFileName(run, argument);
}

} // namespace

int ParseOptions(CommandSettings& settings, ScreenCapture& capture)
{
    RunSettings run{settings, capture};
    for (int i = 0; i < ArgumentTable.count && i < kMaxArguments; ++i) {
        wchar_t* argument = ArgumentTable.items[i];
        if (argument == nullptr)
            continue;
        const int result = ApplyArgument(run, argument);
        if (result != kContinueRun)
            return result;
    }
    return kContinueRun;
}

// Random command lines through the tokenizer and the option parser: whatever
// a command line holds, the split stays inside its table, every argument is
// made of the text's own characters in order, the parser ends with "go on",
// 0 or 1 with the matching output, and nothing outside the run's records is
// written.
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HostTestApi.h"
#include "command/Arguments.h"
#include "command/Options.h"
#include "command/RunRecords.h"

namespace {

constexpr int kCommandLines = 3000;

// ---------------------------------------------------------------------------
// Pieces of command lines

const wchar_t* const kOptions[] = {
    L"/?", L"/??", L"/?x", L"/BG", L"/CP", L"/CR", L"/CRLF", L"/D", L"/FS", L"/H", L"/L", L"/LF", L"/N",
    L"/O", L"/Q", L"/R", L"/T", L"/U", L"/V", L"/W", L"/X", L"/Y", L"/Z", L"/HELP", L"/NEL", L"/CRLFX",
    L"//", L"/", L"/UTF", L"/BGCOLOR",
};

const wchar_t* const kSeparators[] = {L"", L"", L":", L"=", L"::", L":=", L"=:"};

const wchar_t* const kValues[] = {
    L"", L"navy", L"Dark Grey", L"light goldenrod yellow", L"#1aF", L"#ABCDEF", L"#12G", L"gr-ey",
    L"12", L"0x1F", L"0xC", L"5", L"49", L"99999999999", L"0x", L"TF-8", L"tf16", L"-16", L"8", L"32",
    L"BCDFHITY", L"bq", L"?", L"B?", L"http://host/a.css", L"c:/s/a.css", L"font-family: Consolas;",
    L"color:red", L"x\"y", L"%s%s%s%n", L"%I64u%c%d",
};

// "unresolved.txt" and "long.txt" are scripted in the host (see SetUp).
const wchar_t* const kFileNames[] = {
    L"out.txt", L"CLIP:", L"clip:", L"Clip:", L"-", L"report.HTM", L"dir\\x.rtf", L"unresolved.txt",
    L"long.txt", L"NUL", L"\"a b.html\"", L"C:/x/y.rtf", L"%s.txt", L"a/b/c", L"x:", L"\"\"",
};

const wchar_t kWhiteSpace[] = {L' ', L'\t', L'\r', L'\n', L'\v', L'\f', 0x3000, 0x00A0, 0x2028, 0x0085};
const wchar_t kOddCharacters[] = {0xFFFF, 0xFEFF, 0x2014, 0x00E9, 0x4E2D, 0x0660, 0xFF11};

// One unit of noise: the characters the tokenizer treats specially, white
// space of all kinds, and characters from outside ASCII and the BMP.
void AppendNoise(Random& random, std::wstring& text)
{
    switch (random.Below(12)) {
    case 0: text += L'"'; break;
    case 1: text += L'/'; break;
    case 2: text += L':'; break;
    case 3: text += L'='; break;
    case 4: text += random.Pick(kWhiteSpace); break;
    case 5: text += L"\U0001F600"; break;                                       // a pair
    case 6: text += static_cast<wchar_t>(random.Between(0xD800, 0xDFFF)); break; // a lone half
    case 7: text += static_cast<wchar_t>(random.Between(1, 0x1F)); break;       // control
    case 8: text += random.Pick(kOddCharacters); break;
    case 9: text += L'%'; break;
    default: text += static_cast<wchar_t>(random.Between(L'!', L'~')); break;
    }
}

// An option in random case, with or without a separator and a value.
std::wstring RandomOption(Random& random)
{
    std::wstring option = random.Pick(kOptions);
    for (wchar_t& c : option) {
        if (random.Chance(50))
            c = static_cast<wchar_t>(std::towlower(c));
    }
    if (random.Chance(60))
        option += std::wstring(random.Pick(kSeparators)) + random.Pick(kValues);
    return option;
}

std::wstring RandomPiece(Random& random)
{
    switch (random.Below(10)) {
    case 0: case 1: case 2: case 3: case 4: return RandomOption(random);
    case 5: case 6: return random.Pick(kFileNames);
    default: {
        std::wstring noise;
        for (uint32_t n = random.Between(1, 12); n > 0; --n)
            AppendNoise(random, noise);
        return noise;
    }
    }
}

// Most pieces are apart; some run together ("/H/L"), some sit in quotes.
std::wstring RandomJoiner(Random& random)
{
    switch (random.Below(10)) {
    case 0: return L"";
    case 1: return L"\t";
    case 2: return L"  ";
    case 3: return L" \"";
    case 4: return L"\" ";
    default: return L" ";
    }
}

std::wstring PiecesLine(Random& random)
{
    std::wstring text;
    for (uint32_t n = random.Below(13); n > 0; --n)
        text += RandomPiece(random) + RandomJoiner(random);
    return text;
}

// One argument whose length lies around the storage's limit of 8,192 units.
std::wstring LongLine(Random& random)
{
    std::wstring text = random.Chance(50) ? L"/X" : L"";
    const uint32_t length = random.Between(8150, 8260);
    while (text.size() < length) {
        if (random.Chance(2))
            AppendNoise(random, text);
        else
            text += static_cast<wchar_t>(random.Between(L'a', L'z'));
    }
    return random.Chance(30) ? L"  " + text + L"  " : text;
}

// Around and past the table's 1,024 arguments.
std::wstring ManyArgumentsLine(Random& random)
{
    const wchar_t* const shapes[] = {L"/Q", L"/H/L", L"a", L"\"b c\"", L"/N:B", L"x.txt"};
    std::wstring text;
    for (uint32_t n = random.Between(1000, 1100); n > 0; --n) {
        text += random.Pick(shapes);
        text += random.Chance(5) ? L"\t" : L" ";
    }
    return text;
}

std::wstring NoiseLine(Random& random)
{
    std::wstring text;
    for (uint32_t n = random.Below(300); n > 0; --n)
        AppendNoise(random, text);
    return text;
}

std::wstring RandomCommandLine(Random& random)
{
    switch (random.Below(20)) {
    case 0: case 1: return LongLine(random);
    case 2: case 3: return ManyArgumentsLine(random);
    case 4: case 5: case 6: return NoiseLine(random);
    default: return PiecesLine(random);
    }
}

// ---------------------------------------------------------------------------
// Checks of the split

bool IsWhiteSpace(wchar_t c)
{
    return std::iswspace(c) != 0;
}

const wchar_t* StorageBegin()
{
    return ArgumentTable.storage;
}

const wchar_t* StorageEnd()
{
    return ArgumentTable.storage + kArgumentStorage;
}

// The table as the split left it: inside its storage, in order, each argument
// terminated where its length says, made of the text's characters in order.
void ExpectSoundTable(const std::wstring& text, int count)
{
    ASSERT_GE(count, 0);
    ASSERT_LE(count, kMaxArguments);
    ASSERT_EQ(ArgumentTable.count, count);
    const bool quoted = text.find(L'"') != std::wstring::npos;
    size_t textAt = 0;
    const wchar_t* previousEnd = StorageBegin();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("argument " + std::to_string(i));
        const wchar_t* item = ArgumentTable.items[i];
        const int32_t length = ArgumentTable.lengths[i];
        ASSERT_NE(item, nullptr);
        ASSERT_GE(item, previousEnd);
        ASSERT_GE(length, 0);
        ASSERT_LT(item + length, StorageEnd());
        ASSERT_EQ(item[length], L'\0');
        ASSERT_EQ(static_cast<int32_t>(wcslen(item)), length);
        for (int32_t k = 0; k < length; ++k) {
            ASSERT_NE(item[k], L'"');
            if (!quoted) {
                ASSERT_FALSE(IsWhiteSpace(item[k])) << "white space in an argument of an unquoted line";
            }
            textAt = text.find(item[k], textAt);
            ASSERT_NE(textAt, std::wstring::npos) << "a character the text does not hold, in this order";
            ++textAt;
        }
        previousEnd = item + length + 1;
    }
}

// For a line without quotes and slashes the arguments are simply its runs of
// non-blank characters.
std::vector<std::wstring> WordsOf(const std::wstring& text)
{
    std::vector<std::wstring> words;
    std::wstring word;
    for (wchar_t c : text) {
        if (IsWhiteSpace(c)) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

bool IsPlainWordsLine(const std::wstring& text)
{
    return text.find_first_of(L"\"/") == std::wstring::npos && text.size() < 4000 &&
           WordsOf(text).size() <= static_cast<size_t>(kMaxArguments);
}

// ---------------------------------------------------------------------------
// Checks of the parse

// The run's records between guards: the parser must write only inside them.
struct GuardedRecords {
    uint64_t front[16];
    CommandSettings settings;
    uint64_t middle[16];
    ScreenCapture capture;
    uint64_t back[16];
};

GuardedRecords records;
constexpr uint64_t kGuard = 0x5A5AC3C3A5A53C3Cull;

void ArmGuards()
{
    for (int i = 0; i < 16; ++i)
        records.front[i] = records.middle[i] = records.back[i] = kGuard;
    ResetCommandSettings(records.settings);
    ResetScreenCapture(records.capture);
}

void ExpectGuardsIntact()
{
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(records.front[i], kGuard) << "written before the settings";
        ASSERT_EQ(records.middle[i], kGuard) << "written past the settings";
        ASSERT_EQ(records.back[i], kGuard) << "written past the capture";
    }
}

bool PointsIntoStorage(const wchar_t* text)
{
    return text >= StorageBegin() && text < StorageEnd() && wmemchr(text, L'\0', StorageEnd() - text) != nullptr;
}

bool StartsWith(const std::wstring& text, const std::wstring& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// True when `quoted` is an argument of the table or the tail of one (the
// value part that /BG, /FS and /P quote); with `anywhere`, any part of one
// (one colour of /P).
bool IsArgumentOrItsPart(const std::wstring& quoted, bool anywhere)
{
    for (int i = 0; i < ArgumentTable.count; ++i) {
        const std::wstring argument = ArgumentTable.items[i];
        if (anywhere ? argument.find(quoted) != std::wstring::npos : EndsWith(argument, quoted))
            return true;
    }
    return false;
}

// One message line after the prefix, and when it quotes an argument, the
// quote is (the end of) one of the table's arguments.
void ExpectOneCommandLineError(const std::wstring& error)
{
    const std::wstring prefix = L"Vantorle plugin: ";
    ASSERT_TRUE(StartsWith(error, prefix)) << Visible(error);
    ASSERT_TRUE(EndsWith(error, L"\r\n")) << Visible(error);
    const std::wstring message = error.substr(prefix.size(), error.size() - prefix.size() - 2);
    const wchar_t* const quoting[] = {L"Bad color name: \"", L"Bad font size: \"", L"Unknown option: \"",
                                      L"Syntax error: \"", L"Bad filename: \"", L"Unknown palette: \"",
                                      L"Bad palette color: \""};
    for (const wchar_t* start : quoting) {
        if (StartsWith(message, start)) {
            ASSERT_TRUE(EndsWith(message, L"\"")) << Visible(message);
            const size_t open = wcslen(start);
            const std::wstring quoted = message.substr(open, message.size() - open - 1);
            const bool oneColour = StartsWith(message, L"Bad palette color: ");
            EXPECT_TRUE(IsArgumentOrItsPart(quoted, oneColour)) << Visible(quoted);
            return;
        }
    }
    const bool other = StartsWith(message, L"Font size must be 6 to 48: ") ||
                       StartsWith(message, L"Palette must have 16 colors: ") ||
                       (StartsWith(message, L"Unknown suboption: /N:") && message.size() == 23);
    EXPECT_TRUE(other) << Visible(message);
}

void ExpectSaneSettings(const std::wstring& temporary)
{
    const CommandSettings& settings = records.settings;
    const ScreenCapture& capture = records.capture;
    EXPECT_LE(settings.mode, AnsiMode);
    EXPECT_TRUE(settings.encoding == Utf8 || settings.encoding == Utf16) << settings.encoding;
    EXPECT_EQ(settings.saveFlags & ~uint32_t{FullWidth | NoBom | HeaderLine | LineNumbers | NoRtfInfo}, 0u);
    EXPECT_EQ(settings.dialogFlags & ~uint32_t{DisableTypeControl | NoExtensionTracking}, 0u);
    EXPECT_TRUE(capture.fontSize == 0 || (capture.fontSize >= 6 && capture.fontSize <= 48)) << capture.fontSize;
    const std::wstring lineEnd(capture.lineEnd, wcsnlen(capture.lineEnd, 3));
    EXPECT_TRUE(lineEnd == L"\n" || lineEnd == L"\r\n" || lineEnd == L"\r") << Visible(lineEnd);
    EXPECT_LE(capture.pageColour, 0xFFFFFFu);
    EXPECT_TRUE(capture.styleSheet == nullptr || PointsIntoStorage(capture.styleSheet));
    EXPECT_TRUE(capture.preStyle == nullptr || PointsIntoStorage(capture.preStyle));
    ASSERT_LT(wcsnlen(settings.fileName, kPathChars), size_t{kPathChars});
    if (settings.toClipboard) {
        const std::wstring name = settings.fileName;
        EXPECT_TRUE(StartsWith(name, temporary + L"\\vantorle-") && EndsWith(name, L".tmp")) << Narrow(name);
    }
}

class CommandLineFuzz : public FuzzFolderTest {
protected:
    void SetUp() override
    {
        FuzzFolderTest::SetUp();
        HostReset();
        HostCaptureOutput(TRUE);
        HostSetTrueName(L"unresolved.txt", L"");
        // A full path that fills the name buffer to its last character.
        longPath_ = L"C:\\" + std::wstring(kPathChars - 4, L'p');
        HostSetTrueName(L"long.txt", longPath_.c_str());
    }
    void TearDown() override
    {
        HostReset();
        FuzzFolderTest::TearDown();
    }

    std::wstring longPath_;
};

TEST_F(CommandLineFuzz, RandomCommandLinesSplitAndParseSoundly)
{
    SCOPED_TRACE(SeedTrace());
    Random random("CommandLineFuzz");
    // How often each ending was reached: a generator that stops reaching one
    // would silently stop testing it.
    int overflows = 0, fullTables = 0, goOns = 0, helps = 0, errors = 0;
    for (int n = 0; n < kCommandLines; ++n) {
        const std::wstring text = RandomCommandLine(random);
        SCOPED_TRACE("case " + std::to_string(n) + ": " + Visible(text.substr(0, 400)));
        HostClearOutput();
        ArmGuards();

        const int count = SplitArguments(text.c_str());
        if (count < 0) {
            ASSERT_EQ(count, -1);
            const std::wstring error = HostStandardError();
            EXPECT_TRUE(error == L"Vantorle plugin: Buffer overflow: b = 8191, MAX_ARG_LEN = 8192 \r\n" ||
                        error == L"Vantorle plugin: Buffer overflow: b = 8192, MAX_ARG_LEN = 8192 \r\n")
                << Visible(error);
            EXPECT_EQ(ArgumentTable.count, 0);
            ++overflows;
            continue;
        }
        fullTables += count == kMaxArguments;
        ASSERT_NO_FATAL_FAILURE(ExpectSoundTable(text, count));
        EXPECT_EQ(std::wstring(HostStandardError()), L"");
        if (IsPlainWordsLine(text)) {
            const std::vector<std::wstring> words = WordsOf(text);
            ASSERT_EQ(static_cast<size_t>(count), words.size());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(std::wstring(ArgumentTable.items[i]), words[i]) << i;
        }

        const int result = ParseOptions(records.settings, records.capture);
        ASSERT_NO_FATAL_FAILURE(ExpectGuardsIntact());
        const std::wstring output = HostStandardOutput();
        const std::wstring error = HostStandardError();
        if (result == kContinueRun) {
            EXPECT_EQ(Visible(error), "");
            EXPECT_EQ(Visible(output), "");
            ExpectSaneSettings(temporary_);
            ++goOns;
        } else if (result == 0) {
            ++helps;
            EXPECT_EQ(Visible(error), "");
            EXPECT_TRUE(StartsWith(output, L"Save the console buffer") || StartsWith(output, L"VANTORLE /N:"))
                << Visible(output.substr(0, 80));
        } else {
            ASSERT_EQ(result, 1);
            EXPECT_EQ(Visible(output), "");
            ExpectOneCommandLineError(error);
            ++errors;
        }
        // Choosing a temporary name must not create the file.
        ASSERT_TRUE(TemporaryFiles().empty()) << Narrow(TemporaryFiles().front());
    }
    std::printf("overflows %d, full tables %d, go on %d, help %d, errors %d\n", overflows, fullTables, goOns,
                helps, errors);
    EXPECT_GT(overflows, 0);
    EXPECT_GT(fullTables, 0);
    EXPECT_GT(goOns, 0);
    EXPECT_GT(helps, 0);
    EXPECT_GT(errors, 0);
}

}  // namespace

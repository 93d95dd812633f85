// Command lines and the settings, messages and exit codes they give.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "HostTestApi.h"
#include "command/Arguments.h"
#include "command/Options.h"
#include "command/RunRecords.h"

namespace {

// What a run's records hold after parsing; the defaults are a fresh run's.
struct Settings {
    // Each case names only the fields its command line changes, through designated initializers,
    // and leaves the rest at these defaults. C++ requires designated initializers to follow
    // declaration order, so the cases name fields in the order declared here.
    SaveMode mode = TextMode;
    OutputEncoding encoding = Utf8;
    uint32_t saveFlags = 0;
    // ExpectSettings tests this field by pointer identity with kTemporaryName, not by text, so a
    // case that expects a temporary name must use that array itself.
    const wchar_t* fileName = L"";   // kTemporaryName: any name MakeTempFileName gives
    bool toClipboard = false;
    bool noColours = false;
    bool openWhenDone = false;
    bool quiet = false;
    bool visibleOnly = false;
    bool consolePalette = false;
    bool noDialog = false;
    // This is the one flag that starts true. The /N letter H clears it, as the SuboptionsAll row
    // expects.
    bool dialogHook = true;
    uint32_t dialogFlags = 0;
    uint32_t fontSize = 0;
    // Only the /BG rows change this. A default-built Settings therefore also asserts that no other
    // switch touches the page colour.
    ColourValue pageColour = kDefaultPageColour;
    // The LineEndLf and LfAfterCrLf rows rely on /LF restoring exactly this value after /CR or
    // /CRLF.
    const wchar_t* lineEnd = L"\n";
    // A null pointer here means no text. The StyleSheetEmpty, StyleSheetAlone and PreStyleEmpty
    // rows expect an empty /X or /Y to leave the field null, and ExpectText checks that.
    const wchar_t* styleSheet = nullptr;
    const wchar_t* preStyle = nullptr;
    bool noRichClipboard = false;
    // A ColourPalette such as kCampbell decays to this pointer in the case table. ExpectSettings
    // reads exactly 16 entries through it.
    const ColourValue* userPalette = nullptr;   // compared by its sixteen colours
};

// Palettes as the command lines below give them.
const ColourPalette kCampbell = {0x0C0C0C, 0x0037DA, 0x13A10E, 0x3A96DD, 0xC50F1F, 0x881798, 0xC19C00, 0xCCCCCC,
                                 0x767676, 0x3B78FF, 0x16C60C, 0x61D6D6, 0xE74856, 0xB4009E, 0xF9F1A5, 0xF2F2F2};
// Each palette holds its 16 colours in the order the parser stores them. They are compared entry
// by entry against settings.userPalette.
const ColourPalette kVga = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
                            0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
// kCounting steps every channel by 0x11, so entry i is i times 0x111111. The blanks-and-names row
// shows that the names black and white give its first and last entries.
const ColourPalette kCounting = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777,
                                 0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC, 0xDDDDDD, 0xEEEEEE, 0xFFFFFF};
// A macro rather than an array, so that adjacent wide literals concatenate with it in the case
// table, for example to add a seventeenth colour or to follow /P:.
#define COUNTING_COLOURS L"#000000,#111111,#222222,#333333,#444444,#555555,#666666,#777777," \
                         L"#888888,#999999,#aaaaaa,#bbbbbb,#cccccc,#dddddd,#eeeeee,#ffffff"

// Only this array's address matters. ExpectSettings sees it and then checks the parsed name for
// the "vantorle-" marker instead of comparing text.
const wchar_t kTemporaryName[] = L"<temporary>";

// CommandLines recognises help rows by pointer equality with this array. For those rows it
// compares only the first wcslen(kHelpStart) characters of standard output.
const wchar_t kHelpStart[] = L"Save the console buffer to a text, HTML, or RTF file.  \n\nVANTORLE /A /BG";
const wchar_t kVersionLine[] = L"\r\n\t\t\t\tVantorle  1.4.7.3 (x64)\r\n";
// Unlike kHelpStart, this text is compared with the whole of standard output, so any extra
// character after the last line fails the /N:? rows.
const wchar_t kSuboptionHelp[] =
    L"VANTORLE /N:  \u2014 disable features\n\n"
    L"\tB\tdo not write a Byte Order Mark\n"
    L"\tC\tdo not save colors\n"
    L"\tD\tdisable the \u2018Save As\u2019 dialog\n"
    L"\tH\tdisable the custom hook procedure for the dialog\n"
    L"\tI\tdo not create an RTF info block\n"
    L"\tR\tdo not add the formatted clipboard copies\n"
    L"\tT\tdisable the \u2018Save as type:\u2019 control in the dialog\n";

// This is the prefix every error line in the table begins with. It is the form the error prefix
// takes when no batch file is running, with no batch name or line number.
#define PREFIX L"Vantorle plugin: "

// The host's answers for the file names used below.
const struct {
    const wchar_t* name;
    // This is the full path the host returns for each name. The empty path for "nosuch" is what
    // the UnusableFileName row expects to turn into a "Bad filename" error.
    const wchar_t* trueName;
} kTrueNames[] = {
    {L"a.txt", L"C:\\work\\a.txt"},
    {L"b.txt", L"C:\\work\\b.txt"},
    {L"my file.html", L"C:\\work\\my file.html"},
    {L"clip:x", L"C:\\work\\clip:x"},
    {L"nosuch", L""},
};

// One row of kCases. CommandLines runs the rows in order, and each row starts from freshly reset
// settings and cleared output.
struct OptionsCase {
    const char* name;
    const wchar_t* commandLine;
    // Rows use 0 when help was printed and 1 for any command-line error. Any value other than
    // kContinueRun means the run stops.
    int exitCode;              // kContinueRun when the run goes on
    // Error and help rows leave this at {}. It is ignored for them because ExpectSettings runs
    // only when exitCode equals kGoOn.
    Settings settings;         // checked when the run goes on
    const wchar_t* error;      // standard error, exactly
    // Help rows put kHelpStart here, and the test picks them out by that pointer.
    const wchar_t* output;     // standard output, its start (the help) or exactly (the rest)
};

// A short alias so that table rows stay narrow.
constexpr int kGoOn = kContinueRun;

const OptionsCase kCases[] = {
    // Nothing, and each switch alone.
    {"NoArguments", L"", kGoOn, {}, L"", L""},
    {"ConsolePalette", L"/cp", kGoOn, {.consolePalette = true}, L"", L""},
    {"LineEndCr", L"/CR", kGoOn, {.lineEnd = L"\r"}, L"", L""},
    {"LineEndCrLf", L"/crlf", kGoOn, {.lineEnd = L"\r\n"}, L"", L""},
    {"LineEndLf", L"/CR /LF", kGoOn, {.lineEnd = L"\n"}, L"", L""},
    {"NoColours", L"/d", kGoOn, {.noColours = true}, L"", L""},
    {"Html", L"/h", kGoOn, {.mode = HtmlMode}, L"", L""},
    {"LineNumbers", L"/L", kGoOn, {.saveFlags = LineNumbers}, L"", L""},
    {"OpenWhenDone", L"/o", kGoOn, {.openWhenDone = true}, L"", L""},
    {"Quiet", L"/Q", kGoOn, {.quiet = true}, L"", L""},
    {"Rtf", L"/r", kGoOn, {.mode = RtfMode}, L"", L""},
    {"HeaderLine", L"/t", kGoOn, {.saveFlags = HeaderLine}, L"", L""},
    {"VisibleOnly", L"/v", kGoOn, {.visibleOnly = true}, L"", L""},
    {"FullWidth", L"/W", kGoOn, {.saveFlags = FullWidth}, L"", L""},
    {"Svg", L"/s", kGoOn, {.mode = SvgMode}, L"", L""},
    {"Ansi", L"/A", kGoOn, {.mode = AnsiMode}, L"", L""},
    {"RunTogetherSwitches", L"/H/L/T", kGoOn, {.mode = HtmlMode, .saveFlags = LineNumbers | HeaderLine}, L"", L""},

    // Last one wins; flags accumulate.
    {"RtfAfterHtml", L"/H /R", kGoOn, {.mode = RtfMode}, L"", L""},
    {"HtmlAfterRtf", L"/R /H", kGoOn, {.mode = HtmlMode}, L"", L""},
    {"SvgAfterHtml", L"/H /S", kGoOn, {.mode = SvgMode}, L"", L""},
    {"AnsiAfterSvg", L"/S /a", kGoOn, {.mode = AnsiMode}, L"", L""},
    {"RtfAfterAnsi", L"/A /R", kGoOn, {.mode = RtfMode}, L"", L""},
    {"LfAfterCrLf", L"/CRLF /LF", kGoOn, {}, L"", L""},
    {"CrLfAfterCr", L"/CR /CRLF", kGoOn, {.lineEnd = L"\r\n"}, L"", L""},
    {"FlagsAccumulate", L"/W /T /L /N:B /N:I", kGoOn,
     {.saveFlags = FullWidth | HeaderLine | LineNumbers | NoBom | NoRtfInfo}, L"", L""},
    {"RepeatedSwitch", L"/L /L", kGoOn, {.saveFlags = LineNumbers}, L"", L""},

    // /FS
    {"FontSizeColon", L"/fs:12", kGoOn, {.fontSize = 12}, L"", L""},
    {"FontSizeEquals", L"/FS=12", kGoOn, {.fontSize = 12}, L"", L""},
    {"FontSizeDirect", L"/FS12", kGoOn, {.fontSize = 12}, L"", L""},
    {"FontSizeHex", L"/FS:0xC", kGoOn, {.fontSize = 12}, L"", L""},
    {"FontSizeSmallest", L"/FS:6", kGoOn, {.fontSize = 6}, L"", L""},
    {"FontSizeLargest", L"/FS:48", kGoOn, {.fontSize = 48}, L"", L""},
    {"FontSizeLastWins", L"/FS:10 /FS:20", kGoOn, {.fontSize = 20}, L"", L""},
    {"FontSizeTooSmall", L"/FS:5", 1, {}, PREFIX L"Font size must be 6 to 48: 5\r\n", L""},
    {"FontSizeTooLarge", L"/fs:49", 1, {}, PREFIX L"Font size must be 6 to 48: 49\r\n", L""},
    {"FontSizeHugeNumber", L"/FS:2147483647", 1, {}, PREFIX L"Font size must be 6 to 48: 2147483647\r\n", L""},
    {"FontSizeNotANumber", L"/FS:abc", 1, {}, PREFIX L"Bad font size: \"ABC\"\r\n", L""},
    {"FontSizeMissing", L"/FS", 1, {}, PREFIX L"Bad font size: \"\"\r\n", L""},
    {"FontSizeOnlySeparator", L"/FS=", 1, {}, PREFIX L"Bad font size: \"\"\r\n", L""},
    {"FontSizeTwoSeparators", L"/FS::12", 1, {}, PREFIX L"Bad font size: \":12\"\r\n", L""},
    {"FontSizeWithUnit", L"/fs:12pt", 1, {}, PREFIX L"Bad font size: \"12PT\"\r\n", L""},
    {"FontSizeNegative", L"/FS:-12", 1, {}, PREFIX L"Bad font size: \"-12\"\r\n", L""},

    // /BG
    {"PageColourName", L"/bg:navy", kGoOn, {.pageColour = 0x000080}, L"", L""},
    {"PageColourCode", L"/BG=#123456", kGoOn, {.pageColour = 0x123456}, L"", L""},
    {"PageColourLastWins", L"/BG:navy /BGwhite", kGoOn, {.pageColour = 0xFFFFFF}, L"", L""},
    {"PageColourUnknown", L"/BG:nosuch", 1, {}, PREFIX L"Bad color name: \"NOSUCH\"\r\n", L""},
    {"PageColourMissing", L"/BG", 1, {}, PREFIX L"Bad color name: \"\"\r\n", L""},
    {"PageColourOnlyAsciiUpperCased", L"/bg:gr\u00fcn", 1, {}, PREFIX L"Bad color name: \"GR\u00fcN\"\r\n", L""},

    // /N and its letters
    {"SuboptionsAll", L"/N:BCDFHIRTY", kGoOn,
     {.saveFlags = NoBom | NoRtfInfo, .noColours = true, .quiet = true, .noDialog = true, .dialogHook = false,
      .dialogFlags = DisableTypeControl | NoExtensionTracking, .noRichClipboard = true},
     L"", L""},
    {"SuboptionNoRichClipboard", L"/n:r", kGoOn, {.noRichClipboard = true}, L"", L""},
    {"SuboptionsLowerCaseDirect", L"/nbt", kGoOn, {.saveFlags = NoBom, .dialogFlags = DisableTypeControl}, L"", L""},
    {"SuboptionsEquals", L"/N=d", kGoOn, {.noDialog = true}, L"", L""},
    {"SuboptionsNone", L"/N", kGoOn, {}, L"", L""},
    {"SuboptionsOnlySeparator", L"/N:", kGoOn, {}, L"", L""},
    {"SuboptionUnknown", L"/N:bq", 1, {}, PREFIX L"Unknown suboption: /N:Q\r\n", L""},
    {"SuboptionSecondSeparator", L"/N::", 1, {}, PREFIX L"Unknown suboption: /N::\r\n", L""},
    {"NelIsSuboptions", L"/NEL", 1, {}, PREFIX L"Unknown suboption: /N:E\r\n", L""},
    {"SuboptionHelp", L"/n:?", 0, {}, L"", kSuboptionHelp},
    {"SuboptionHelpAfterLetters", L"/N:B? /Z", 0, {}, L"", kSuboptionHelp},
    {"SuboptionErrorBeforeHelp", L"/N:X?", 1, {}, PREFIX L"Unknown suboption: /N:X\r\n", L""},

    // /U
    {"EncodingU8", L"/U16 /U8", kGoOn, {}, L"", L""},
    {"EncodingU16", L"/u16", kGoOn, {.encoding = Utf16}, L"", L""},
    {"EncodingUDash8", L"/U16 /U-8", kGoOn, {}, L"", L""},
    {"EncodingUDash16", L"/U-16", kGoOn, {.encoding = Utf16}, L"", L""},
    {"EncodingUtf8", L"/U16 /UTF8", kGoOn, {}, L"", L""},
    {"EncodingUtf16", L"/utf16", kGoOn, {.encoding = Utf16}, L"", L""},
    {"EncodingUtfDash8", L"/U16 /utf-8", kGoOn, {}, L"", L""},
    {"EncodingUtfDash16", L"/utf-16", kGoOn, {.encoding = Utf16}, L"", L""},
    {"EncodingAfterSeparator", L"/U:16", kGoOn, {.encoding = Utf16}, L"", L""},
    {"EncodingUnknown", L"/U32", 1, {}, PREFIX L"Unknown option: \"/U32\"\r\n", L""},
    {"EncodingMissing", L"/u", 1, {}, PREFIX L"Unknown option: \"/U\"\r\n", L""},
    {"EncodingUtfAlone", L"/utf", 1, {}, PREFIX L"Unknown option: \"/UTF\"\r\n", L""},
    {"EncodingTwoDashes", L"/utf--8", 1, {}, PREFIX L"Unknown option: \"/UTF--8\"\r\n", L""},
    {"EncodingDashBeforeTf", L"/U-TF8", 1, {}, PREFIX L"Unknown option: \"/U-TF8\"\r\n", L""},
    {"EncodingTrailingText", L"/utf-8x", 1, {}, PREFIX L"Unknown option: \"/UTF-8X\"\r\n", L""},
    {"EncodingAscii", L"/UTF-7", 1, {}, PREFIX L"Unknown option: \"/UTF-7\"\r\n", L""},

    // /P
    {"PaletteName", L"/P:campbell", kGoOn, {.userPalette = kCampbell}, L"", L""},
    {"PaletteNameAnyCase", L"/p=CampBell", kGoOn, {.userPalette = kCampbell}, L"", L""},
    {"PaletteNameDirect", L"/PVGA", kGoOn, {.userPalette = kVga}, L"", L""},
    {"PaletteLastWins", L"/P:vga /P:campbell", kGoOn, {.userPalette = kCampbell}, L"", L""},
    {"PaletteAfterConsolePalette", L"/CP /P:vga", kGoOn, {.userPalette = kVga}, L"", L""},
    {"ConsolePaletteAfterPalette", L"/P:vga /CP", kGoOn, {.consolePalette = true}, L"", L""},
    {"PaletteOwnColours", L"/P:" COUNTING_COLOURS, kGoOn, {.userPalette = kCounting}, L"", L""},
    {"PaletteOwnColoursBlanksAndNames", L"\"/P: black , #111, #222222,#333333,#444444,#555555,#666666,#777777,"
     L"#888888,#999999,#aaaaaa,#bbbbbb,#cccccc,#dddddd,#eeeeee, white\"", kGoOn, {.userPalette = kCounting}, L"", L""},
    {"PaletteUnknownName", L"/P:nosuch", 1, {}, PREFIX L"Unknown palette: \"NOSUCH\"\r\n", L""},
    {"PaletteMissing", L"/P", 1, {}, PREFIX L"Unknown palette: \"\"\r\n", L""},
    {"PaletteNameWithMore", L"/P:vga2", 1, {}, PREFIX L"Unknown palette: \"VGA2\"\r\n", L""},
    {"PaletteOneColour", L"/P:#abcdef", 1, {}, PREFIX L"Palette must have 16 colors: 1\r\n", L""},
    {"PaletteSeventeenColours", L"/P:" COUNTING_COLOURS L",#123456", 1, {}, PREFIX L"Palette must have 16 colors: 17\r\n",
     L""},
    {"PaletteBadColour", L"/P:#000000,#12,#222222", 1, {}, PREFIX L"Bad palette color: \"#12\"\r\n", L""},
    {"PaletteBadColourLast", L"/P:" COUNTING_COLOURS L",nosuch", 1, {}, PREFIX L"Bad palette color: \"NOSUCH\"\r\n",
     L""},
    {"PaletteEmptyColour", L"/P:#000000,,#222222", 1, {}, PREFIX L"Bad palette color: \"\"\r\n", L""},

    // /X and /Y
    {"StyleSheet", L"/X:a.css", kGoOn, {.styleSheet = L"a.css"}, L"", L""},
    {"StyleSheetDirect", L"/Xabc", kGoOn, {.styleSheet = L"abc"}, L"", L""},
    {"StyleSheetAddress", L"/x=http://example.org/a.css", kGoOn, {.styleSheet = L"http://example.org/a.css"}, L"", L""},
    {"StyleSheetEmpty", L"/X:", kGoOn, {}, L"", L""},
    {"StyleSheetAlone", L"/X", kGoOn, {}, L"", L""},
    {"StyleSheetLastEmptyWins", L"/X:a.css /X", kGoOn, {}, L"", L""},
    {"PreStyleQuoted", L"\"/Y=font-family: Consolas;\"", kGoOn, {.preStyle = L"font-family: Consolas;"}, L"", L""},
    {"PreStyleLastWins", L"/Y:a /y:b", kGoOn, {.preStyle = L"b"}, L"", L""},
    {"PreStyleEmpty", L"/Y=", kGoOn, {}, L"", L""},

    // Whole-argument switches match nothing longer; only "/" introduces one.
    {"CrLfWithMore", L"/CRLFX", 1, {}, PREFIX L"Unknown option: \"/CRLFX\"\r\n", L""},
    {"HelpWord", L"/HELP", 1, {}, PREFIX L"Unknown option: \"/HELP\"\r\n", L""},
    {"UnknownLetter", L"/z", 1, {}, PREFIX L"Unknown option: \"/Z\"\r\n", L""},
    {"SlashAlone", L"/", 1, {}, PREFIX L"Unknown option: \"/\"\r\n", L""},
    {"SwitchWithSeparator", L"/D:", 1, {}, PREFIX L"Unknown option: \"/D:\"\r\n", L""},
    {"ConsolePaletteWithMore", L"/cpx", 1, {}, PREFIX L"Unknown option: \"/CPX\"\r\n", L""},
    {"SvgWord", L"/svg", 1, {}, PREFIX L"Unknown option: \"/SVG\"\r\n", L""},
    {"AnsiWord", L"/ansi", 1, {}, PREFIX L"Unknown option: \"/ANSI\"\r\n", L""},
    {"ErrorStopsTheRest", L"/H /z /N:? a.txt", 1, {}, PREFIX L"Unknown option: \"/Z\"\r\n", L""},
    {"ArgumentTextIsNoFormat", L"/%s%n%d", 1, {}, PREFIX L"Unknown option: \"/%S%N%D\"\r\n", L""},

    // Help
    {"Help", L"/?", 0, {}, L"", kHelpStart},
    {"HelpWithMore", L"/?x", 0, {}, L"", kHelpStart},
    {"HelpFirst", L"/? /Z", 0, {}, L"", kHelpStart},
    {"UnknownBeforeHelp", L"/Z /?", 1, {}, PREFIX L"Unknown option: \"/Z\"\r\n", L""},
    {"HelpWithVersion", L"/??", 0, {}, L"", kHelpStart},

    // The file name
    {"FileName", L"a.txt", kGoOn, {.fileName = L"C:\\work\\a.txt"}, L"", L""},
    {"FileNameQuoted", L"/H \"my file.html\"", kGoOn, {.mode = HtmlMode, .fileName = L"C:\\work\\my file.html"},
     L"", L""},
    {"FileNameThenSwitches", L"a.txt /L", kGoOn, {.saveFlags = LineNumbers, .fileName = L"C:\\work\\a.txt"}, L"",
     L""},
    {"StandardOutput", L"-", kGoOn, {.fileName = L"-"}, L"", L""},
    {"Clipboard", L"CLIP:", kGoOn, {.fileName = kTemporaryName, .toClipboard = true}, L"", L""},
    {"ClipboardLowerCase", L"/H clip:", kGoOn, {.mode = HtmlMode, .fileName = kTemporaryName, .toClipboard = true},
     L"", L""},
    {"ClipboardWithMoreIsAName", L"clip:x", kGoOn, {.fileName = L"C:\\work\\clip:x"}, L"", L""},
    {"SecondFileName", L"a.txt b.txt", 1, {}, PREFIX L"Syntax error: \"B.TXT\"\r\n", L""},
    {"FileNameAfterClipboard", L"clip: a.txt", 1, {}, PREFIX L"Syntax error: \"A.TXT\"\r\n", L""},
    {"ClipboardAfterFileName", L"a.txt clip:", 1, {}, PREFIX L"Syntax error: \"CLIP:\"\r\n", L""},
    {"ClipboardTwice", L"clip: Clip:", 1, {}, PREFIX L"Syntax error: \"CLIP:\"\r\n", L""},
    {"FileNameAfterStandardOutput", L"- a.txt", 1, {}, PREFIX L"Syntax error: \"A.TXT\"\r\n", L""},
    {"UnusableFileName", L"nosuch", 1, {}, PREFIX L"Bad filename: \"NOSUCH\"\r\n", L""},
};

// The fixture is reused for many command lines in one test. SetUp prepares the host once, and
// Parse resets everything that a single parse writes.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting first keeps variables, true names and captured output from earlier tests out
        // of this one.
        HostReset();
        // This registers each test file name's full path, so the parser's name lookup gives fixed
        // answers and "nosuch" gives none.
        for (const auto& script : kTrueNames)
            HostSetTrueName(script.name, script.trueName);
        // With capture on, the parser's standard output and standard error texts can be read back
        // and compared exactly.
        HostCaptureOutput(TRUE);
    }
    // TearDown resets the host again, so the next test starts without this fixture's names or
    // captured output.
    void TearDown() override { HostReset(); }

    // Parse clears the output, resets both records, splits the command line into ArgumentTable and
    // returns ParseOptions' exit code. Its results stay in settings and capture for inspection.
    int Parse(const wchar_t* commandLine)
    {
        // Without this, each row's expected output would also have to include the text of every
        // earlier row in the loop.
        HostClearOutput();
        ResetCommandSettings(settings);
        ResetScreenCapture(capture);
        // This is EXPECT rather than ASSERT: a failed split is recorded, but ParseOptions still
        // runs on whatever the table holds.
        EXPECT_GE(SplitArguments(commandLine), 0);
        return ParseOptions(settings, capture);
    }

    // settings and capture are kept between calls so that tests can inspect them after Parse
    // returns.
    CommandSettings settings;
    ScreenCapture capture;
};

// An expected null requires a null actual. Otherwise the texts are compared by content, and a null
// actual is reported as a failure instead of being turned into a std::wstring.
void ExpectText(const wchar_t* actual, const wchar_t* expected, const char* what)
{
    if (expected == nullptr)
        EXPECT_EQ(actual, nullptr) << what;
    else if (actual == nullptr)
        ADD_FAILURE() << what << " is none";
    else
        EXPECT_EQ(std::wstring(actual), std::wstring(expected)) << what;
}

// The parsed records are compared with the expectation field by field, followed by a check that
// capture fields outside the parser's reach keep their reset values.
void ExpectSettings(const CommandSettings& s, const ScreenCapture& c, const Settings& e)
{
    EXPECT_EQ(s.mode, e.mode);
    EXPECT_EQ(s.encoding, e.encoding);
    EXPECT_EQ(s.saveFlags, e.saveFlags);
    // A temporary name differs from run to run, so for kTemporaryName only the "vantorle-" marker
    // is looked for.
    if (e.fileName == kTemporaryName)
        EXPECT_NE(std::wcsstr(s.fileName, L"vantorle-"), nullptr) << "fileName " << std::wstring(s.fileName);
    else
        ExpectText(s.fileName, e.fileName, "fileName");
    EXPECT_EQ(s.toClipboard, e.toClipboard);
    EXPECT_EQ(s.noColours, e.noColours);
    EXPECT_EQ(s.openWhenDone, e.openWhenDone);
    EXPECT_EQ(s.quiet, e.quiet);
    EXPECT_EQ(s.visibleOnly, e.visibleOnly);
    EXPECT_EQ(s.consolePalette, e.consolePalette);
    EXPECT_EQ(s.noDialog, e.noDialog);
    EXPECT_EQ(s.dialogHook, e.dialogHook);
    EXPECT_EQ(s.dialogFlags, e.dialogFlags);
    // Font size, page colour, line end and the two style texts live in the ScreenCapture, not in
    // the CommandSettings.
    EXPECT_EQ(c.fontSize, e.fontSize);
    EXPECT_EQ(c.pageColour, e.pageColour);
    ExpectText(c.lineEnd, e.lineEnd, "lineEnd");
    ExpectText(c.styleSheet, e.styleSheet, "styleSheet");
    ExpectText(c.preStyle, e.preStyle, "preStyle");
    EXPECT_EQ(s.noRichClipboard, e.noRichClipboard);
    // Three cases are handled. A null expectation needs a null result, a missing result is one
    // failure, and otherwise all 16 colours are compared with their index in each message.
    if (e.userPalette == nullptr)
        EXPECT_EQ(s.userPalette, nullptr);
    else if (s.userPalette == nullptr)
        ADD_FAILURE() << "no palette";
    else
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(s.userPalette[i], e.userPalette[i]) << "colour " << i;
    // The parser sets no capture fields but its own.
    EXPECT_EQ(c.defaultAttribute, 7);
    // The palette stays DefaultPalette even after /P or /CP, because those switches set
    // settings.userPalette or settings.consolePalette instead.
    EXPECT_EQ(c.palette, DefaultPalette);
    EXPECT_EQ(c.chars, nullptr);
    EXPECT_EQ(c.attributes, nullptr);
}

TEST_F(OptionsTest, CommandLines)
{
    for (const OptionsCase& c : kCases) {
        // The row's name appears in every failure message raised inside this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.commandLine), c.exitCode);
        EXPECT_EQ(std::wstring(HostStandardError()), std::wstring(c.error));
        const std::wstring output = HostStandardOutput();
        // Pointer comparison picks out the help rows, whose output is checked only up to the
        // length of kHelpStart.
        if (c.output == kHelpStart)
            EXPECT_EQ(output.substr(0, std::wcslen(kHelpStart)), kHelpStart);
        else
            EXPECT_EQ(output, std::wstring(c.output));
        // Settings are checked only when the run goes on, because error and help rows stop before
        // settings matter.
        if (c.exitCode == kGoOn)
            ExpectSettings(settings, capture, c.settings);
    }
}

TEST_F(OptionsTest, VersionLinesOnlyWithDoubleQuestionMark)
{
    Parse(L"/?");
    EXPECT_EQ(std::wstring(HostStandardOutput()).find(kVersionLine), std::wstring::npos);
    Parse(L"/??");
    EXPECT_NE(std::wstring(HostStandardOutput()).find(kVersionLine), std::wstring::npos);
}

// The parser keeps pointers into ArgumentTable.storage instead of copies. Both style texts must
// therefore lie inside that buffer of kArgumentStorage characters.
TEST_F(OptionsTest, StyleTextsPointIntoTheArguments)
{
    ASSERT_EQ(Parse(L"/X:a.css \"/Y:color: red\""), kGoOn);
    const wchar_t* begin = ArgumentTable.storage;
    const wchar_t* end = ArgumentTable.storage + kArgumentStorage;
    EXPECT_TRUE(capture.styleSheet >= begin && capture.styleSheet < end);
    EXPECT_TRUE(capture.preStyle >= begin && capture.preStyle < end);
}

TEST_F(OptionsTest, QuotedArgumentIsUpperCasedInPlace)
{
    // This is a failing parse. Afterwards the table itself holds /FS:ABC, which shows that the
    // argument was upper-cased in place and not in a copy.
    ASSERT_EQ(Parse(L"/L /fs:abc"), 1);
    EXPECT_STREQ(ArgumentTable.items[0], L"/L");
    EXPECT_STREQ(ArgumentTable.items[1], L"/FS:ABC");
}

TEST_F(OptionsTest, ClipboardNamesAFreshTemporaryFile)
{
    // CLIP: must yield a full path ending in .tmp. No file may exist at that path once parsing
    // returns.
    ASSERT_EQ(Parse(L"CLIP:"), kGoOn);
    const std::wstring name = settings.fileName;
    EXPECT_NE(name.find(L'\\'), std::wstring::npos) << "a full path";
    EXPECT_EQ(name.substr(name.size() - 4), L".tmp");
    EXPECT_EQ(GetFileAttributesW(settings.fileName), INVALID_FILE_ATTRIBUTES);
}

} // namespace

// Saving the console to a named file: one table of scenarios, each a console
// picture and a command line, checked by the file written, the exit code, what
// was printed and the two variables afterwards.
#include "E2eFixture.h"

#include "HostTestApi.h"

namespace {

// 80 × 300 buffer, cursor on row 10 above the window's bottom row 40.
const ConsolePicture kCursorAbove{80, 300, 50, 10, {0, 0, 79, 40}, false};
// Cursor on row 300, below a window scrolled back to rows 100-140.
const ConsolePicture kCursorBelow{80, 400, 320, 300, {0, 100, 79, 140}, false};
// A window of 40 columns over a 120-column buffer, rows 100-140; cursor on row 200.
const ConsolePicture kNarrowWindow{120, 300, 300, 200, {0, 100, 39, 140}, false};
// 200 rows of full-width text: seven blocks of console reads.
const ConsolePicture kLong{100, 200, 200, 199, {0, 170, 99, 199}, true};
// A 10 × 5 buffer whose window {0, 0, 9, 4} is the whole buffer, with the cursor on its last row,
// so a save holds rows 0..4; the table treats it as the smallest console that is still saved.
const ConsolePicture kSmallest{10, 5, 5, 4, {0, 0, 9, 4}, false};
// One column fewer than kSmallest; the table expects the run to refuse it with exit code 2 and
// "Invalid console size!".
const ConsolePicture kNineColumns{9, 5, 5, 4, {0, 0, 8, 4}, false};
// One row fewer than kSmallest; like kNineColumns, it must be refused with exit code 2.
const ConsolePicture kFourRows{10, 4, 4, 3, {0, 0, 9, 3}, false};

// One row of the scenario table. Designated initializers let each case set only what it checks;
// the defaults describe a run that exits with 0, prints nothing to standard error and leaves both
// variables empty.
struct SaveCase {
    const char* name;
    // Must point at one of the pictures above: the test paints `*picture` without a null check.
    const ConsolePicture* picture;
    const wchar_t* arguments;            // "{dir}" is the test's folder
    // Expected result of Run: the table uses 1 for a bad option or missing name, and 2 for a
    // refused console or a file that cannot be opened or written.
    int exitCode = 0;
    // Null skips every check of a saved file, as in the failure cases.
    const wchar_t* file = nullptr;       // the file the save must produce
    Format format = Format::None;        // what that file must be
    // Inclusive range passed to ExpectDocument; for example /V over kNarrowWindow gives 100..140,
    // the 41 lines the report names.
    int firstRow = 0;                    // the console rows it must hold
    int lastRow = 0;
    // Null skips the check, an empty string demands that nothing was printed, and any other text
    // is only a prefix of the output after "{dir}" is expanded.
    const wchar_t* output = nullptr;     // standard output starts with this ("" for nothing)
    // Searched for anywhere in the output, not only at its start, and used as written, with no
    // "{dir}" expansion.
    const wchar_t* area = nullptr;       // the report's console-area line
    // Compared against the whole of standard error after "{dir}" is expanded.
    const wchar_t* error = L"";          // standard error exactly; "{sys}" is SystemText(errorCode)
    // Zero means "{sys}" is left alone; any other value requires `error` to contain "{sys}".
    DWORD errorCode = 0;
    // Both `contains` and `lacks` are searched in the decoded file as written, without "{dir}"
    // expansion.
    const wchar_t* contains = nullptr;   // the saved file holds this text
    const wchar_t* lacks = nullptr;      // and not this
    // Expanded through Path before the comparison; "*ERROR*" is what the failing cases expect.
    const wchar_t* fileVariable = L"";   // _vantorlefile afterwards
    const wchar_t* modeVariable = L"";   // _vantorlemode afterwards
    // Run first and required to succeed, so a later failing run can be checked to leave the
    // earlier result, or to replace it with "*ERROR*".
    const wchar_t* before = nullptr;     // a save made first, so the variables hold its result
    // Created before the run; CreateDirectoryW must succeed, so the folder must not exist yet.
    const wchar_t* folder = nullptr;     // a folder made first
    // Given to HostSetTrueName as both the name and its answer, so the plugin sees the name
    // unchanged.
    const wchar_t* trueNameOf = nullptr; // a name the host gives back unchanged
};

// Each entry becomes one test named by `.name`, so names must be unique and valid test
// identifiers. Designated initializers must also keep the member order of SaveCase.
const SaveCase kSaveCases[] = {
    // Mode from the extension, and from /H and /R.
    {.name = "TextWhenTheExtensionNamesNoMode", .picture = &kCursorAbove, .arguments = L"{dir}\\out.txt",
     .file = L"{dir}\\out.txt", .format = Format::Text, .lastRow = 40,
     .output = L"\r\nSaved to \"{dir}\\out.txt\" as text (UTF-8, LF).\r\n",
     .fileVariable = L"{dir}\\out.txt", .modeVariable = L"text"},
    {.name = "HtmlFromUpperCaseHtm", .picture = &kCursorAbove, .arguments = L"{dir}\\report.HTM",
     .file = L"{dir}\\report.HTM", .format = Format::Html, .lastRow = 40,
     .output = L"\r\nSaved to \"{dir}\\report.HTM\" as HTML (UTF-8, LF).\r\n",
     .fileVariable = L"{dir}\\report.HTM", .modeVariable = L"HTML"},
    {.name = "HtmlFromHtml", .picture = &kCursorAbove, .arguments = L"{dir}\\page.html",
     .file = L"{dir}\\page.html", .format = Format::Html, .lastRow = 40,
     .contains = L"<span class=\"X1e\">00003</span>",
     .fileVariable = L"{dir}\\page.html", .modeVariable = L"HTML"},
    {.name = "RtfFromRtf", .picture = &kCursorAbove, .arguments = L"{dir}\\doc.rtf",
     .file = L"{dir}\\doc.rtf", .format = Format::Rtf, .lastRow = 40,
     .output = L"\r\nSaved to \"{dir}\\doc.rtf\" as RTF (ASCII, LF).\r\n",
     .fileVariable = L"{dir}\\doc.rtf", .modeVariable = L"RTF"},
    {.name = "HtmlSwitchBeatsRtfExtension", .picture = &kCursorAbove, .arguments = L"/H {dir}\\doc.rtf",
     .file = L"{dir}\\doc.rtf", .format = Format::Html, .lastRow = 40,
     .fileVariable = L"{dir}\\doc.rtf", .modeVariable = L"HTML"},
    {.name = "RtfSwitchBeatsTxtExtension", .picture = &kCursorAbove, .arguments = L"/r {dir}\\doc.txt",
     .file = L"{dir}\\doc.txt", .format = Format::Rtf, .lastRow = 40,
     .fileVariable = L"{dir}\\doc.txt", .modeVariable = L"RTF"},
    {.name = "DotBeforeTheLastBackslashIsNoExtension", .picture = &kCursorAbove,
     .arguments = L"{dir}\\notes.rtf\\log", .file = L"{dir}\\notes.rtf\\log", .format = Format::Text,
     .lastRow = 40, .fileVariable = L"{dir}\\notes.rtf\\log", .modeVariable = L"text",
     .folder = L"{dir}\\notes.rtf"},
    {.name = "RtfIsAsciiEvenWithU16", .picture = &kCursorAbove, .arguments = L"/U16 {dir}\\u.rtf",
     .file = L"{dir}\\u.rtf", .format = Format::Rtf, .lastRow = 40,
     .output = L"\r\nSaved to \"{dir}\\u.rtf\" as RTF (ASCII, LF).\r\n",
     .fileVariable = L"{dir}\\u.rtf", .modeVariable = L"RTF"},
    {.name = "Utf16WithCrLf", .picture = &kCursorAbove, .arguments = L"/UTF-16 /CRLF {dir}\\u.txt",
     .file = L"{dir}\\u.txt", .format = Format::Text, .lastRow = 40,
     .output = L"\r\nSaved to \"{dir}\\u.txt\" as text (UTF-16, CR/LF).\r\n",
     .fileVariable = L"{dir}\\u.txt", .modeVariable = L"text"},

    // Which rows: the window with /V, otherwise down to the cursor or the window's bottom.
    {.name = "DownToTheWindowBottomWhenTheCursorIsAbove", .picture = &kCursorAbove,
     .arguments = L"{dir}\\rows.txt", .file = L"{dir}\\rows.txt", .format = Format::Text, .lastRow = 40,
     .area = L"    Console area:  41 lines \u00D7 80 columns\r\n",
     .fileVariable = L"{dir}\\rows.txt", .modeVariable = L"text"},
    {.name = "DownToTheCursorBelowTheWindow", .picture = &kCursorBelow, .arguments = L"{dir}\\rows.txt",
     .file = L"{dir}\\rows.txt", .format = Format::Text, .lastRow = 300,
     .area = L"    Console area:  301 lines \u00D7 80 columns\r\n",
     .fileVariable = L"{dir}\\rows.txt", .modeVariable = L"text"},
    {.name = "VisibleOnlyTakesTheWindowRowsAndEveryColumn", .picture = &kNarrowWindow,
     .arguments = L"/V {dir}\\v.txt", .file = L"{dir}\\v.txt", .format = Format::Text, .firstRow = 100,
     .lastRow = 140, .area = L"    Console area:  41 lines \u00D7 120 columns\r\n",
     .fileVariable = L"{dir}\\v.txt", .modeVariable = L"text"},
    {.name = "WithoutVTheBufferFromTheTop", .picture = &kNarrowWindow, .arguments = L"{dir}\\all.txt",
     .file = L"{dir}\\all.txt", .format = Format::Text, .lastRow = 200,
     .area = L"    Console area:  201 lines \u00D7 120 columns\r\n",
     .fileVariable = L"{dir}\\all.txt", .modeVariable = L"text"},
    {.name = "VisibleOnlyInHtml", .picture = &kNarrowWindow, .arguments = L"/V {dir}\\v.html",
     .file = L"{dir}\\v.html", .format = Format::Html, .firstRow = 100, .lastRow = 140,
     .fileVariable = L"{dir}\\v.html", .modeVariable = L"HTML"},

    // A capture of many blocks comes out whole and in order.
    {.name = "LongCaptureAsText", .picture = &kLong, .arguments = L"{dir}\\long.txt",
     .file = L"{dir}\\long.txt", .format = Format::Text, .lastRow = 199,
     .area = L"    Console area:  200 lines \u00D7 100 columns\r\n",
     .fileVariable = L"{dir}\\long.txt", .modeVariable = L"text"},
    {.name = "LongCaptureAsHtml", .picture = &kLong, .arguments = L"{dir}\\long.html",
     .file = L"{dir}\\long.html", .format = Format::Html, .lastRow = 199,
     .fileVariable = L"{dir}\\long.html", .modeVariable = L"HTML"},
    {.name = "LongCaptureAsRtf", .picture = &kLong, .arguments = L"{dir}\\long.rtf",
     .file = L"{dir}\\long.rtf", .format = Format::Rtf, .lastRow = 199,
     .fileVariable = L"{dir}\\long.rtf", .modeVariable = L"RTF"},

    // The smallest console accepted, and one column or one row less.
    {.name = "TenByFiveIsSaved", .picture = &kSmallest, .arguments = L"{dir}\\small.txt",
     .file = L"{dir}\\small.txt", .format = Format::Text, .lastRow = 4,
     .area = L"    Console area:  5 lines \u00D7 10 columns\r\n",
     .fileVariable = L"{dir}\\small.txt", .modeVariable = L"text"},
    {.name = "NineColumnsAreRefused", .picture = &kNineColumns, .arguments = L"{dir}\\small.txt",
     .exitCode = 2, .output = L"", .error = L"Vantorle plugin: Invalid console size!\r\n",
     .fileVariable = L"*ERROR*", .modeVariable = L"*ERROR*"},
    {.name = "FourRowsAreRefused", .picture = &kFourRows, .arguments = L"{dir}\\small.txt",
     .exitCode = 2, .output = L"", .error = L"Vantorle plugin: Invalid console size!\r\n",
     .fileVariable = L"*ERROR*", .modeVariable = L"*ERROR*"},

    // Quiet runs print nothing and still set the variables.
    {.name = "QuietSavesSilently", .picture = &kCursorAbove, .arguments = L"/Q {dir}\\q.html",
     .file = L"{dir}\\q.html", .format = Format::Html, .lastRow = 40,
     .output = L"", .fileVariable = L"{dir}\\q.html", .modeVariable = L"HTML"},
    {.name = "NFIsQuietToo", .picture = &kCursorAbove, .arguments = L"/N:F {dir}\\q.txt",
     .file = L"{dir}\\q.txt", .format = Format::Text, .lastRow = 40,
     .output = L"", .fileVariable = L"{dir}\\q.txt", .modeVariable = L"text"},

    // Colours: none with /D; the pre rule in the default palette's colours.
    {.name = "NoColoursWithD", .picture = &kCursorAbove, .arguments = L"/D {dir}\\d.html",
     .file = L"{dir}\\d.html", .format = Format::Html, .lastRow = 40,
     .contains = L"color: #ccc; background-color: #000;", .lacks = L"<span",
     .fileVariable = L"{dir}\\d.html", .modeVariable = L"HTML"},

    // Failures before anything is written.
    {.name = "MissingFilenameWithNoDialog", .picture = &kCursorAbove, .arguments = L"/N:D", .exitCode = 1,
     .output = L"", .error = L"Vantorle plugin: Missing filename\r\n",
     .fileVariable = L"{dir}\\first.txt", .modeVariable = L"text", .before = L"/Q {dir}\\first.txt"},
    {.name = "HelpLeavesTheResultAlone", .picture = &kCursorAbove, .arguments = L"/?",
     .output = L"Save the console buffer to a text, HTML, or RTF file.",
     .fileVariable = L"{dir}\\first.html", .modeVariable = L"HTML", .before = L"/Q {dir}\\first.html"},
    {.name = "BadOptionLeavesTheResultAlone", .picture = &kCursorAbove, .arguments = L"/Z {dir}\\z.txt",
     .exitCode = 1, .output = L"", .error = L"Vantorle plugin: Unknown option: \"/Z\"\r\n",
     .fileVariable = L"{dir}\\first.rtf", .modeVariable = L"RTF", .before = L"/Q {dir}\\first.rtf"},

    // Destinations that cannot be opened, written or used.
    {.name = "DirectoryWithNoDialogCannotBeOpened", .picture = &kCursorAbove, .arguments = L"/N:D {dir}",
     .exitCode = 2, .output = L"", .error = L"Vantorle plugin: Error opening output file: \"{dir}\"\r\n{sys}\r\n",
     .errorCode = ERROR_ACCESS_DENIED, .fileVariable = L"*ERROR*", .modeVariable = L"*ERROR*"},
    {.name = "FolderMissing", .picture = &kCursorAbove, .arguments = L"{dir}\\missing\\out.txt",
     .exitCode = 2,
     .output = L"", .error = L"Vantorle plugin: Error opening output file: \"{dir}\\missing\\out.txt\"\r\n{sys}\r\n",
     .errorCode = ERROR_PATH_NOT_FOUND, .fileVariable = L"*ERROR*", .modeVariable = L"*ERROR*"},
    {.name = "DeviceFullFailsTheWriter", .picture = &kCursorAbove, .arguments = L"Z:\\dev\\full",
     .exitCode = 2, .output = L"", .error = L"Vantorle plugin: Error saving to \"Z:\\dev\\full\":\r\n   {sys}\r\n",
     .errorCode = ERROR_DISK_FULL, .fileVariable = L"*ERROR*", .modeVariable = L"*ERROR*",
     .before = L"/Q {dir}\\first.txt"},
    {.name = "ConsoleAsDestinationIsRefused", .picture = &kCursorAbove, .arguments = L"CONOUT$",
     .exitCode = 2, .output = L"", .error = L"Vantorle plugin: Console filename not allowed: \"CONOUT$\"\r\n",
     .fileVariable = L"*ERROR*", .modeVariable = L"*ERROR*", .trueNameOf = L"CONOUT$"},
};

// Prints only the name, so a failing parameter shows up readably in test output instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const SaveCase& c)
{
    return out << c.name;
}

// Runs one SaveCase from kSaveCases through the real DLL.
class SaveScenario : public E2eTest, public ::testing::WithParamInterface<SaveCase> {
protected:
    // Checks the file a case names; it is called only when `file` is set.
    void ExpectSavedFile(const SaveCase& c);
};

void SaveScenario::ExpectSavedFile(const SaveCase& c)
{
    // DecodeSaved picks UTF-8 or UTF-16 from a byte order mark and treats bytes without one as
    // ANSI.
    const std::wstring text = DecodeSaved(ReadBytes(Path(c.file)));
    // An empty decode means the file is missing or empty. The fatal assertion leaves only this
    // helper, so the caller's other checks have already run.
    ASSERT_FALSE(text.empty()) << "nothing saved in " << Narrow(Path(c.file));
    // Passes `true` for the mark on every saved file; the fixture's header names text and HTML as
    // the formats that must begin with U+FEFF.
    ExpectDocument(text, c.format, *c.picture, c.firstRow, c.lastRow, true);
    if (c.contains != nullptr) {
        EXPECT_NE(text.find(c.contains), std::wstring::npos) << Narrow(c.contains);
    }
    if (c.lacks != nullptr) {
        EXPECT_EQ(text.find(c.lacks), std::wstring::npos) << Narrow(c.lacks);
    }
}

// The order matters: paint, then prepare the folder and host name, then the earlier save, and only
// then the run under test.
TEST_P(SaveScenario, SavesAndReports)
{
    const SaveCase& c = GetParam();
    // Stops the test at once if the console could not be painted, since every later check depends
    // on it.
    ASSERT_NO_FATAL_FAILURE(Paint(*c.picture));
    if (c.folder != nullptr) {
        // Needed by the case whose folder name contains ".rtf", showing that a dot before the last
        // backslash does not choose RTF.
        ASSERT_TRUE(CreateDirectoryW(Path(c.folder).c_str(), nullptr));
    }
    // Set before any run, so every run in this test sees the host answer the name unchanged.
    if (c.trueNameOf != nullptr)
        HostSetTrueName(c.trueNameOf, c.trueNameOf);
    if (c.before != nullptr) {
        // The earlier save must succeed, otherwise the variables would not hold the result the
        // case expects to survive.
        ASSERT_EQ(Run(c.before), 0) << Narrow(Error());
        // Clears the earlier run's output, so the checks below see only what the run under test
        // printed.
        ClearOutput();
    }

    // EXPECT rather than ASSERT, so a wrong exit code still reports the output, error and
    // variables.
    EXPECT_EQ(Run(c.arguments), c.exitCode);

    const std::wstring output = Output();
    // An empty string and a null pointer mean different things here, so both are tested
    // explicitly.
    if (c.output != nullptr && *c.output == L'\0') {
        EXPECT_EQ(Narrow(output), "");
    } else if (c.output != nullptr) {
        // Compares only as many characters as the expanded expectation, so later report lines such
        // as the console area do not break the match.
        EXPECT_EQ(Narrow(output.substr(0, Path(c.output).size())), Narrow(Path(c.output)));
    }
    // Checks the console-area line independently of `output`, since cases set one or the other.
    if (c.area != nullptr) {
        EXPECT_NE(output.find(c.area), std::wstring::npos) << Narrow(output);
    }
    // A case with the default empty error text expects standard error to be exactly empty.
    std::wstring error = Path(c.error);
    if (c.errorCode != 0)
        error = error.replace(error.find(L"{sys}"), 5, SystemText(c.errorCode));
    EXPECT_EQ(Narrow(Error()), Narrow(error));
    // The file variable is expanded through Path because it holds paths inside the test folder;
    // the mode variable is compared as written.
    EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), Narrow(Path(c.fileVariable)));
    EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), Narrow(c.modeVariable));
    // Skipped when `file` is null, so failure cases never read a file that was never written.
    if (c.file != nullptr)
        ExpectSavedFile(c);
}

// The lambda names each instance after its case's `name` field.
INSTANTIATE_TEST_SUITE_P(Console, SaveScenario, ::testing::ValuesIn(kSaveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& entry) { return entry.param.name; });

}  // namespace

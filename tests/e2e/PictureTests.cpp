// The SVG and ANSI modes through the real DLL: chosen by /S, /A and the
// .svg and .ans extensions, saved to a file, to standard output and to the
// clipboard, with the report and the two variables; and /P's colours in every
// document that has a palette.
#include "E2eFixture.h"

#include "HostTestApi.h"

namespace {

const ConsolePicture kCursorAbove{80, 300, 50, 10, {0, 0, 79, 40}, false};

enum class Kind { Svg, Ansi };

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The text of each row's text element: tags dropped, entities decoded, the
// heading left out.
std::vector<std::wstring> SvgRows(const std::wstring& picture)
{
    std::vector<std::wstring> rows;
    const std::wstring start = L"<text ";
    for (size_t at = picture.find(start); at != std::wstring::npos; at = picture.find(start, at + 1)) {
        const size_t open = picture.find(L'>', at);
        const size_t end = picture.find(L"</text>", at);
        if (picture.compare(at, open - at, L"<text y=\"9\" font-weight=\"bold\"") == 0)
            continue;
        std::wstring row;
        bool inTag = false;
        for (size_t i = open + 1; i < end; ++i) {
            if (picture[i] == L'<' || picture[i] == L'>')
                inTag = picture[i] == L'<';
            else if (!inTag)
                row += picture[i];
        }
        row = ReplaceAll(ReplaceAll(ReplaceAll(row, L"&lt;", L"<"), L"&gt;", L">"), L"&amp;", L"&");
        rows.push_back(row);
    }
    return rows;
}

// The lines of an ANSI text with its SGR sequences dropped and the trailing
// blanks a coloured background keeps.
std::vector<std::wstring> AnsiRows(const std::wstring& text, const std::wstring& lineEnd)
{
    std::wstring plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\x1B' && i + 1 < text.size() && text[i + 1] == L'[') {
            i = text.find(L'm', i);
            continue;
        }
        plain += text[i];
    }
    std::vector<std::wstring> rows = SplitLines(plain, lineEnd);
    for (std::wstring& row : rows)
        row.erase(row.find_last_not_of(L' ') + 1);
    return rows;
}

// A document of `kind` holding rows 0..40 of kCursorAbove, with no byte order
// mark in UTF-8 and one in UTF-16. A picture `declares` its encoding unless
// it is text with no bytes of its own (the clipboard's).
void ExpectPicture(const std::wstring& text, Kind kind, bool utf16, const std::wstring& lineEnd,
                   bool declares = true)
{
    const bool hasBom = !text.empty() && text[0] == L'\xFEFF';
    EXPECT_EQ(hasBom, utf16);
    const std::wstring body = hasBom ? text.substr(1) : text;
    const std::vector<std::wstring> expected = ExpectedRows(kCursorAbove, 0, 40);
    if (kind == Kind::Svg) {
        const std::wstring declaration = std::wstring(L"<?xml version=\"1.0\"") +
                                         (!declares ? L"" : utf16 ? L" encoding=\"UTF-16\"" : L" encoding=\"UTF-8\"") +
                                         L"?>" + lineEnd;
        EXPECT_EQ(body.rfind(declaration, 0), 0u) << Narrow(body.substr(0, 60));
        EXPECT_EQ(SvgRows(body), expected);
        EXPECT_NE(body.find(L"</svg>" + lineEnd), std::wstring::npos);
    } else {
        // The row numbers are yellow on blue: bright yellow, blue background.
        EXPECT_NE(body.find(L"\x1B[93;44m"), std::wstring::npos);
        EXPECT_EQ(AnsiRows(body, lineEnd), expected);
    }
}

// ---- To a file ---------------------------------------------------------------

struct PictureCase {
    const char* name;
    const wchar_t* arguments;   // "{dir}" is the test's folder
    const wchar_t* file;
    Kind kind;
    const wchar_t* report;      // the report's first line
    const wchar_t* mode;        // _vantorlemode afterwards
    bool utf16 = false;
    const wchar_t* lineEnd = L"\n";
};

const PictureCase kFileCases[] = {
    {"SvgFromS", L"/S {dir}\\shot.pic", L"{dir}\\shot.pic", Kind::Svg,
     L"\r\nSaved to \"{dir}\\shot.pic\" as SVG (UTF-8, LF).\r\n", L"SVG"},
    {"SvgFromUpperCaseExtension", L"{dir}\\shot.SVG", L"{dir}\\shot.SVG", Kind::Svg,
     L"\r\nSaved to \"{dir}\\shot.SVG\" as SVG (UTF-8, LF).\r\n", L"SVG"},
    {"SvgInUtf16WithCrLf", L"/S /U16 /CRLF {dir}\\wide.svg", L"{dir}\\wide.svg", Kind::Svg,
     L"\r\nSaved to \"{dir}\\wide.svg\" as SVG (UTF-16, CR/LF).\r\n", L"SVG", true, L"\r\n"},
    {"AnsiFromA", L"/A {dir}\\shot.log", L"{dir}\\shot.log", Kind::Ansi,
     L"\r\nSaved to \"{dir}\\shot.log\" as ANSI (UTF-8, LF).\r\n", L"ANSI"},
    {"AnsiFromExtension", L"{dir}\\shot.ans", L"{dir}\\shot.ans", Kind::Ansi,
     L"\r\nSaved to \"{dir}\\shot.ans\" as ANSI (UTF-8, LF).\r\n", L"ANSI"},
    {"AnsiSwitchBeatsSvgExtension", L"/A {dir}\\shot.svg", L"{dir}\\shot.svg", Kind::Ansi,
     L"\r\nSaved to \"{dir}\\shot.svg\" as ANSI (UTF-8, LF).\r\n", L"ANSI"},
    {"LastModeOptionWins", L"/A /S {dir}\\shot.ans", L"{dir}\\shot.ans", Kind::Svg,
     L"\r\nSaved to \"{dir}\\shot.ans\" as SVG (UTF-8, LF).\r\n", L"SVG"},
    {"AnsiInUtf16", L"/A /U16 {dir}\\wide.ans", L"{dir}\\wide.ans", Kind::Ansi,
     L"\r\nSaved to \"{dir}\\wide.ans\" as ANSI (UTF-16, LF).\r\n", L"ANSI", true},
};

std::ostream& operator<<(std::ostream& out, const PictureCase& c)
{
    return out << c.name;
}

class PictureFileScenario : public E2eTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureFileScenario, SavesTheDocumentAndReportsIt)
{
    const PictureCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));

    ASSERT_EQ(Run(c.arguments), 0) << Narrow(Error());

    ExpectPicture(DecodeSaved(ReadBytes(Path(c.file))), c.kind, c.utf16, c.lineEnd);
    const std::wstring report = Path(c.report);
    EXPECT_EQ(Narrow(Output().substr(0, report.size())), Narrow(report));
    EXPECT_EQ(Narrow(Error()), "");
    EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), Narrow(Path(c.file)));
    EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), Narrow(c.mode));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureFileScenario, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<PictureCase>& entry) { return entry.param.name; });

// ---- To standard output and to the clipboard ----------------------------------

struct ModeCase {
    const char* name;
    const wchar_t* option;
    Kind kind;
    const wchar_t* mode;
};

const ModeCase kModes[] = {{"Svg", L"/S", Kind::Svg, L"SVG"}, {"Ansi", L"/A", Kind::Ansi, L"ANSI"}};

// The generator comment holds the run's time, which may differ between two
// runs by a second: it is left out where two documents are compared.
std::wstring WithoutComment(const std::wstring& document)
{
    const size_t start = document.find(L"<!-- Vantorle");
    return start == std::wstring::npos ? document : document.substr(0, start) + document.substr(document.find(L"-->", start));
}

TEST_F(E2eTest, SvgAndAnsiGoToStandardOutput)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    HostSetTrueName(L"-", L"-");   // the stand-in host would make a path of it
    for (const ModeCase& m : kModes) {
        SCOPED_TRACE(m.name);
        ClearOutput();
        const std::wstring path = Path(L"{dir}\\stdout.txt");
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        int exitCode = 0;
        {
            StandardOutputSwap swap(file);
            exitCode = Run(std::wstring(m.option) + L" -");
        }
        CloseHandle(file);

        EXPECT_EQ(exitCode, 0) << Narrow(Error());
        ExpectPicture(DecodeSaved(ReadBytes(path)), m.kind, false, L"\n");
        const std::string report = "\r\nSaved to \"-\" as " + Narrow(m.mode) + " (UTF-8, LF).\r\n";
        EXPECT_EQ(Narrow(Output().substr(0, report.size())), report);
        EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "-");
        EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), Narrow(m.mode));
    }
}

// The clipboard gets the document itself as text: the same as a UTF-16 file
// with CR LF and no byte order mark.
TEST_F(E2eTest, SvgAndAnsiGoToTheClipboardAsText)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    for (const ModeCase& m : kModes) {
        SCOPED_TRACE(m.name);
        ClearOutput();
        EmptyTheClipboard();
        ASSERT_EQ(Run(std::wstring(m.option) + L" CLIP:"), 0) << Narrow(Error());
        const std::wstring clipboard = ClipboardText();
        const std::string report = "\r\nSaved to CLIP: as " + Narrow(m.mode) + ".\r\n";
        EXPECT_EQ(Narrow(Output().substr(0, report.size())), report);
        EXPECT_EQ(Narrow(Variable(L"_vantorlefile")), "CLIP:");
        EXPECT_EQ(Narrow(Variable(L"_vantorlemode")), Narrow(m.mode));
        EXPECT_TRUE(TemporaryFiles().empty());

        ExpectPicture(clipboard, m.kind, false, L"\r\n", false);
        ASSERT_EQ(Run(std::wstring(m.option) + L" /U16 /CRLF /N:B {dir}\\same"), 0) << Narrow(Error());
        const std::string bytes = ReadBytes(Path(L"{dir}\\same"));   // UTF-16 without a mark
        const std::wstring file(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        EXPECT_TRUE(WithoutComment(clipboard) == WithoutComment(file));
    }
}

// ---- Palettes ----------------------------------------------------------------

// /P:campbell colours every document that has a palette: the row numbers'
// attribute 0x1E is Campbell's bright yellow (#f9f1a5) on its blue (#0037da).
TEST_F(E2eTest, SchemeColoursHtmlRtfAndSvg)
{
    ASSERT_NO_FATAL_FAILURE(Paint(kCursorAbove));
    const struct {
        const char* name;
        const wchar_t* arguments;
        const wchar_t* file;
        std::vector<std::wstring> contains;
        std::wstring lacks;   // the built-in palette's blue
    } cases[] = {
        {"html", L"/P:campbell {dir}\\p.html", L"{dir}\\p.html",
         {L".X1e\t{ color: #f9f1a5; background-color: #0037da; }"}, L"background-color: #009;"},
        {"rtf", L"/P:Campbell {dir}\\p.rtf", L"{dir}\\p.rtf",
         {L"\\red249\\green241\\blue165;", L"\\red0\\green55\\blue218;"}, L"\\red0\\green0\\blue128;"},
        {"svg", L"/P:campbell {dir}\\p.svg", L"{dir}\\p.svg",
         {L"fill=\"#0037da\"/>", L"fill=\"#f9f1a5\">"}, L"fill=\"#009\""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(Run(test.arguments), 0) << Narrow(Error());
        const std::wstring document = DecodeSaved(ReadBytes(Path(test.file)));
        for (const std::wstring& text : test.contains)
            EXPECT_NE(document.find(text), std::wstring::npos) << Narrow(text);
        EXPECT_EQ(document.find(test.lacks), std::wstring::npos) << Narrow(test.lacks);
    }
}

}  // namespace

// The colour model: parsing /BG values, colour texts and their ring, the
// palettes, the attribute mapping and the console's own palette.
#include "output/Colour.h"
#include "plugin/Plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

// A stand-in for the console function, exported by this program under the
// console's name, so that the palette reader can be pointed at it instead of
// Kernel32 and shown a colour table Wine cannot produce.
extern "C" __declspec(dllexport) BOOL WINAPI StandInScreenBufferInfoEx(HANDLE, PCONSOLE_SCREEN_BUFFER_INFOEX)
    __asm__("GetConsoleScreenBufferInfoEx");

namespace {

// StandInScreenBufferInfoEx refuses this one handle value, so a test can make the console call
// fail while the reader still finds the function. Any other handle succeeds, which is why the
// tests pass arbitrary values such as 0x1234.
HANDLE standInFails = reinterpret_cast<HANDLE>(0x0BAD);
// Holds the cbSize the last call received, so a test can check what size the palette reader filled
// in.
ULONG standInSizeSeen = 0;

}  // namespace

extern "C" BOOL WINAPI StandInScreenBufferInfoEx(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFOEX info)
{
    // The size is recorded before any check, so it is visible even when the call is refused.
    standInSizeSeen = info->cbSize;
    // Only a cbSize of 96 is accepted; the test at 444 requires the reader to send exactly that.
    if (console == standInFails || info->cbSize != 96)
        return FALSE;
    for (int i = 0; i < 16; ++i)
        info->ColorTable[i] = 0x00030201u * static_cast<COLORREF>(i + 1);   // red i+1, green 2(i+1), blue 3(i+1)
    return TRUE;
}

namespace {

// ---------------------------------------------------------------------------
// ParseColour

struct ParseCase {
    // Source of the gtest case name, rewritten by ParseCaseName.
    const char* name;
    const wchar_t* text;
    ColourValue value;
};

// Taken together, these cases require the parser to do several things. It must ignore case and
// drop blanks, tabs, line breaks, dashes and underscores. It must accept "grey" only as a whole
// word, and compare just the first twenty remaining letters against a name. It must accept a hash
// only with exactly three or six hex digits and nothing after them. Empty, separator-only and null
// text must all give kNoColour.
const ParseCase kParseCases[] = {
    {"lower", L"red", 0xFF0000},
    {"upper", L"RED", 0xFF0000},
    {"mixed", L"Red", 0xFF0000},
    {"black is a colour, not a failure", L"black", 0x000000},
    {"blanks inside", L"light goldenrod yellow", 0xFAFAD2},
    {"dashes and underscores", L"light-goldenrod_yellow", 0xFAFAD2},
    {"tabs and line breaks", L"\tdark\nred\r", 0x8B0000},
    {"spread out", L"r e d", 0xFF0000},
    {"grey", L"grey", 0x808080},
    {"GREY", L"GREY", 0x808080},
    {"Dark Grey", L"Dark Grey", 0xA9A9A9},
    {"DarkSlateGrey", L"DarkSlateGrey", 0x2F4F4F},
    {"slate grey", L"slate grey", 0x708090},
    {"Gr ey keeps its e", L"Gr ey", kNoColour},
    {"gr-ey keeps its e", L"gr-ey", kNoColour},
    {"g-rey keeps its e", L"g-rey", kNoColour},
    {"gre-y keeps its e", L"gre-y", kNoColour},
    {"gray", L"gray", 0x808080},
    {"aqua", L"aqua", 0x00FFFF},
    {"cyan", L"cyan", 0x00FFFF},
    {"fuchsia", L"fuchsia", 0xFF00FF},
    {"magenta", L"magenta", 0xFF00FF},
    {"hot pink", L"hot pink", 0xFF69B4},
    {"medium aquamarine", L"medium aquamarine", 0x66CDAA},
    {"no rebeccapurple", L"RebeccaPurple", kNoColour},
    {"first twenty count", L"LightGoldenrodYellowish", 0xFAFAD2},
    {"blanks do not use up the twenty", L"Light Goldenrod Yellow", 0xFAFAD2},
    {"one short", L"LightGoldenrodYello", kNoColour},
    {"twenty that are no name", L"MediumSpringGreenXYZ", kNoColour},
    {"close but no name", L"redd", kNoColour},
    {"#FFF", L"#FFF", 0xFFFFFF},
    {"#fff", L"#fff", 0xFFFFFF},
    {"#1aF", L"#1aF", 0x11AAFF},
    {"#ABCDEF", L"#ABCDEF", 0xABCDEF},
    {"#abcdef", L"#abcdef", 0xABCDEF},
    {"#000000", L"#000000", 0x000000},
    {"#000", L"#000", 0x000000},
    {"hash alone", L"#", kNoColour},
    {"#12", L"#12", kNoColour},
    {"#1234", L"#1234", kNoColour},
    {"#12345", L"#12345", kNoColour},
    {"#1234567", L"#1234567", kNoColour},
    {"#123456789", L"#123456789", kNoColour},
    {"#12G", L"#12G", kNoColour},
    {"trailing blank after digits", L"#fff ", kNoColour},
    {"hash before a name", L"#red", kNoColour},
    {"0x prefix", L"0xFF0000", kNoColour},
    {"decimal", L"16711680", kNoColour},
    {"rgb()", L"rgb(255,0,0)", kNoColour},
    {"empty", L"", kNoColour},
    {"only separators", L" -_\t- ", kNoColour},
    {"null", nullptr, kNoColour},
};

class ParseColourTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseColourTest, Value)
{
    // Compared as numbers, so kNoColour is just another expected value here.
    EXPECT_EQ(ParseColour(GetParam().text), GetParam().value);
}

// gtest case names may hold only letters, digits and underscores. For that reason, '#' becomes
// "Hash", a blank becomes '_', and every other character is dropped.
std::string ParseCaseName(const ::testing::TestParamInfo<ParseCase>& param)
{
    std::string name;
    for (const char* at = param.param.name; *at != '\0'; ++at) {
        // The cast keeps isalnum's argument in the unsigned char range, since passing a negative
        // char to isalnum is undefined.
        if (isalnum(static_cast<unsigned char>(*at)))
            name += *at;
        else if (*at == '#')
            name += "Hash";
        else if (*at == ' ')
            name += '_';
    }
    // The index keeps names unique where the rewriting makes two alike. For example, "gr-ey keeps
    // its e" and "g-rey keeps its e" both reduce to grey_keeps_its_e, and the suffix makes them
    // ..._14 and ..._15.
    return name + "_" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Colour, ParseColourTest, ::testing::ValuesIn(kParseCases), ParseCaseName);

// ---------------------------------------------------------------------------
// NamedColours

std::wstring UpperCase(const wchar_t* text)
{
    // Uppercases each UTF-16 unit on its own, which suffices for the ASCII names of the table.
    std::wstring upper;
    for (; *text != L'\0'; ++text)
        upper += static_cast<wchar_t>(towupper(*text));
    return upper;
}

TEST(NamedColoursTest, SortedDistinctAndPadded)
{
    for (int i = 0; i < kNamedColourCount; ++i) {
        const NamedColour& entry = NamedColours[i];
        SCOPED_TRACE(i);
        // Each name is read as a field of 22 units. The name itself must take 1 to 20 of them, and
        // every unit after it must be zero.
        size_t length = wcsnlen(entry.name, 22);
        EXPECT_GT(length, 0u);
        EXPECT_LE(length, 20u);
        for (size_t j = length; j < 22; ++j)
            EXPECT_EQ(entry.name[j], L'\0');
        // Values must fit in 24 bits, RRGGBB.
        EXPECT_LE(entry.value, 0xFFFFFFu);
        // No name in the table may contain GREY in any case, because the test relies on the
        // parser's own handling of grey, not on the table.
        EXPECT_EQ(UpperCase(entry.name).find(L"GREY"), std::wstring::npos);
        if (i > 0) {
            // Strictly increasing order when case is ignored also proves that no two names differ
            // only by case.
            EXPECT_LT(UpperCase(NamedColours[i - 1].name), UpperCase(entry.name));
        }
    }
    EXPECT_EQ(std::wstring(NamedColours[0].name), L"AliceBlue");
    EXPECT_EQ(std::wstring(NamedColours[kNamedColourCount - 1].name), L"YellowGreen");
}

// Every name, typed in any case, finds its own value.
TEST(NamedColoursTest, EveryNameParsesToItsValue)
{
    for (const NamedColour& entry : NamedColours) {
        SCOPED_TRACE(testing::Message() << static_cast<const void*>(entry.name));
        // Each name must parse back to its value both as written and fully uppercased.
        EXPECT_EQ(ParseColour(entry.name), entry.value);
        EXPECT_EQ(ParseColour(UpperCase(entry.name).c_str()), entry.value);
    }
}

TEST(NamedColoursTest, StandardValues)
{
    struct {
        const wchar_t* name;
        ColourValue value;
    } const cases[] = {
        {L"AliceBlue", 0xF0F8FF},      {L"DarkGoldenrod", 0xB8860B},  {L"DarkKhaki", 0xBDB76B},
        {L"DimGray", 0x696969},        {L"Gainsboro", 0xDCDCDC},      {L"Green", 0x008000},
        {L"Hotpink", 0xFF69B4},        {L"Lime", 0x00FF00},           {L"LightSlateGray", 0x778899},
        {L"MediumAquaMarine", 0x66CDAA}, {L"MediumPurple", 0x9370DB}, {L"NavajoWhite", 0xFFDEAD},
        {L"Olive", 0x808000},          {L"PaleVioletRed", 0xDB7093},  {L"Peru", 0xCD853F},
        {L"Seashell", 0xFFF5EE},       {L"Silver", 0xC0C0C0},         {L"Teal", 0x008080},
        {L"YellowGreen", 0x9ACD32},
    };
    for (const auto& c : cases) {
        bool found = false;
        for (const NamedColour& entry : NamedColours) {
            // Matching is exact, so the table must spell these names with this very casing, such
            // as "Hotpink" and "MediumAquaMarine". The found flag catches a name that is missing.
            if (wcscmp(entry.name, c.name) == 0) {
                found = true;
                EXPECT_EQ(entry.value, c.value);
            }
        }
        EXPECT_TRUE(found);
    }
}

// ---------------------------------------------------------------------------
// ColourToText

TEST(ColourToTextTest, Cases)
{
    // The short form #rgb appears only when each byte's two hex digits are equal. For example,
    // 0x3333FF gives #33f, but 0x808080 keeps six digits because 8 and 0 differ.
    struct {
        ColourValue colour;
        const wchar_t* text;
    } const cases[] = {
        {0x000000, L"#000"},    {0xFFFFFF, L"#fff"},    {0xCCCCCC, L"#ccc"},
        {0x3333FF, L"#33f"},    {0xDDDDEE, L"#dde"},    {0x996600, L"#960"},
        {0x808080, L"#808080"}, {0xC0C0C0, L"#c0c0c0"}, {0x000080, L"#000080"},
        {0x123456, L"#123456"}, {0x0F0F0F, L"#0f0f0f"}, {0x00000A, L"#00000a"},
        {0xABCDEF, L"#abcdef"}, {0x11AAFF, L"#1af"},
        // Not colours; only their low 24 bits are shown, so the text fits.
        {0xFFFFFFFF, L"#ffffff"}, {0x01000000, L"#000000"}, {0x12345678, L"#345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        EXPECT_EQ(std::wstring(ColourToText(c.colour)), c.text);
    }
}

TEST(ColourToTextTest, EightTextsLiveTogetherAndTheNinthReusesTheFirst)
{
    // Nine texts are asked for, one more than the eight that stay alive together.
    const wchar_t* texts[9];
    for (int i = 0; i < 9; ++i)
        texts[i] = ColourToText(static_cast<ColourValue>(0x111111 * i));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        for (int j = i + 1; j < 8; ++j)
            EXPECT_NE(texts[i], texts[j]);
    }
    // The ninth call writes into the first text's storage. As a result, texts[0] now reads
    // 0x111111 × 8 = 0x888888, shown as "#888", and no longer "#000".
    EXPECT_EQ(texts[8], texts[0]);
    EXPECT_EQ(std::wstring(texts[0]), L"#888");
    EXPECT_EQ(std::wstring(texts[1]), L"#111");
    EXPECT_EQ(std::wstring(texts[7]), L"#777");
}

// ---------------------------------------------------------------------------
// Palettes, byte order and attributes

TEST(PaletteTest, SpotChecks)
{
    struct {
        int index;
        ColourValue web;
        ColourValue rtf;
    } const cases[] = {
        {0, 0x000000, 0x000000}, {1, 0x000099, 0x000080}, {6, 0x996600, 0x808000},
        {7, 0xCCCCCC, 0xC0C0C0}, {8, 0x666666, 0x808080}, {9, 0x3333FF, 0x0000FF},
        {14, 0xFFFF00, 0xFFFF00}, {15, 0xFFFFFF, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Both tables are indexed in console attribute order with RRGGBB values. Index 1 is a blue
        // in both, 0x000099 and 0x000080.
        EXPECT_EQ(DefaultPalette[c.index], c.web);
        EXPECT_EQ(RtfPalette[c.index], c.rtf);
    }
}

TEST(SwapRedBlueTest, Cases)
{
    struct {
        ColourValue in;
        ColourValue out;
    } const cases[] = {
        {0x123456, 0x563412}, {0xFF0000, 0x0000FF}, {0x00FF00, 0x00FF00},
        {0x000000, 0x000000}, {0xFF123456, 0x563412}, {0x80FFFFFF, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.in);
        EXPECT_EQ(SwapRedBlue(c.in), c.out);
        // Swapping twice gives back only the low 24 bits, because the top byte is dropped. For
        // example, 0xFF123456 becomes 0x563412 and then 0x123456.
        EXPECT_EQ(SwapRedBlue(SwapRedBlue(c.in)), c.in & 0xFFFFFF);
    }
}

TEST(AttributeTest, Indexes)
{
    struct {
        unsigned attribute;
        unsigned foreground;
        unsigned background;
    } const cases[] = {
        {0x1E, 14, 1}, {0x011E, 14, 1}, {0x07, 7, 0}, {0xF0, 0, 15}, {0xFFFF, 15, 15}, {0x8000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        // The foreground is bits 0 to 3 and the background bits 4 to 7; higher bits are ignored.
        // So 0x011E gives 14 and 1, and 0x8000 gives 0 and 0.
        EXPECT_EQ(ForegroundIndex(c.attribute), c.foreground);
        EXPECT_EQ(BackgroundIndex(c.attribute), c.background);
    }
}

// ---------------------------------------------------------------------------
// ReadConsolePalette

// Points the plugin's Kernel32 handle where a test wants it, and back.
class ConsolePaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // kernel32Module is shared by all tests; it is saved here and restored in TearDown, so one
        // test's pointing cannot leak into the next.
        saved_ = kernel32Module;
        for (ColourValue& colour : palette_)
            colour = kUntouched;
    }
    void TearDown() override { kernel32Module = saved_; }

    bool Untouched() const
    {
        for (ColourValue colour : palette_) {
            if (colour != kUntouched)
                return false;
        }
        return true;
    }

    // This marker has a nonzero top byte, so no 24-bit colour can equal it. A palette still full
    // of it therefore shows that nothing was written.
    static constexpr ColourValue kUntouched = 0xA5A5A5A5;
    HMODULE saved_ = nullptr;
    ColourValue palette_[16];
};

TEST_F(ConsolePaletteTest, WineConsoleGivesSixteenZeroColours)
{
    // Needs a real console to read from; the assertion below fails with a hint otherwise.
    kernel32Module = GetModuleHandleW(L"Kernel32.dll");
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE) << "needs a console: run it through tools/run-in-console";
    EXPECT_EQ(ReadConsolePalette(console, palette_), 16);
    for (ColourValue colour : palette_)
        EXPECT_EQ(colour, 0u);   // Wine keeps no colour table
    CloseHandle(console);
}

TEST_F(ConsolePaletteTest, TableIsTurnedIntoOurByteOrder)
{
    // The executable's own module exports StandInScreenBufferInfoEx under the console function's
    // name. A lookup in kernel32Module therefore reaches it instead of Kernel32.
    kernel32Module = GetModuleHandleW(nullptr);
    HANDLE anyHandle = reinterpret_cast<HANDLE>(0x1234);
    standInSizeSeen = 0;
    EXPECT_EQ(ReadConsolePalette(anyHandle, palette_), 16);
    EXPECT_EQ(standInSizeSeen, 96u);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        ColourValue n = static_cast<ColourValue>(i + 1);
        // Red moves from the low byte to the high byte. For example, i = 2 (n = 3) gives the
        // COLORREF 0x090603, read back as 0x030609.
        EXPECT_EQ(palette_[i], (n << 16) | (2 * n << 8) | 3 * n);
    }
}

TEST_F(ConsolePaletteTest, NothingReadLeavesTheArrayAlone)
{
    // The NUL device opened for writing is a real handle but not a console, so the console call
    // refuses it.
    HANDLE file = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    struct {
        const char* name;
        HMODULE module;
        HANDLE console;
    } const cases[] = {
        {"no handle", GetModuleHandleW(L"Kernel32.dll"), nullptr},
        {"no Kernel32 handle", nullptr, reinterpret_cast<HANDLE>(0x1234)},
        {"module without the function", GetModuleHandleW(L"ntdll.dll"), reinterpret_cast<HANDLE>(0x1234)},
        {"not a console", GetModuleHandleW(L"Kernel32.dll"), file},
        {"console call fails", GetModuleHandleW(nullptr), standInFails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kernel32Module = c.module;
        EXPECT_EQ(ReadConsolePalette(c.console, palette_), 0);
        // Every failure, whether before or during the call, must return 0 and write none of the
        // sixteen entries.
        EXPECT_TRUE(Untouched());
    }
    kernel32Module = GetModuleHandleW(nullptr);
    // A null palette gives 0 even though the exported function would succeed for this handle.
    EXPECT_EQ(ReadConsolePalette(reinterpret_cast<HANDLE>(0x1234), nullptr), 0);
    CloseHandle(file);
}

}  // namespace

// ---------------------------------------------------------------------------
// The terminals' colour schemes for /P, against the values the terminals
// publish (Windows Terminal's settings documentation and default settings),
// written here as they are published: RRGGBB in console order.

struct PublishedScheme {
    const wchar_t* name;
    // Each entry holds exactly sixteen values of six hex digits, in console order.
    const char* colours;   // sixteen RRGGBB, blank-separated
};

const PublishedScheme kPublishedSchemes[] = {
    {L"campbell", "0C0C0C 0037DA 13A10E 3A96DD C50F1F 881798 C19C00 CCCCCC "
                  "767676 3B78FF 16C60C 61D6D6 E74856 B4009E F9F1A5 F2F2F2"},
    {L"vga", "000000 000080 008000 008080 800000 800080 808000 C0C0C0 "
             "808080 0000FF 00FF00 00FFFF FF0000 FF00FF FFFF00 FFFFFF"},
    {L"one-half-dark", "282C34 61AFEF 98C379 56B6C2 E06C75 C678DD E5C07B DCDFE4 "
                       "5A6374 61AFEF 98C379 56B6C2 E06C75 C678DD E5C07B DCDFE4"},
    {L"one-half-light", "383A42 0184BC 50A14F 0997B3 E45649 A626A4 C18301 FAFAFA "
                        "4F525D 61AFEF 98C379 56B5C1 DF6C75 C577DD E4C07A FFFFFF"},
    {L"solarized-dark", "002B36 268BD2 859900 2AA198 DC322F D33682 B58900 EEE8D5 "
                        "073642 839496 586E75 93A1A1 CB4B16 6C71C4 657B83 FDF6E3"},
    {L"solarized-light", "002B36 268BD2 859900 2AA198 DC322F D33682 B58900 EEE8D5 "
                         "073642 839496 586E75 93A1A1 CB4B16 6C71C4 657B83 FDF6E3"},
    {L"tango-dark", "000000 3465A4 4E9A06 06989A CC0000 75507B C4A000 D3D7CF "
                    "555753 729FCF 8AE234 34E2E2 EF2929 AD7FA8 FCE94F EEEEEC"},
    {L"tango-light", "000000 3465A4 4E9A06 06989A CC0000 75507B C4A000 D3D7CF "
                     "555753 729FCF 8AE234 34E2E2 EF2929 AD7FA8 FCE94F EEEEEC"},
};

TEST(ColourSchemeTest, EverySchemeHoldsThePublishedColours)
{
    for (const PublishedScheme& published : kPublishedSchemes) {
        SCOPED_TRACE(testing::Message() << std::wstring(published.name).c_str());
        const ColourValue* scheme = FindColourScheme(published.name);
        ASSERT_NE(scheme, nullptr);
        const char* at = published.colours;
        for (int number = 0; number < 16; ++number) {
            // Blanks between values are skipped so that strtoul starts on a digit.
            while (*at == ' ')
                ++at;
            char* end = nullptr;
            const unsigned long value = std::strtoul(at, &end, 16);
            // Requiring exactly six digits makes a malformed string stop the test here, instead of
            // silently shifting every later colour.
            ASSERT_EQ(end - at, 6) << "colour " << number;
            EXPECT_EQ(scheme[number], value) << "colour " << number;
            at = end;
        }
    }
}

TEST(ColourSchemeTest, NamesIgnoreCaseAndNothingElse)
{
    // Equal pointers show that both spellings reach the same table.
    EXPECT_EQ(FindColourScheme(L"Solarized-Dark"), FindColourScheme(L"solarized-dark"));
    EXPECT_EQ(FindColourScheme(L"ONE-HALF-LIGHT"), FindColourScheme(L"one-half-light"));
    // Only case is forgiven; blanks, underscores, a trailing blank, a shortened name and an empty
    // name all find nothing.
    for (const wchar_t* name : {L"", L"solarized", L"one half dark", L"campbell ", L"vintage", L"tango_dark"}) {
        SCOPED_TRACE(testing::Message() << std::wstring(name).c_str());
        EXPECT_EQ(FindColourScheme(name), nullptr);
    }
    EXPECT_EQ(FindColourScheme(nullptr), nullptr);
}

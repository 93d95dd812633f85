// Random texts for the option values: the number parser against a model of
// its grammar, and the colour parser and colour texts against properties that
// any correct reading of names and "#" codes has.
#include <cwctype>
#include <string>

#include "FuzzSupport.h"
#include "command/Arguments.h"
#include "output/Colour.h"

namespace {

constexpr int kNumberTexts = 20000;
constexpr int kColourTexts = 6000;
constexpr uint32_t kUntouched = 0xDEADBEEF;

// ---------------------------------------------------------------------------
// Numbers

int DigitValue(wchar_t c, unsigned base)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (base == 16 && c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (base == 16 && c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// The grammar: "0x" (or "0X") and at least one hexadecimal digit, or a
// decimal digit first; digits of that base to the end; 0 to 0x7FFFFFFF.
bool ModelNumber(const std::wstring& text, uint32_t& value)
{
    size_t at = 0;
    unsigned base = 10;
    if (text.size() >= 3 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X') && DigitValue(text[2], 16) >= 0) {
        at = 2;
        base = 16;
    } else if (text.empty() || DigitValue(text[0], 10) < 0) {
        return false;
    }
    uint64_t number = 0;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0)
            return false;
        number = number * base + static_cast<unsigned>(digit);
        if (number > 0x7FFFFFFF)
            return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

const wchar_t* const kNumberPieces[] = {
    L"0", L"0", L"1", L"7", L"9", L"0x", L"0X", L"a", L"F", L"f", L"x", L"+", L"-", L" ", L"\t", L".",
    L"g", L"\u0660", L"\uFF11", L"\u00B2", L"2147483647", L"2147483648", L"7FFFFFFF", L"80000000", L"00000",
};

std::wstring RandomNumberText(Random& random)
{
    if (random.Chance(50)) {
        std::wstring text;
        for (uint32_t n = random.Below(7); n > 0; --n)
            text += random.Pick(kNumberPieces);
        return text;
    }
    // A value near the limits, in either base, with leading zeros.
    const uint64_t value = random.Chance(50) ? 0x7FFFFFFFull + random.Between(0, 4) - 2
                                             : random.Next() % 0x1FFFFFFFFull;
    const bool hex = random.Chance(50);
    wchar_t digits[32];
    wsprintfW(digits, hex ? (random.Chance(50) ? L"%I64x" : L"%I64X") : L"%I64u", value);
    const std::wstring zeros(random.Below(3) == 0 ? random.Below(30) : 0, L'0');
    return (hex ? (random.Chance(50) ? L"0x" : L"0X") : L"") + zeros + digits;
}

TEST(NumberFuzz, AgreesWithTheGrammar)
{
    SCOPED_TRACE(SeedTrace());
    Random random("NumberFuzz");
    for (int n = 0; n < kNumberTexts; ++n) {
        const std::wstring text = RandomNumberText(random);
        uint32_t expected = kUntouched;
        const bool valid = ModelNumber(text, expected);
        uint32_t value = kUntouched;
        const int result = ParseNumber(text.c_str(), &value);
        ASSERT_EQ(result, valid ? 0 : -1) << "case " << n << ": " << Visible(text);
        ASSERT_EQ(value, expected) << "case " << n << ": " << Visible(text);
    }
}

// ---------------------------------------------------------------------------
// Colours

const wchar_t kSeparatorCharacters[] = {L' ', L'\t', L'-', L'_', L'\r', L'\n'};
// Letters that make colour names likely, so that some random texts do match.
const wchar_t kNameLetters[] = L"GRAYgreyEnavyREDwhiteBLUgold#";

std::wstring RandomCase(Random& random, const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(random.Chance(50) ? std::towupper(c) : std::towlower(c));
    return out;
}

// A table name in random case with blanks, dashes and underscores anywhere.
std::wstring DisguisedName(Random& random, const std::wstring& name)
{
    std::wstring out;
    for (wchar_t c : RandomCase(random, name)) {
        while (random.Chance(15))
            out += random.Pick(kSeparatorCharacters);
        out += c;
    }
    while (random.Chance(15))
        out += random.Pick(kSeparatorCharacters);
    return out;
}

TEST(ColourFuzz, NamesAreFoundInAnyCaseWithAnySeparators)
{
    SCOPED_TRACE(SeedTrace());
    Random random("ColourNames");
    for (int n = 0; n < kColourTexts; ++n) {
        const NamedColour& entry = NamedColours[random.Below(kNamedColourCount)];
        std::wstring text = DisguisedName(random, entry.name);
        ASSERT_EQ(ParseColour(text.c_str()), entry.value) << Visible(text);
        // "grey" reads as "gray" where its four letters stand together.
        std::wstring name = entry.name;
        const size_t gray = name.find(L"Gray");
        if (gray != std::wstring::npos) {
            name.replace(gray, 4, RandomCase(random, L"Grey"));
            text = RandomCase(random, name);
            ASSERT_EQ(ParseColour(text.c_str()), entry.value) << Visible(text);
        }
    }
}

TEST(ColourFuzz, HexCodesHaveThreeOrSixDigitsAndNothingElse)
{
    SCOPED_TRACE(SeedTrace());
    Random random("ColourCodes");
    const wchar_t kHex[] = L"0123456789abcdefABCDEF";
    for (int n = 0; n < kColourTexts; ++n) {
        const uint32_t digits = random.Below(9);
        std::wstring text = L"#";
        uint32_t value = 0;
        for (uint32_t i = 0; i < digits; ++i) {
            const wchar_t c = kHex[random.Below(22)];
            text += c;
            value = value * 16 + static_cast<uint32_t>(DigitValue(c, 16));
        }
        const bool trailing = random.Chance(20);
        if (trailing)
            text += random.Pick(kSeparatorCharacters);
        ColourValue expected = kNoColour;
        if (!trailing && digits == 6)
            expected = value;
        if (!trailing && digits == 3)
            expected = ((value >> 8) & 0xF) * 0x110000 + ((value >> 4) & 0xF) * 0x1100 + (value & 0xF) * 0x11;
        ASSERT_EQ(ParseColour(text.c_str()), expected) << Visible(text);
    }
}

// Long and strange texts: no overrun, and an answer that is a colour of the
// table or no colour at all.
TEST(ColourFuzz, AnyTextGivesATableColourOrNone)
{
    SCOPED_TRACE(SeedTrace());
    Random random("ColourAnyText");
    for (int n = 0; n < kColourTexts; ++n) {
        std::wstring text;
        const uint32_t length = random.Chance(5) ? random.Between(20, 9000) : random.Below(30);
        for (uint32_t i = 0; i < length; ++i) {
            switch (random.Below(6)) {
            case 0: text += random.Pick(kSeparatorCharacters); break;
            case 1: text += static_cast<wchar_t>(random.Between(0xD800, 0xDFFF)); break;
            case 2: text += static_cast<wchar_t>(random.Between(1, 0xFFFF)); break;
            default: text += kNameLetters[random.Below(sizeof kNameLetters / sizeof kNameLetters[0] - 1)]; break;
            }
        }
        if (random.Chance(10) && !text.empty())
            text[0] = L'#';
        const ColourValue colour = ParseColour(text.c_str());
        if (colour == kNoColour)
            continue;
        ASSERT_LE(colour, 0xFFFFFFu) << Visible(text.substr(0, 200));
        if (text[0] == L'#')
            continue;   // a "#" code of its own
        bool inTable = false;
        for (const NamedColour& entry : NamedColours)
            inTable = inTable || entry.value == colour;
        ASSERT_TRUE(inTable) << std::hex << colour << " from " << Visible(text.substr(0, 200));
    }
}

// Every colour's text reads back as the same colour, in its shortest form.
TEST(ColourFuzz, ColourTextsReadBack)
{
    SCOPED_TRACE(SeedTrace());
    Random random("ColourTexts");
    for (int n = 0; n < kColourTexts; ++n) {
        ColourValue colour = static_cast<ColourValue>(random.Next() & 0xFFFFFF);
        if (random.Chance(30))
            colour = (colour & 0x0F0F0F) * 0x11;   // every byte two equal digits
        const std::wstring text = ColourToText(colour);
        const bool isShort = ((colour >> 20) & 0xF) == ((colour >> 16) & 0xF) &&
                             ((colour >> 12) & 0xF) == ((colour >> 8) & 0xF) &&
                             ((colour >> 4) & 0xF) == (colour & 0xF);
        ASSERT_EQ(text.size(), isShort ? 4u : 7u) << Visible(text);
        for (size_t i = 1; i < text.size(); ++i)
            ASSERT_TRUE(DigitValue(text[i], 16) >= 0 && !(text[i] >= L'A' && text[i] <= L'F')) << Visible(text);
        ASSERT_EQ(ParseColour(text.c_str()), colour) << Visible(text);
    }
}

}  // namespace

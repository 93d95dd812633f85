// The command line's tokenizer and the option number parser.
#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "HostTestApi.h"
#include "command/Arguments.h"

namespace {

using Words = std::vector<std::wstring>;

// The table's arguments, after checking that each lies in the storage, after
// the one before it, with its length and terminator in place.
Words TableArguments()
{
    // Every item must start at or past the end of the one before, inside the storage, so items
    // that overlap or run out of order fail here; e.g. after "a" at storage+0 with length 1, the
    // next item may start no earlier than storage+2, past the terminator.
    Words words;
    const wchar_t* previousEnd = ArgumentTable.storage;
    for (int i = 0; i < ArgumentTable.count; ++i) {
        const wchar_t* item = ArgumentTable.items[i];
        EXPECT_GE(item, previousEnd) << "argument " << i;
        EXPECT_LT(item + ArgumentTable.lengths[i], ArgumentTable.storage + kArgumentStorage) << "argument " << i;
        EXPECT_EQ(std::wcslen(item), static_cast<size_t>(ArgumentTable.lengths[i])) << "argument " << i;
        previousEnd = item + ArgumentTable.lengths[i] + 1;
        words.emplace_back(item);
    }
    return words;
}

class ArgumentsTest : public ::testing::Test {
protected:
    // Output is captured so that HostStandardError can be checked; TearDown resets the host again
    // so nothing captured leaks into the next test.
    void SetUp() override
    {
        HostReset();
        HostCaptureOutput(TRUE);
    }
    void TearDown() override { HostReset(); }
};

struct SplitCase {
    const char* name;
    const wchar_t* text;
    Words expected;
};

// Per these cases a slash starts a new argument unless it is quoted, doubled (the second slash
// stays with the text after it), or part of an address, where a letter, a colon and two slashes
// run on to the next blank; quotes are dropped, trailing blanks of quoted text are cut, and empty
// quotes add no argument while quoted blanks add an empty one.
const SplitCase kSplitCases[] = {
    {"Empty", L"", {}},
    {"OnlyWhiteSpace", L" \t\r\n\v\f  ", {}},
    {"LeadingAndRepeatedWhiteSpace", L"   a \t\t b  ", {L"a", L"b"}},
    {"LineBreaksSeparate", L"a\r\nb\nc", {L"a", L"b", L"c"}},
    {"RunTogetherSwitches", L"/H/L out.html", {L"/H", L"/L", L"out.html"}},
    {"DriveColonIsNoAddress", L"/X:c:/s/a.css", {L"/X:c:", L"/s", L"/a.css"}},
    {"QuotedSlashesStayTogether", L"\"/X:c:/s/a.css\"", {L"/X:c:/s/a.css"}},
    {"QuotesDroppedSpaceKept", L"/X\"My Title\"", {L"/XMy Title"}},
    {"QuotesInsideAWord", L"x\"y z\"w", {L"xy zw"}},
    {"EmptyQuotesMakeNothing", L"\"\"", {}},
    {"EmptyQuotesBetweenWords", L"a \"\" b", {L"a", L"b"}},
    {"QuotedTrailingBlanksRemoved", L"\"a b \" c", {L"a b", L"c"}},
    {"QuotedLeadingBlanksKept", L"\"  a\"", {L"  a"}},
    {"QuotedBlanksOnlyLeaveAnEmptyArgument", L"\" \t\"", {L""}},
    {"UnclosedQuoteRunsToTheEnd", L"\"a b", {L"a b"}},
    {"DoubleSlashAfterSwitch", L"/a//b", {L"/a", L"//b"}},
    {"DoubleSlashAtStart", L"//x", {L"//x"}},
    {"SlashesInAName", L"a/b/c", {L"a/b/c"}},
    {"SubOptionsThenSwitch", L"/N:BQ/O", {L"/N:BQ", L"/O"}},
    {"SingleSlashThenSwitch", L"/ /H", {L"/", L"/H"}},
    {"AddressStaysWhole", L"/X:https://example.org/styles/a.css", {L"/X:https://example.org/styles/a.css"}},
    {"AddressEndsAtWhiteSpace", L"/X:ftp://h/a.css /H/L", {L"/X:ftp://h/a.css", L"/H", L"/L"}},
    {"ColonAfterDigitIsNoAddress", L"/X1://a/b", {L"/X1:", L"//a", L"/b"}},
    {"ColonWithOneSlashIsNoAddress", L"/a:/b", {L"/a:", L"/b"}},
    {"QuotedSlashInSwitch", L"/X\"a/b\"/H", {L"/Xa/b", L"/H"}},
    {"EqualsAndColonsAreText", L"/Y=a:b=c", {L"/Y=a:b=c"}},
    {"SurrogatePairKept", L"\U0001F600.txt", {L"\U0001F600.txt"}},
};

// For each case the return value, the table's count and the table's contents must all agree, and
// no case may print an error.
TEST_F(ArgumentsTest, SplitsAsDocumented)
{
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitArguments(c.text), static_cast<int>(c.expected.size()));
        EXPECT_EQ(ArgumentTable.count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(TableArguments(), c.expected);
    }
    EXPECT_STREQ(HostStandardError(), L"");
}

// A shorter second split must clear the slot the first split filled, to null with length 0, so no
// stale argument stays behind the count.
TEST_F(ArgumentsTest, EachCallStartsAfresh)
{
    ASSERT_EQ(SplitArguments(L"one two three"), 3);
    ASSERT_EQ(SplitArguments(L"four"), 1);
    EXPECT_EQ(TableArguments(), Words{L"four"});
    EXPECT_EQ(ArgumentTable.items[1], nullptr);
    EXPECT_EQ(ArgumentTable.lengths[1], 0);
}

// Null text fails with -1 but, unlike a storage overflow, keeps the table from the earlier call.
TEST_F(ArgumentsTest, NullTextLeavesTheTableAlone)
{
    ASSERT_EQ(SplitArguments(L"a b"), 2);
    EXPECT_EQ(SplitArguments(nullptr), -1);
    EXPECT_EQ(TableArguments(), (Words{L"a", L"b"}));
}

struct StorageCase {
    const char* name;
    std::vector<int> lengths;   // one argument of 'x's per entry
    int expectedResult;
    const wchar_t* expectedError;
};

// By these cases the arguments plus one terminator each may fill 8192 units and no more: 8191 + 1
// and 4000 + 1 + 4190 + 1 both make 8192 and pass, while 8192 + 1 and 4000 + 1 + 4191 + 1 make
// 8193 and fail.
const StorageCase kStorageCases[] = {
    {"OneArgumentFillsTheStorage", {8191}, 1, L""},
    {"OneArgumentTooLong", {8192}, -1, L"Vantorle plugin: Buffer overflow: b = 8191, MAX_ARG_LEN = 8192 \r\n"},
    {"TwoArgumentsFillTheStorage", {4000, 4190}, 2, L""},
    {"SecondArgumentTooLong", {4000, 4191}, -1, L"Vantorle plugin: Buffer overflow: b = 8191, MAX_ARG_LEN = 8192 \r\n"},
    {"FarTooLong", {20000}, -1, L"Vantorle plugin: Buffer overflow: b = 8191, MAX_ARG_LEN = 8192 \r\n"},
};

// Each case first fills the table from "earlier run", so a failing case must be seen to empty it
// (count 0) rather than leave the two old arguments; the output is cleared so each case's error
// text is compared alone.
TEST_F(ArgumentsTest, StorageLimit)
{
    for (const StorageCase& c : kStorageCases) {
        SCOPED_TRACE(c.name);
        HostClearOutput();
        ASSERT_EQ(SplitArguments(L"earlier run"), 2);
        std::wstring text;
        Words expected;
        for (int length : c.lengths) {
            expected.emplace_back(static_cast<size_t>(length), L'x');
            text += expected.back() + L" ";
        }
        EXPECT_EQ(SplitArguments(text.c_str()), c.expectedResult);
        EXPECT_STREQ(HostStandardError(), c.expectedError);
        if (c.expectedResult < 0) {
            EXPECT_EQ(ArgumentTable.count, 0);
        } else {
            EXPECT_EQ(TableArguments(), expected);
        }
    }
}

// The words are "0", "1", and so on, so the last one kept, numbered kMaxArguments - 1, shows that
// exactly the first kMaxArguments survive, and dropping the rest prints no error.
TEST_F(ArgumentsTest, ArgumentsPastTheLimitAreDropped)
{
    std::wstring text;
    for (int i = 0; i < kMaxArguments + 10; ++i)
        text += std::to_wstring(i) + L" ";
    ASSERT_EQ(SplitArguments(text.c_str()), kMaxArguments);
    const Words words = TableArguments();
    EXPECT_EQ(words.front(), L"0");
    EXPECT_EQ(words.back(), std::to_wstring(kMaxArguments - 1));
    EXPECT_STREQ(HostStandardError(), L"");
}

// The quoted text and switches after the last allowed argument must not be appended to it, so the
// last argument stays "a".
TEST_F(ArgumentsTest, QuotedTextPastTheLimitIsDroppedToo)
{
    std::wstring text;
    for (int i = 0; i < kMaxArguments; ++i)
        text += L"a ";
    text += L"\"more text\" /H/L";
    ASSERT_EQ(SplitArguments(text.c_str()), kMaxArguments);
    EXPECT_EQ(TableArguments().back(), L"a");
}

struct NumberCase {
    const char* name;
    const wchar_t* text;
    int expectedResult;
    uint32_t expectedValue;   // also the value a failure must leave alone
};

// Each parse starts with this pattern in the value, so a failing case proves that ParseNumber
// writes nothing on failure.
constexpr uint32_t kUntouched = 0xA5A5A5A5;

// Per these cases only a whole string of ASCII decimal digits, or of hex digits after one 0x or
// 0X, up to 0x7FFFFFFF, is accepted; signs, blanks, suffixes, a second prefix and digits of other
// scripts all fail.
const NumberCase kNumberCases[] = {
    {"Decimal", L"12", 0, 12},
    {"Zero", L"0", 0, 0},
    {"LeadingZeros", L"007", 0, 7},
    {"HexLowerX", L"0x1F", 0, 31},
    {"HexUpperX", L"0X1f", 0, 31},
    {"LargestDecimal", L"2147483647", 0, 0x7FFFFFFF},
    {"LargestHex", L"0x7FFFFFFF", 0, 0x7FFFFFFF},
    {"DecimalTooLarge", L"2147483648", -1, kUntouched},
    {"HexTooLarge", L"0x80000000", -1, kUntouched},
    {"FarTooLarge", L"99999999999999999999", -1, kUntouched},
    {"HexPrefixAlone", L"0x", -1, kUntouched},
    {"HexPrefixThenNoDigit", L"0xG", -1, kUntouched},
    {"HexPrefixTwice", L"0x0x1F", -1, kUntouched},
    {"HexThenSign", L"0x-1", -1, kUntouched},
    {"TrailingText", L"12pt", -1, kUntouched},
    {"TrailingBlank", L"12 ", -1, kUntouched},
    {"LeadingBlank", L" 12", -1, kUntouched},
    {"PlusSign", L"+12", -1, kUntouched},
    {"MinusSign", L"-1", -1, kUntouched},
    {"Empty", L"", -1, kUntouched},
    {"DecimalWithHexDigits", L"12AB", -1, kUntouched},
    {"OtherScriptDigits", L"1\u0662", -1, kUntouched},
    {"FullWidthDigits", L"\uFF11\uFF12", -1, kUntouched},
};

TEST(ParseNumberTest, ParsesWholeUnsignedNumbers)
{
    for (const NumberCase& c : kNumberCases) {
        SCOPED_TRACE(c.name);
        uint32_t value = kUntouched;
        EXPECT_EQ(ParseNumber(c.text, &value), c.expectedResult);
        EXPECT_EQ(value, c.expectedValue);
    }
}

// A null output pointer fails even for text that would parse.
TEST(ParseNumberTest, NullValueFails)
{
    EXPECT_EQ(ParseNumber(L"12", nullptr), -1);
}

} // namespace

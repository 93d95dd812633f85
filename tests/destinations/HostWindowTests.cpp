// GetHostWindow: the host's reply to "HWND" read as a decimal window handle.
#include <gtest/gtest.h>

#include "HostTestApi.h"
#include "command/Destinations.h"

namespace {

TEST(HostWindow, ReplyIsReadAsLeadingDecimalDigits)
{
    // Each row pairs a reply with the handle it should give: reading stops at the first non-digit,
    // a leading blank or a sign gives 0, and with a 64-bit uintptr_t the largest value is kept
    // while one more gives 0 rather than wrapping.
    const struct {
        const char* name;
        const wchar_t* reply;
        uintptr_t handle;
    } kReplies[] = {
        {"empty reply", L"", 0},
        {"no digits", L"abc", 0},
        {"digits then text", L"12345xyz", 12345},
        {"digits only", L"987654", 987654},
        {"zero", L"0", 0},
        {"leading blank", L" 42", 0},
        {"sign", L"+42", 0},
        {"largest handle", L"18446744073709551615", UINTPTR_MAX},
        {"beyond any handle", L"18446744073709551616", 0},
    };
    for (const auto& entry : kReplies) {
        SCOPED_TRACE(entry.name);
        // Each row replaces the stub reply before the call, so only that row's text reaches
        // GetHostWindow.
        HostSetIpcReply(entry.reply);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(GetHostWindow()), entry.handle);
    }
    HostReset();
}

}  // namespace

#include "PluginFixture.h"

#include "HostTestApi.h"

void PluginFixture::SetUp()
{
    FolderTest::SetUp();
    // A failed ASSERT in FolderTest::SetUp only returns from that function, so this check keeps a
    // broken folder from reaching the load.
    if (HasFatalFailure())
        return;
    HostReset();
    HostCaptureOutput(TRUE);
    std::wstring error;
    ASSERT_TRUE(plugin_.Load((ProgramFolder() + L"vantorle.dll").c_str(), &error)) << Narrow(error);
    HostClearOutput();   // the load message is not what the tests look at
}

void PluginFixture::TearDown()
{
    plugin_.Unload();
    HostCaptureOutput(FALSE);
    HostReset();
    FolderTest::TearDown();
}

std::wstring PluginFixture::Path(const std::wstring& pattern) const
{
    std::wstring text = pattern;
    // temporary_ holds no braces, so filling {dir} first cannot create or spoil a {tmp}.
    ReplaceAll(text, L"{dir}", folder_);
    ReplaceAll(text, L"{tmp}", temporary_);
    return text;
}

int PluginFixture::Run(const std::wstring& arguments)
{
    if (earlierOutput_ == EarlierOutput::Cleared)
        HostClearOutput();
    const std::wstring text = Path(arguments);
    return plugin_.Run(L"vantorle", text.c_str());
}

std::wstring PluginFixture::Variable(const wchar_t* name)
{
    std::wstring value;
    // EXPECT rather than ASSERT: a missing variable fails the test, but the caller still gets an
    // empty string and carries on.
    EXPECT_TRUE(plugin_.ReadVariable(name, &value)) << Narrow(name);
    return value;
}

std::wstring PluginFixture::Output() const
{
    return HostStandardOutput();
}

std::wstring PluginFixture::Error() const
{
    return HostStandardError();
}

void PluginFixture::ClearOutput() const
{
    HostClearOutput();
}

std::wstring PluginFixture::ClipboardText() const
{
    std::wstring text;
    // A distinct marker rather than an empty string, so a test expecting text sees why it got
    // none.
    if (!OpenClipboard(nullptr))
        return L"<clipboard not available>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* locked = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = locked;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void PluginFixture::EmptyTheClipboard() const
{
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

// PluginLoader: loads a plugin as the host does and reaches its exports, and
// the plugin's variables answer in the stand-in host's expansion while loaded.
#include <gtest/gtest.h>

#include <string>

#include "HostTestApi.h"
#include "PluginLoader.h"
#include "plugin/HostApi.h"

namespace {

// Builds a path in the folder of the running test program: its own module path cut after the last
// slash or backslash, followed by name.
std::wstring BesideTest(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, length);
    return self.substr(0, self.find_last_of(L"\\/") + 1) + name;
}

std::wstring Expanded(const wchar_t* text)
{
    wchar_t buffer[8192];
    wcscpy(buffer, text);
    ExpandVariables(buffer, 1);
    return buffer;
}

// The host is reset around each test with output captured, so neither a load message nor a
// registered plugin variable reaches the next test.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostReset();
        HostCaptureOutput(TRUE);
    }
    void TearDown() override { HostReset(); }
};

TEST_F(LoaderTest, ReadsTheRecordAndFindsTheExports)
{
    PluginLoader plugin;
    std::wstring error;
    ASSERT_TRUE(plugin.Load(BesideTest(L"fake_plugin.dll").c_str(), &error)) << std::string(error.begin(), error.end());
    EXPECT_EQ(L"Fake", plugin.info().pluginName);
    EXPECT_EQ(L"Tests", plugin.info().author);
    EXPECT_EQ(L"tests@example.invalid", plugin.info().email);
    EXPECT_EQ(L"https://example.invalid/", plugin.info().webPage);
    EXPECT_EQ(L"A plugin for tests.", plugin.info().description);
    EXPECT_EQ(L"fake,_fakevar,@fakefunc", plugin.info().implements);
    EXPECT_EQ(2, plugin.info().majorVersion);
    EXPECT_EQ(3, plugin.info().minorVersion);
    EXPECT_EQ(5, plugin.info().build);
    // Of the names in the implements list, only fake counts as a command, and it is found in any
    // case; _fakevar is a variable and @fakefunc a function.
    EXPECT_TRUE(plugin.HasCommand(L"FAKE"));
    EXPECT_FALSE(plugin.HasCommand(L"_fakevar"));
    EXPECT_FALSE(plugin.HasCommand(L"@fakefunc"));
}

TEST_F(LoaderTest, RunsCommandsAndReadsVariables)
{
    PluginLoader plugin;
    ASSERT_TRUE(plugin.Load(BesideTest(L"fake_plugin.dll").c_str()));
    std::wstring value;
    ASSERT_TRUE(plugin.ReadVariable(L"_fakevar", &value));
    // Before any command runs, the variable answers "initialized", which only the plugin's
    // InitializePlugin writes, so Load has already called it.
    EXPECT_EQ(L"initialized", value);

    const std::wstring arguments = L"/H out.html";
    EXPECT_EQ(42, plugin.Run(L"fake", arguments.c_str()));
    // The plugin overwrites the first character of what it receives, yet the caller's text is
    // unchanged, so Run hands the plugin a copy.
    EXPECT_EQ(L"/H out.html", arguments);
    ASSERT_TRUE(plugin.ReadVariable(L"_FAKEVAR", &value));
    EXPECT_EQ(L"/H out.html", value);
    // While the plugin is loaded, its variable also answers through host expansion.
    EXPECT_EQ(L"[/H out.html]", Expanded(L"[%_fakevar]"));

    EXPECT_EQ(PluginLoader::kNoSuchCommand, plugin.Run(L"nosuch", L""));
    EXPECT_FALSE(plugin.ReadVariable(L"_nosuch", &value));
}

TEST_F(LoaderTest, UnloadForgetsThePlugin)
{
    PluginLoader plugin;
    ASSERT_TRUE(plugin.Load(BesideTest(L"fake_plugin.dll").c_str()));
    plugin.Run(L"fake", L"kept");
    plugin.Unload();
    EXPECT_FALSE(plugin.loaded());
    // After Unload, the variable is no longer registered with the host, so it expands to nothing,
    // and the command is unknown.
    EXPECT_EQ(L"[]", Expanded(L"[%_fakevar]"));
    EXPECT_EQ(PluginLoader::kNoSuchCommand, plugin.Run(L"fake", L""));
}

TEST_F(LoaderTest, MissingDllIsAnError)
{
    PluginLoader plugin;
    std::wstring error;
    EXPECT_FALSE(plugin.Load(BesideTest(L"no_such_plugin.dll").c_str(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(plugin.loaded());
}

TEST_F(LoaderTest, LoadsVantorle)
{
    PluginLoader plugin;
    ASSERT_TRUE(plugin.Load(BesideTest(L"vantorle.dll").c_str()));
    // Loading prints the plugin's load message, which the capture records.
    EXPECT_STREQ(L"Vantorle v1.4.7 loaded.\r\n", HostStandardOutput());
    EXPECT_EQ(L"vantorle,_vantorlefile,_vantorlemode", plugin.info().implements);
    std::wstring usage;
    // Usage matches the command name in any case, returns 1 and gives text that starts with the
    // command's syntax line.
    EXPECT_EQ(1, plugin.Usage(L"VaNtOrLe", &usage));
    EXPECT_EQ(0u, usage.find(L"VANTORLE /A /BG"));
    // Both variables are empty right after loading, before any command has run.
    EXPECT_EQ(L"[][]", Expanded(L"[%_vantorlefile][%_vantorlemode]"));
}

}  // namespace

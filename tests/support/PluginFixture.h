// The test program as the host: it loads the real vantorle.dll through the
// stand-in host's loader, with the host's output captured, runs VANTORLE and
// reads back what was printed, the two variables and the clipboard. Each
// test gets its own folder, whose "tmp" folder is TMP and TEMP.
#pragma once

#include <string>

#include "FolderTest.h"
#include "PluginLoader.h"

class PluginFixture : public FolderTest {
protected:
    // Whether Run clears what earlier runs printed before it starts.
    enum class EarlierOutput { Kept, Cleared };

    PluginFixture(const wchar_t* prefix, EarlierOutput earlierOutput)
        : FolderTest(prefix), earlierOutput_(earlierOutput) {}

    void SetUp() override;
    void TearDown() override;

    // "{dir}" is the test's folder, "{tmp}" its temporary folder.
    std::wstring Path(const std::wstring& pattern) const;
    // Runs "vantorle arguments" after Path's substitutions.
    int Run(const std::wstring& arguments);
    std::wstring Variable(const wchar_t* name);

    std::wstring Output() const;
    std::wstring Error() const;
    void ClearOutput() const;

    std::wstring ClipboardText() const;
    void EmptyTheClipboard() const;

    PluginLoader plugin_;

private:
    EarlierOutput earlierOutput_;
};

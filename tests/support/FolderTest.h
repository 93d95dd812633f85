// A fixture that gives each test a folder of its own with a "tmp" folder in
// it, and points TMP and TEMP there while the test runs, so that no temporary
// name reaches the real one. Both are restored and the folder removed after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

class FolderTest : public ::testing::Test {
protected:
    // `prefix` starts the folder's name, telling which program left it behind.
    explicit FolderTest(const wchar_t* prefix) : prefix_(prefix) {}

    void SetUp() override;
    void TearDown() override;

    // Points TMP and TEMP at `folder` for the rest of the test.
    void SetTemporaryFolder(const std::wstring& folder);
    // Names in the temporary folder, which a finished run must leave empty.
    std::vector<std::wstring> TemporaryFiles() const { return FolderEntries(temporary_); }

    std::wstring folder_;      // the test's own folder
    std::wstring temporary_;   // folder_\tmp

private:
    const wchar_t* prefix_;
    std::wstring savedTmp_;
    std::wstring savedTemp_;
};

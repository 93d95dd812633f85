/*
 * SetUp makes the test's folder and its tmp folder, saves TMP and TEMP, then points both at tmp;
 * TearDown restores the two variables before removing the whole folder.
 */
#include "FolderTest.h"

void FolderTest::SetUp()
{
    folder_ = UniqueFolder(prefix_);
    temporary_ = folder_ + L"\\tmp";
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << Narrow(folder_);
    ASSERT_TRUE(CreateDirectoryW(temporary_.c_str(), nullptr)) << Narrow(temporary_);
    // Saved before SetTemporaryFolder overwrites them, so TearDown can put back what the process
    // had.
    savedTmp_ = EnvironmentValue(L"TMP");
    savedTemp_ = EnvironmentValue(L"TEMP");
    SetTemporaryFolder(temporary_);
}

void FolderTest::TearDown()
{
    // An empty saved value deletes the variable, since EnvironmentValue cannot tell an unset
    // variable from an empty one.
    SetEnvironmentVariableW(L"TMP", savedTmp_.empty() ? nullptr : savedTmp_.c_str());
    SetEnvironmentVariableW(L"TEMP", savedTemp_.empty() ? nullptr : savedTemp_.c_str());
    RemoveTree(folder_);
}

void FolderTest::SetTemporaryFolder(const std::wstring& folder)
{
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

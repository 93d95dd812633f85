// Another process that holds the clipboard open: it opens the clipboard,
// signals the event named by its first argument, and closes the clipboard
// when the event named by its second argument is signalled (or after a
// minute, so that it never outlives a failed test for long).
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 3;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
    if (ready == nullptr || release == nullptr)
        return 3;
    // Opened for a window of its own: a clipboard opened without a window may
    // be opened again by any other caller without one.
    HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window == nullptr || !OpenClipboard(window))
        return 2;
    SetEvent(ready);
    WaitForSingleObject(release, 60000);
    CloseClipboard();
    DestroyWindow(window);
    CloseHandle(ready);
    CloseHandle(release);
    return 0;
}

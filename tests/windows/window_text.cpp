// window_text TITLE            prints the text of the edit control of the top-level window titled
//                              TITLE (Notepad's page), read with WM_GETTEXT, as UTF-8
// window_text --focused TITLE  exits 0 when that window is the foreground window and its edit
//                              control has the keyboard focus, so that keys typed now go there
// Exits 1 when there is no such window or control, or (--focused) when it has not the focus.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    const bool focused = argc == 3 && std::wcscmp(argv[1], L"--focused") == 0;
    if (argc != (focused ? 3 : 2))
        return 2;
    HWND window = FindWindowW(nullptr, argv[argc - 1]);
    HWND edit = window ? FindWindowExW(window, nullptr, L"Edit", nullptr) : nullptr;
    if (!edit)
        return 1;
    if (focused) {
        GUITHREADINFO thread{};
        thread.cbSize = sizeof thread;
        return GetForegroundWindow() == window && GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread)
                       && thread.hwndFocus == edit
                   ? 0
                   : 1;
    }
    const LRESULT length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}

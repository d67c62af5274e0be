// Prints the controls of the visible top-level window whose title begins with argv[1] (an
// installer, whose title ends in the page's name), one line each, tab-separated: the class, whether it is visible and enabled (1 or 0), whether a check box
// is ticked (1 or 0; - for other controls), its rectangle on the screen (left, top, right,
// bottom) and its text, as UTF-8. Exits 1 when there is no such window.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text)
{
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring text_of(HWND control)
{
    const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    // One control a line: a text's own line breaks become spaces.
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n' || c == L'\t')
            c = L' ';
    return text;
}

BOOL CALLBACK print_control(HWND control, LPARAM)
{
    wchar_t name[64] = {};
    GetClassNameW(control, name, 64);
    const std::wstring kind = name;
    std::string check = "-";
    if (kind == L"Button") {
        const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE)
            check = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0";
    }
    RECT r{};
    GetWindowRect(control, &r);
    std::printf("%s\t%d\t%d\t%s\t%ld\t%ld\t%ld\t%ld\t%s\n", utf8(kind).c_str(), IsWindowVisible(control) ? 1 : 0,
                IsWindowEnabled(control) ? 1 : 0, check.c_str(), r.left, r.top, r.right, r.bottom,
                utf8(text_of(control)).c_str());
    return TRUE;
}

struct Search {
    std::wstring title_start;
    HWND found = nullptr;
};

BOOL CALLBACK match_window(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    if (IsWindowVisible(window) && text_of(window).rfind(search->title_start, 0) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    Search search{argv[1]};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    HWND window = search.found;
    if (!window)
        return 1;
    EnumChildWindows(window, print_control, 0);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

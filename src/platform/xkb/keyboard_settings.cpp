#include "platform/xkb/keyboard_settings.h"

#include <cstdlib>
#include <fstream>

namespace qendral::xkb {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// One shell word of `line` from `at`, as the shell that sources the file reads it: bare parts
// and quoted parts of either kind joined, a backslash escaping the next character outside single
// quotes, ending at unquoted white space. False for a quote left open.
bool shell_word(const std::string& line, std::size_t at, std::string& word)
{
    word.clear();
    while (at < line.size() && !is_space(line[at])) {
        const char c = line[at++];
        if (c == '\'') {
            const auto close = line.find('\'', at);
            if (close == std::string::npos)
                return false;
            word.append(line, at, close - at);
            at = close + 1;
        } else if (c == '"') {
            for (;;) {
                if (at >= line.size())
                    return false;
                const char q = line[at++];
                if (q == '"')
                    break;
                if (q == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\' || line[at] == '$'))
                    word += line[at++];
                else
                    word += q;
            }
        } else if (c == '\\' && at < line.size()) {
            word += line[at++];
        } else {
            word += c;
        }
    }
    return true;
}

// NAME=word from one line of the file: `export` before it is allowed, and whatever follows the
// word (a comment) is not part of it.
bool shell_assignment(const std::string& line, std::string& name, std::string& value)
{
    std::size_t at = 0;
    while (at < line.size() && is_space(line[at]))
        ++at;
    if (line.compare(at, 6, "export") == 0 && at + 6 < line.size() && is_space(line[at + 6])) {
        at += 6;
        while (at < line.size() && is_space(line[at]))
            ++at;
    }
    const auto eq = line.find('=', at);
    if (eq == std::string::npos || eq == at)
        return false;
    name = line.substr(at, eq - at);
    for (char c : name)
        if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return shell_word(line, eq + 1, value);
}

xkb_keymap* compile(xkb_context* context, const KeyboardSettings& s)
{
    const xkb_rule_names names{s.rules.c_str(), s.model.c_str(), s.layout.c_str(), s.variant.c_str(),
                               s.options.c_str()};
    return xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

} // namespace

KeyboardSettings read_keyboard_settings(const std::string& default_keyboard_file)
{
    const auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    KeyboardSettings s{env("XKB_DEFAULT_RULES"), env("XKB_DEFAULT_MODEL"), env("XKB_DEFAULT_LAYOUT"),
                       env("XKB_DEFAULT_VARIANT"), env("XKB_DEFAULT_OPTIONS")};
    if (s != KeyboardSettings{})
        return s;
    std::ifstream in(default_keyboard_file);
    std::string line, name, value;
    while (std::getline(in, line)) {
        if (!shell_assignment(line, name, value))
            continue;
        if (name == "XKBMODEL")
            s.model = value;
        else if (name == "XKBLAYOUT")
            s.layout = value;
        else if (name == "XKBVARIANT")
            s.variant = value;
        else if (name == "XKBOPTIONS")
            s.options = value;
    }
    return s;
}

xkb_keymap* new_keymap(xkb_context* context, const KeyboardSettings& settings)
{
    KeyboardSettings s = settings;
    std::string* dropped_in_turn[] = {&s.variant, &s.options, &s.model, &s.rules};
    if (xkb_keymap* keymap = compile(context, s))
        return keymap;
    for (std::string* name : dropped_in_turn) {
        if (name->empty())
            continue;
        name->clear();
        if (xkb_keymap* keymap = compile(context, s))
            return keymap;
    }
    return compile(context, KeyboardSettings{});
}

} // namespace qendral::xkb

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qendral {

// Decodes the code point at `pos` and moves past it. An ill-formed sequence (overlong, a
// surrogate, beyond U+10FFFF, cut short) gives nothing and moves past its first byte.
std::optional<char32_t> next_utf8_code_point(std::string_view s, std::size_t& pos);

// UTF-16 text (a QString's, say) as UTF-8. A surrogate without its partner becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view s);

} // namespace qendral

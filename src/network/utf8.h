#pragma once

#include <optional>
#include <string_view>

namespace qendral {

// Decodes the code point at `pos` and moves past it. An ill-formed sequence (overlong, a
// surrogate, beyond U+10FFFF, cut short) gives nothing and moves past its first byte.
std::optional<char32_t> next_utf8_code_point(std::string_view s, std::size_t& pos);

} // namespace qendral

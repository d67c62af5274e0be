#pragma once

#include <string>
#include <string_view>

namespace qendral {

// The directory the program's data files come from: the installed data directory when the
// program runs from its installation, otherwise the current working directory made absolute.
std::string resource_base();

// `name` joined to the resource base.
std::string resource_path(std::string_view name);

} // namespace qendral

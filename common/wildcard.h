#pragma once
// The one wildcard matcher: "*" matches any run of characters, "?" any one,
// and letters match in either case (ASCII), as the Windows command line does.

#include <string_view>

namespace common {

bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace common

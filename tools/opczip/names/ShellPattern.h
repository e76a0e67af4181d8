#pragma once
// Shell wildcard patterns, as put --exclude takes them: "*" any run of characters ("/"
// included, so "*.tmp" matches at every depth), "?" one character, "[abc]", "[a-z]" and "[!abc]"
// one of a set or not of it, "\" takes the next character literally. Bytes are compared as
// they are, in their case. Works the same on every system.
#include <string>

namespace opczip {

bool matchesShellPattern(std::string const& pattern, std::string const& text);

} // namespace opczip

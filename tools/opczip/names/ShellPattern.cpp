/*
 * Matches a whole text against a pattern of "*", "?", "[...]" sets and backslash escapes, byte by
 * byte and without recursion. On a mismatch only the latest "*" is widened, since an earlier one
 * could gain nothing by taking more. Neither "/" nor a leading "." is special, so "*" runs across
 * folders.
 */
#include "names/ShellPattern.h"

namespace opczip {

namespace {

// Whether c is in the set that starts after "[" at p; moves p past its "]". A "[" without
// its "]" stands for itself (false, p unchanged).
bool inSet(std::string const& pattern, std::size_t& p, char c, bool& valid) {
    std::size_t i = p;
    bool const negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated)
        ++i;
    bool found = false;
    bool first = true;
    // A "]" that comes first is a member, not the end: "[]a]" holds "]" and "a".
    while (i < pattern.size() && (pattern[i] != ']' || first)) {
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size())
            low = pattern[++i];
        char high = low;
        // A "-" just before the closing "]" stands for itself, so "[a-]" holds "a" and "-".
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            i += 2;
        }
        if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(high))
            found = true;
        ++i;
    }
    valid = i < pattern.size();
    if (valid)
        p = i + 1;
    return found != negated;
}

} // namespace

bool matchesShellPattern(std::string const& pattern, std::string const& text) {
    std::size_t p = 0;
    std::size_t t = 0;
    // Where the last "*" was, and where in the text it matches up to: on a mismatch it takes
    // one more character.
    std::size_t starPattern = std::string::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starText = t;
            continue;
        }
        if (p < pattern.size()) {
            char const c = pattern[p];
            bool matched = false;
            std::size_t next = p + 1;
            if (c == '?') {
                matched = true;
            } else if (c == '[') {
                bool valid = false;
                std::size_t after = p + 1;
                matched = inSet(pattern, after, text[t], valid);
                if (valid)
                    next = after;
                else
                    matched = text[t] == '[';
            } else if (c == '\\' && p + 1 < pattern.size()) {
                matched = text[t] == pattern[p + 1];
                next = p + 2;
            } else {
                matched = text[t] == c;
            }
            if (matched) {
                p = next;
                ++t;
                continue;
            }
        }
        if (starPattern == std::string::npos)
            return false;
        // With "*ab" and "aab", the "a" at 0 matches but "b" fails at 1; the star then takes one
        // character and "ab" matches from 1.
        p = starPattern;
        t = ++starText;
    }
    // The text is used up, and what remains of the pattern may only be stars, which match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace opczip

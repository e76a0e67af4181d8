#pragma once
// The part-name rules of the Open Packaging Conventions, checked before anything is written: a
// name starts with "/", its segments are not empty, not "." or "..", do not end with ".", and
// hold only the characters a URI path segment may (percent-encoded ones included, but not an
// encoded "/", "\" or unreserved character, and escaped bytes beyond ASCII in UTF-8), or any
// non-ASCII character in UTF-8. Names are equal in their stored form (PartNameForm.h) regardless
// of ASCII case; a part cannot lie under another part.
#include <string>
#include <vector>

namespace opczip {

// The rule the name breaks, empty when it keeps them all.
std::string partNameProblem(std::string const& name);
std::string foldCase(std::string const& name);
// What equal names share: the stored form, in one case.
std::string nameKey(std::string const& name);

// The names a package holds, for the checks of a new one.
class PartNames {
public:
    explicit PartNames(std::vector<std::string> const& names);
    // The name the package holds that equals this one regardless of case, or empty.
    std::string find(std::string const& name) const;
    // How the name would clash with a held one (one under the other), empty when it does not.
    std::string clash(std::string const& name) const;
    void add(std::string const& name);

private:
    std::vector<std::string> names;
    std::vector<std::string> folded;
};

} // namespace opczip

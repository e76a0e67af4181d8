#pragma once
// The folder of one interoperability test, in which the document readers run: a shell command,
// a Python script on the system's interpreter (the one that sees Debian's python-docx and
// openpyxl) and a Node script with the modules of tests/interop (the target defines
// OPCZIP_NODE_MODULES). What each printed is left in the file "out". One per test.
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace opc::test {

class InteropFolder : public ::testing::Test {
protected:
    // Runs the command in the test's folder; its output and errors are left in "out".
    bool succeeds(std::string const& command) {
        return runCommand("cd '" + dir.path("") + "' && (" + command + ") > out 2>&1") == 0;
    }
    bool python(std::string const& script, std::string const& arguments = "") {
        writeFile(dir.path("script.py"), script);
        return succeeds("/usr/bin/python3 script.py " + arguments);
    }
    bool node(std::string const& script) {
        writeFile(dir.path("script.js"), script);
        return succeeds("NODE_PATH='" + std::string(OPCZIP_NODE_MODULES) + "' node script.js");
    }
    std::string out() { return readFile(dir.path("out")); }

    TempDir dir;
};

} // namespace opc::test

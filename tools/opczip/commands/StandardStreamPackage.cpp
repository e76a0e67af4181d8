/*
 * Lets a zip package be read from standard input and written to standard output. Output passes
 * from the zip package through out to forward, which hands it to the buffer of std::cout until it
 * is stopped. finish is for the regular end; the destructor stops the forwarding as well.
 */
#include "commands/StandardStreamPackage.h"

#include "commands/ToolError.h"
#include "system/NativeSystem.h"

#include <iostream>

namespace opczip {

using opc::interfaces::OpenMode;
using opc::zippackage::ZipPhysicalPackage;

std::string StandardStreamPackage::shownName(std::string const& file, OpenMode mode) {
    if (!isNamedBy(file))
        return file;
    return mode == opc::interfaces::Write ? "standard output" : "standard input";
}

// A mode that is neither Read nor Write uses both streams, so both are checked.
void StandardStreamPackage::refuseTerminals(OpenMode mode) {
    if (mode != opc::interfaces::Write && isTerminal(0))
        throw ToolError("standard input", "", "a terminal, not a package: redirect or pipe the package into opczip");
    if (mode != opc::interfaces::Read && isTerminal(1))
        throw ToolError("standard output", "",
                        "a terminal: the package is written to standard output, so redirect it to a file or a pipe");
}

StandardStreamPackage::StandardStreamPackage(OpenMode mode) : out(&forward) {
    if (mode == opc::interfaces::Read)
        zip = std::make_unique<ZipPhysicalPackage>(std::cin);
    else if (mode == opc::interfaces::Write)
        zip = std::make_unique<ZipPhysicalPackage>(out, false);
    else
        zip = std::make_unique<ZipPhysicalPackage>(std::cin, out, false);
}

// Stopped before the members are destroyed, so that nothing they still write then reaches standard
// output.
StandardStreamPackage::~StandardStreamPackage() { forward.stop(); }

void StandardStreamPackage::finish() {
    forward.stop();
    checkOutput();
}

// Once stopped, 0 characters taken makes the writing stream fail.
std::streamsize StandardStreamPackage::ForwardOnly::xsputn(char const* bytes, std::streamsize count) {
    return stopped ? 0 : std::cout.rdbuf()->sputn(bytes, count);
}

StandardStreamPackage::ForwardOnly::int_type StandardStreamPackage::ForwardOnly::overflow(int_type c) {
    if (stopped)
        return traits_type::eof();
    // An eof argument carries no character to write, so it is answered with success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    return std::cout.rdbuf()->sputc(traits_type::to_char_type(c));
}

int StandardStreamPackage::ForwardOnly::sync() { return std::cout.rdbuf()->pubsync(); }

} // namespace opczip

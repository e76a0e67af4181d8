#pragma once
// The package named "-": read from standard input, and for a command that changes or makes one,
// written to standard output. Standard output is written in one pass, never positioned, so that
// a file opened for appending or a pipe gets the same bytes. The package's temporary files (the
// copy of a pipe, the entries of a changed package) go into a scratch folder of its own. Owns
// its package, that folder and the stream over standard output that the package writes; one
// thread opens and closes it.
#include <opc/interfaces/OpenMode.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "system/ScratchFolder.h"

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace opczip {

class StandardStreamPackage {
public:
    // Whether the command line's package names the standard streams.
    static bool isNamedBy(std::string const& file) { return file == "-"; }
    // How messages name the package: the stream it is read from, or written to in mode Write.
    static std::string shownName(std::string const& file, opc::interfaces::OpenMode mode);
    // A package is bytes: a terminal neither gives nor takes one. Throws ToolError naming the
    // stream when standard input (reading) or standard output (writing) is a terminal.
    static void refuseTerminals(opc::interfaces::OpenMode mode);

    explicit StandardStreamPackage(opc::interfaces::OpenMode mode);
    // Nothing more reaches standard output, so that a command that fails before finish does not
    // hand the package on unchanged, as the package's closing without a commit would.
    ~StandardStreamPackage();
    StandardStreamPackage(StandardStreamPackage const&) = delete;
    StandardStreamPackage& operator=(StandardStreamPackage const&) = delete;

    opc::zippackage::ZipPhysicalPackage& package() { return *zip; }
    // Once the package is closed: standard output flushed; throws OutputError when it fails.
    void finish();

private:
    // Hands every byte to standard output's own buffer until stopped; refuses to position.
    class ForwardOnly : public std::streambuf {
    public:
        void stop() { stopped = true; }

    protected:
        std::streamsize xsputn(char const* bytes, std::streamsize count) override;
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        bool stopped = false;
    };

    ScratchFolder scratch;
    ForwardOnly forward;
    std::ostream out;
    std::unique_ptr<opc::zippackage::ZipPhysicalPackage> zip;
};

} // namespace opczip

#pragma once
// What SIGINT and SIGTERM (on Windows Ctrl-C, Ctrl-Break and closing the console) do to a
// command that writes: the unfinished files it registered, and the temporary archives made for
// the package it guards, are removed, a message says so, and the tool ends with 128 + the
// signal (130, 143). During a commit the tool does not end at once: it lets the commit end (a
// failed one removes its own files) and then says whether the package holds the changes.
// watch() is called by main before any other thread starts; the rest from any thread.
#include <string>

namespace opczip {

class Interruption {
public:
    static void watch();
    // A file being written, removed when the command is interrupted, until it is done.
    static void add(std::string const& path);
    static void done(std::string const& path);
    // A folder of the tool's own temporary files, removed with them when the command is
    // interrupted, without a word, until it is done.
    static void addScratch(std::string const& path);
    static void doneScratch(std::string const& path);
    // The package whose new temporary archive is removed when interrupted: guardPackage before
    // it is opened, packageOpened once it is (and no other writer can be at work), which takes
    // the temporary archives that were not there before for this command's own. In between,
    // an interruption waits: for the open to return, or for whileWaiting, which the wait for
    // another writer calls between its attempts.
    static void guardPackage(std::string const& file);
    static void packageOpened();
    static void whileWaiting();

    // While one lives, a commit is under way: an interruption waits for its end (see above).
    class Commit {
    public:
        Commit();
        ~Commit();
        Commit(Commit const&) = delete;
        Commit& operator=(Commit const&) = delete;
    };
};

} // namespace opczip

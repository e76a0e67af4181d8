#include "system/Interruption.h"

#include "commands/Leftovers.h"
#include "system/NativeSystem.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace opczip {

namespace {

struct State {
    std::mutex mutex;
    std::set<std::string> files;
    std::set<std::string> scratch;
    std::string package;
    bool packageExisted = false;
    enum { Writing, Opening, Committing, Committed } phase = Writing;
    int signal = 0;
    std::vector<std::string> removed;
};

State& state() {
    static State shared;
    return shared;
}

// The message goes out in one write: the thread that prints it may end the tool right after.
void say(std::string const& text) { printError("opczip: " + text + "\n"); }

std::string interruptedBy(int signal) { return std::string("interrupted by ") + signalName(signal); }

std::string removedText(std::vector<std::string> const& removed) {
    std::string text;
    for (std::string const& path : removed)
        text += (text.empty() ? ": removed " : ", ") + path;
    return text.empty() ? text : text + ", which " + (removed.size() == 1 ? "was" : "were") + " not complete";
}

std::string outcome(State const& shared) {
    if (shared.phase == State::Committed)
        return "; " + shared.package + ": the commit had completed, " +
               (shared.packageExisted ? "the package holds the changes" : "the package was made");
    return "; " + shared.package + (shared.packageExisted ? " is as it was" : " was not made");
}

// Says what the interruption left and ends the tool; with the state locked.
[[noreturn]] void end(State& shared) {
    say(interruptedBy(shared.signal) + removedText(shared.removed) + (shared.package.empty() ? "" : outcome(shared)));
    endNow(128 + shared.signal);
}

// On the thread that the system's interruption reaches, with the state locked.
void removeUnfinished(State& shared) {
    for (std::string const& path : shared.files) {
        std::error_code error;
        if (std::filesystem::remove(pathOf(path), error))
            shared.removed.push_back(path);
    }
    shared.files.clear();
    for (std::string const& path : shared.scratch) {
        std::error_code error;
        std::filesystem::remove_all(pathOf(path), error);
    }
    shared.scratch.clear();
}

void interrupted(int signal) {
    State& shared = state();
    std::lock_guard<std::mutex> const lock(shared.mutex);
    if (shared.signal == 0)
        shared.signal = signal;
    // Opening, the files beside the package may still be another writer's; committing, the
    // temporary archive's name may already hold the previous package (exchanged for the new one),
    // which is the commit's to remove or keep: either way the tool ends once the call returns.
    if (shared.phase == State::Opening || shared.phase == State::Committing)
        return;
    removeUnfinished(shared);
    end(shared);
}

} // namespace

void Interruption::watch() { watchInterruptions(interrupted); }

void Interruption::add(std::string const& path) {
    std::lock_guard<std::mutex> const lock(state().mutex);
    state().files.insert(path);
}

void Interruption::done(std::string const& path) {
    std::lock_guard<std::mutex> const lock(state().mutex);
    state().files.erase(path);
}

void Interruption::addScratch(std::string const& path) {
    std::lock_guard<std::mutex> const lock(state().mutex);
    state().scratch.insert(path);
}

void Interruption::doneScratch(std::string const& path) {
    std::lock_guard<std::mutex> const lock(state().mutex);
    state().scratch.erase(path);
}

void Interruption::guardPackage(std::string const& file) {
    std::error_code unknown;
    bool const existed = std::filesystem::exists(pathOf(file), unknown) || unknown;
    std::lock_guard<std::mutex> const lock(state().mutex);
    state().package = file;
    state().packageExisted = existed;
    state().phase = State::Opening;
}

void Interruption::packageOpened() {
    State& shared = state();
    std::lock_guard<std::mutex> const lock(shared.mutex);
    // Once the package is open no other writer can be at work: the files beside it that a writer
    // makes are this command's (a dead writer's were replaced by the open).
    for (std::string const& made : writerFilesOf(shared.package)) {
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(pathOf(made), error)))
            shared.files.insert(made);
    }
    shared.phase = State::Writing;
    if (shared.signal != 0) {
        removeUnfinished(shared);
        end(shared);
    }
}

void Interruption::whileWaiting() {
    State& shared = state();
    std::lock_guard<std::mutex> const lock(shared.mutex);
    if (shared.signal != 0)
        end(shared);
}

Interruption::Commit::Commit() {
    std::lock_guard<std::mutex> const lock(state().mutex);
    state().phase = State::Committing;
}

Interruption::Commit::~Commit() {
    State& shared = state();
    std::lock_guard<std::mutex> const lock(shared.mutex);
    // A commit that fails (after its archive was removed, say) leaves the package as it was; one
    // that returns had put the new package in place.
    shared.phase = std::uncaught_exceptions() > 0 ? State::Writing : State::Committed;
    if (shared.signal == 0)
        return;
    end(shared);
}

} // namespace opczip

#pragma once
// What reading an archive as a package gave: its parts, or the failure's message and, where the
// engine refused, its reason.
#include <opc/platform/Exception.h>
#include <opc/ArchiveFailure.h>

#include <map>
#include <string>

namespace opc::test {

struct ReadOutcome {
    std::map<std::u16string, std::string> parts;
    std::string failure;
    zippackage::ArchiveFailure reason = zippackage::ArchiveFailure::None;
};

// Takes the failure's message and reason into the outcome.
void keepFailure(Exception const& failure, ReadOutcome& outcome);
// Reads every part of the archive (and offers it to the fuzzer's seed corpus).
ReadOutcome readArchiveBytes(std::string const& bytes);

} // namespace opc::test

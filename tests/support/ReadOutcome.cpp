/*
 * Turns reading an archive into a value that a test can compare: an opc::Exception ends up in the
 * outcome instead of leaving the function.
 */
#include "ReadOutcome.h"

#include "PackageHelpers.h"

#include <opc/zippackage/ArchiveException.h>

namespace opc::test {

void keepFailure(Exception const& failure, ReadOutcome& outcome) {
    outcome.failure = failure.what();
    // Any other exception type leaves the reason as it was.
    if (auto const* refusal = dynamic_cast<zippackage::ArchiveException const*>(&failure))
        outcome.reason = refusal->reason();
}

ReadOutcome readArchiveBytes(std::string const& bytes) {
    addToSeedCorpus(bytes);
    ReadOutcome outcome;
    try {
        outcome.parts = readPackageBytes(bytes);
    } catch (Exception const& failure) {
        keepFailure(failure, outcome);
    }
    return outcome;
}

} // namespace opc::test

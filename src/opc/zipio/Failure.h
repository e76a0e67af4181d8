#pragma once
// Why the engine refused an archive, an entry or a write: one reason per check. The reader, the
// directory walk, the entry reader and the writer each keep theirs as failure(); the package
// carries it out to callers as it is, as its ArchiveFailure. Header-only.
#include <opc/ArchiveFailure.h>

namespace opc::zipio {

using Failure = zippackage::ArchiveFailure;

} // namespace opc::zipio

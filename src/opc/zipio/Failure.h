#pragma once
// Why the engine refused an archive, an entry or a write: the reader, the directory walk, the
// entry reader and the writer each keep theirs as failure(). The one enumeration of reasons is
// the package's ArchiveFailure, which the package carries out to callers as it is; the engine
// names it Failure. Header-only.
#include <opc/zippackage/ArchiveFailure.h>

namespace opc::zipio {

using Failure = zippackage::ArchiveFailure;

} // namespace opc::zipio

#pragma once
// The engine's reasons for refusing: the package's public ArchiveFailure, so that the package
// carries them out unchanged. The reader, the directory walk, the entry reader and the writer
// each keep theirs as failure().
#include <opc/zippackage/ArchiveFailure.h>

namespace opc::zipio {

using Failure = zippackage::ArchiveFailure;

} // namespace opc::zipio

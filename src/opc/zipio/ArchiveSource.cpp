#include <opc/zipio/ArchiveSource.h>

namespace opc::zipio {

ArchiveSource::~ArchiveSource() = default;

} // namespace opc::zipio

/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include <opc/platform/FileSystemOps.h>

namespace opc {

FileSystemOps::~FileSystemOps() = default;

} // namespace opc

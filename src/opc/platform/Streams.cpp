/*
 * Out-of-line destructors give both interfaces' vtables one home.
 */
#include <opc/platform/Streams.h>

namespace opc {

InputStream::~InputStream() = default;
OutputStream::~OutputStream() = default;

} // namespace opc

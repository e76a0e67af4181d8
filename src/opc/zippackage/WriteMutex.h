#pragma once
// The package's one lock, which a cached output stream holds while it moves its part into the new
// archive. A class of its own, so that the package's installed header names it by a declaration
// and its users compile without the thread library's headers; the package owns it.
#include <boost/thread/recursive_mutex.hpp>

namespace opc::zippackage {

class WriteMutex : public boost::recursive_mutex {};

} // namespace opc::zippackage

#pragma once
// The tool's demonstration: writes a small word-processing-like package and takes it through
// listing, reading, rewriting, deleting, writing from several threads and checking, printing
// each step with what changed and how long it took.
#include "commands/CommandLine.h"

namespace opczip {

void demo(CommandLine const& line);

} // namespace opczip

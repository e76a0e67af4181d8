#pragma once
// While it lives, the process may write files of at most the given size, as on a disk that
// fills up there: writes past it fail (EFBIG) instead of ending the process. POSIX only.
#include <csignal>

#include <sys/resource.h>

namespace opc::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &original);
        rlimit full = original;
        full.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &original); }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    rlimit original{};
};

} // namespace opc::test

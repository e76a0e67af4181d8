/*
 * Opens minizip archives for writing through a file-function table, which minizip copies while
 * opening, so the local table need not outlive the call.
 */
#include <opc/zipio/ArchiveOpening.h>

#include <opc/platform/Text.h>
#include <opc/zipio/StreamFileFunctions.h>

#ifdef _WIN32
#include <iowin32.h>
#endif

namespace opc::zipio {

namespace {

void fillLocalFileFunctions(zlib_filefunc64_def* table) {
#ifdef _WIN32
    fill_win32_filefunc64W(table);
#else
    fill_fopen64_filefunc(table);
#endif
}

} // namespace

zipFile createDestinationArchive(std::ostream& stream) {
    zlib_filefunc64_def table;
    fill_ostream_filefunc64(&table);
    // The stream's address travels in the path argument; the table's open function receives it
    // there instead of a file name.
    return zipOpen2_64(&stream, APPEND_STATUS_CREATE, nullptr, &table);
}

zipFile createDestinationArchive(std::u16string const& localPath) {
    zlib_filefunc64_def table;
    fillLocalFileFunctions(&table);
    detail::NativePath const native = detail::makeNativePath(localPath);
    return zipOpen2_64(native.c_str(), APPEND_STATUS_CREATE, nullptr, &table);
}

} // namespace opc::zipio

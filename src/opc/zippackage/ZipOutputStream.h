#pragma once
// Writes one entry of the destination archive straight through the archive writer. In raw
// mode the bytes are the entry's stored (compressed) data and closing supplies the CRC and size
// from the part's settings. Opening its entry closes, for good, the output stream whose entry
// is open. Any failure to open, write or finish the entry marks the part's entry broken, so that
// no commit takes it for complete. Owned by its part (or by the commit for raw copies); one
// thread at a time.
#include <opc/interfaces/IPhysicalOutputStream.h>
#include <opc/zippackage/EngineFailure.h>

#include <boost/thread/recursive_mutex.hpp>

#include <cstdint>

namespace opc::zipio {
class ArchiveWriter;
}

namespace opc::zippackage {

class ZipPart;
class ZipPartInfoImpl;

class ZipOutputStream : public interfaces::IPhysicalOutputStream {
public:
    ZipOutputStream(zipio::ArchiveWriter* archive, boost::recursive_mutex* writeMutex, ZipPart* part, bool rawMode,
                    bool openNow);
    // Releases the object only: the entry is neither closed nor reported.
    ~ZipOutputStream() override;

    std::uint64_t write(void const* buffer, std::uint64_t size) override;
    bool isClosed() override;
    void flush() override;
    void close() override;
    // close(), with every failure dropped.
    void closeQuietly();

protected:
    // Opens the part's entry, raw or with its bytes compressed as the settings say.
    void openEntry(bool raw);
    // Reports the entry closed; one that is not complete marks the part's entry broken and
    // fails at the step, with the writer's reason.
    void entryClosed(bool complete, ArchiveStep failedStep);
    bool writesRaw(ZipPartInfoImpl const& settings) const;

    zipio::ArchiveWriter* archive;
    boost::recursive_mutex* writeMutex;
    ZipPart* part;
    bool rawMode;
    bool entryOpen;
};

} // namespace opc::zippackage

#pragma once
// Raw inflate (no zlib or gzip wrapper) of deflate streams, one after the other, from input the
// caller supplies piece by piece into the caller's buffers. The build chooses the back end:
// ISA-L's igzip, or zlib. One thread at a time per inflater.
#include <cstddef>
#include <memory>

namespace opc::zipio {

class Inflater {
public:
    enum class Status {
        // Bytes were taken in or given out; more may follow.
        Going,
        // Neither: the input supplied is used up, or holds nothing that gives output yet.
        Stalled,
        // The stream's final block is complete and every byte of it given out.
        Ended,
        // The data is no deflate stream.
        Damaged,
    };

    Inflater();
    ~Inflater();
    Inflater(Inflater const&) = delete;
    Inflater& operator=(Inflater const&) = delete;

    // Ready for a new stream from its first byte, whatever the last one left (damage, a stream
    // cut short, input not taken in): the first call makes the decompressor's state, later ones
    // reset it in place. False when the decompressor cannot start (memory).
    bool start();
    // The input that the next runs take from, until it is used up; it stays the caller's and
    // must stay in place meanwhile.
    void supply(unsigned char const* data, std::size_t size);
    // Bytes of the supplied input not taken in yet.
    std::size_t available() const;
    // Inflates into buffer, at most room bytes (up to 1 GiB); produced tells how many.
    Status run(unsigned char* buffer, std::size_t room, std::size_t& produced);

private:
    class Engine;
    std::unique_ptr<Engine> engine;
};

} // namespace opc::zipio

// Throughput of the library on a deterministic package of about 2000 parts and 200 MB, each
// case beside the physical reference it competes with, measured in the same process on the
// same bytes: zlib's raw deflate and inflate (with the CRC-32 the ZIP format needs) and a plain
// copy of the package file. Counters: MB/s (ours), ref_MB/s, and ratio (ours/reference; for the
// commit cases time/copy time); for the compressed writes also size_ratio (our compressed bytes
// over zlib's at the same level) and compressed/original.
#include "BenchmarkData.h"

#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/platform/Text.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <ext/stdio_filebuf.h>
#include <stdlib.h>
#include <unistd.h>

using namespace opc::interfaces;
using namespace opczip::bench;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;

namespace {

namespace fs = std::filesystem;

// Times the zip library's writing, reading and committing of packages and sets many of these times
// beside a reference run over the same parts. A case adds up its own seconds inside the benchmark
// loop, and these go with the reference's seconds into the counters, mostly through report and
// reportSize. The parts come from shared lists, and package files that cases reuse are built on
// first use and remembered in static maps. Files go into one scratch folder that lasts as long as
// the process. The registrations at the end fix the part lists, compression types, sizes and
// iteration counts.
double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A folder for the packages of this run, removed at exit.
struct Scratch {
    Scratch() {
        // mkdtemp overwrites the six X in the string itself, so the pattern has to be a writable
        // local; the path it returns is copied into folder.
        std::string pattern = (fs::temp_directory_path() / "opczip-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        // With an error code the removal reports a failure instead of throwing, since an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string path(std::string const& name) const { return (folder / name).string(); }
    fs::path folder;
};

// The local static makes the folder when a path is first asked for and removes it when static
// objects are destroyed at normal exit.
Scratch const& scratch() {
    static Scratch const instance;
    return instance;
}

std::u16string wide(std::string const& text) { return opc::toString(text, true); }

// Types other than Fast and None get zlib's own default level. The 0 for None is also a signal:
// deflateReference then skips deflate and takes the CRC alone.
int zlibLevel(CompressionType type) { return type == Fast ? 1 : type == None ? 0 : Z_DEFAULT_COMPRESSION; }

// Writes every part into the stream; with threads > 1 through cached output from that many threads;
// through a plain stream in writes of writeSize bytes where that is not 0.
void writeParts(std::ostream& out, std::vector<Part> const& parts, CompressionType type, bool cached,
                int threads = 1, std::size_t writeSize = 0) {
    ZipPhysicalPackage zip(out, cached);
    IPhysicalPackage& package = zip;
    package.open(Write);
    // Filled for cached output alone. streams[i] belongs to parts[i], and the workers rely on that
    // when they pick their share by index.
    std::vector<IPhysicalOutputStream*> streams;
    for (Part const& part : parts) {
        IPhysicalPart* created = package.createPart(wide(part.name), u"", ZipPartInfo(type));
        // Plain output finishes one part at a time: its stream is written and closed before the
        // next part is created.
        if (!cached) {
            IPhysicalOutputStream* stream = created->getOutputStream();
            // With writeSize 0 a part goes out in one write. With 65536, a part of 150000 bytes
            // goes out as 65536, 65536 and 18928. An empty part makes no write and its stream is
            // just closed.
            std::size_t const step = writeSize != 0 ? writeSize : std::max<std::size_t>(part.bytes.size(), 1);
            for (std::size_t at = 0; at < part.bytes.size(); at += step)
                stream->write(part.bytes.data() + at, std::min(step, part.bytes.size() - at));
            stream->close();
        } else {
            // The streams are opened here on the calling thread, so the workers never call into
            // the package to create parts; they just write and close.
            streams.push_back(created->getOutputStream());
        }
    }
    if (cached) {
        std::vector<std::thread> workers;
        // threads must be at least 1, or no worker would fill the streams. t is captured by value
        // because the loop goes on changing it while the workers run.
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                // Each worker takes every threads-th part: of 5 parts with 2 threads, the first
                // takes 0, 2 and 4, the second 1 and 3. No stream is shared, so the loop needs no
                // lock.
                for (std::size_t i = static_cast<std::size_t>(t); i < parts.size(); i += static_cast<std::size_t>(threads)) {
                    streams[i]->write(parts[i].bytes.data(), parts[i].bytes.size());
                    streams[i]->close();
                }
            });
        // The joins come before the package is closed, so that the close finds each stream
        // written, and before the vectors the workers refer to go out of scope.
        for (std::thread& worker : workers)
            worker.join();
    }
    package.close(false);
}

// The cost of one pass over the parts. compressedBytes stays 0 when nothing was deflated, which
// reportSize takes as nothing to compare.
struct Reference {
    double seconds = 0;
    std::uint64_t compressedBytes = 0;
};

// zlib's raw deflate of every part, with the CRC-32: seconds and the bytes it wrote. One stream,
// reset for each part, as zlib runs at its fastest: a stream freed and allocated again per part
// costs what the allocator happens to do with its 270 KB (given back and faulted in again, or not).
Reference deflateReference(std::vector<Part> const& parts, int level) {
    // Shared by the parts: it grows to the largest bound seen and then keeps its memory, so later
    // parts rarely pay for an allocation.
    std::vector<unsigned char> buffer;
    std::uint64_t compressed = 0;
    z_stream stream{};
    // Negative window bits give raw deflate without zlib's header and trailer, the form a ZIP
    // entry holds. The setup is done before the clock starts.
    if (level != 0)
        deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    auto const start = std::chrono::steady_clock::now();
    for (Part const& part : parts) {
        // Taken at level 0 too, where it is the whole reference. DoNotOptimize keeps the compiler
        // from dropping a checksum that nobody reads.
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<Bytef const*>(part.bytes.data()), part.bytes.size()));
        if (level == 0)
            continue;
        // The reset also sets total_out back to 0, so the sum below adds this part's bytes alone.
        deflateReset(&stream);
        // With room for the worst case, one deflate call with Z_FINISH completes the part and no
        // output loop is needed.
        buffer.resize(deflateBound(&stream, part.bytes.size()));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.bytes.data()));
        stream.avail_in = static_cast<uInt>(part.bytes.size());
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        deflate(&stream, Z_FINISH);
        compressed += stream.total_out;
        benchmark::DoNotOptimize(buffer.data());
    }
    double const took = seconds(start);
    if (level != 0)
        deflateEnd(&stream);
    return {took, compressed};
}

// The bytes of an archive of the parts beyond their data (headers, directory): those of the
// parts stored.
std::uint64_t archiveOverhead(std::vector<Part> const& parts) {
    // The archive is built in memory by writing the parts a second time, a cost that must stay out
    // of the timed loops; reportSize calls this after them.
    std::ostringstream out;
    writeParts(out, parts, None, false);
    return out.str().size() - totalBytes(parts);
}

// The parts' compressed bytes in the archive against zlib's at the same level.
void reportSize(benchmark::State& state, std::vector<Part> const& parts, std::string const& archive,
                Reference const& reference) {
    if (reference.compressedBytes == 0)
        return;
    // The archive must be complete on disk by now. With a file of 1100 bytes, an overhead of 100,
    // a reference of 800 and an original of 4000, ours is 1000, size_ratio 1.25 and
    // compressed/original 0.25.
    double const ours = static_cast<double>(fs::file_size(archive) - archiveOverhead(parts));
    state.counters["size_ratio"] = ours / static_cast<double>(reference.compressedBytes);
    state.counters["compressed/original"] = ours / static_cast<double>(totalBytes(parts));
}

// zlib's raw inflate of every part compressed at the default level, with the CRC-32: seconds.
double inflateReference(std::vector<Part> const& parts) {
    // Compressed once, from the parts of the first call, and kept for the process. A later call
    // with another list would still inflate the first one, so callers have to pass the same parts.
    static std::vector<std::string> const compressed = [&] {
        std::vector<std::string> result;
        for (Part const& part : parts) {
            // The bound leaves room for the whole output, so a single Z_FINISH call is enough; out
            // is then cut to the bytes really written.
            uLongf size = compressBound(part.bytes.size());
            std::string out(size, '\0');
            z_stream stream{};
            deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.bytes.data()));
            stream.avail_in = static_cast<uInt>(part.bytes.size());
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, Z_FINISH);
            out.resize(stream.total_out);
            deflateEnd(&stream);
            result.push_back(out);
        }
        return result;
    }();
    // The same 64 KiB block that BM_ReadParts reads with, so both sides hand out data in equal
    // pieces.
    std::vector<unsigned char> buffer(1 << 16);
    auto const start = std::chrono::steady_clock::now();
    for (std::string const& data : compressed) {
        // Unlike in deflateReference, the stream is set up and ended for each part inside the
        // timing.
        z_stream stream{};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream.avail_in = static_cast<uInt>(data.size());
        uLong crc = 0;
        int status = Z_OK;
        // inflate returns Z_OK while more output is to come and Z_STREAM_END with the last block,
        // which ends the loop after that block has gone into the CRC.
        while (status == Z_OK) {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            status = inflate(&stream, Z_NO_FLUSH);
            crc = crc32(crc, buffer.data(), static_cast<uInt>(buffer.size() - stream.avail_out));
        }
        inflateEnd(&stream);
        benchmark::DoNotOptimize(crc);
    }
    return seconds(start);
}

// Seconds for one file copy within the scratch folder. Removing the copy is left out of the time.
double copyReference(std::string const& from) {
    std::string const to = scratch().path("copy-reference");
    auto const start = std::chrono::steady_clock::now();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    double const took = seconds(start);
    fs::remove(to);
    return took;
}

// bytes is the size of one pass, ours the seconds of all iterations together, reference the
// seconds of a single pass. For 200 MB, 2 iterations in 4 s and a reference of 1 s this gives 100
// MB/s, ref_MB/s 200 and ratio 0.5; above 1 the library is the faster.
void report(benchmark::State& state, std::uint64_t bytes, double ours, double reference) {
    double const iterations = static_cast<double>(state.iterations());
    state.counters["MB/s"] = bytes * iterations / ours / 1e6;
    state.counters["ref_MB/s"] = bytes / reference / 1e6;
    state.counters["ratio"] = (bytes * iterations / ours) / (bytes / reference);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * iterations));
}

// One package file per compression type, built on first request and then shared. Callers must not
// change it; commitCase works on copies. References into a std::map stay valid when other types
// are added, so the returned path can be held.
std::string const& largePackageFile(CompressionType type = Normal) {
    static std::map<int, std::string> files;
    std::string& file = files[type];
    // An empty path marks a type whose package has not been built yet.
    if (file.empty()) {
        file = scratch().path("large-" + std::to_string(type) + ".zip");
        std::ofstream out(file, std::ios::binary);
        writeParts(out, largePackageParts(), type, false);
    }
    return file;
}

void BM_WriteParts(benchmark::State& state, std::vector<Part> const& parts, CompressionType type, bool cached) {
    double ours = 0;
    std::string const file = scratch().path("written.zip");
    for (auto _ : state) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        auto const start = std::chrono::steady_clock::now();
        writeParts(out, parts, type, cached);
        // Flushing inside the timing counts the bytes still held in the stream's buffer as part of
        // the write.
        out.flush();
        ours += seconds(start);
    }
    // The reference runs once, after the loop, while ours covers all iterations; report evens that
    // out. The last iteration's stream is closed by now, so reportSize sees the full file.
    Reference const reference = deflateReference(parts, zlibLevel(type));
    report(state, totalBytes(parts), ours, reference.seconds);
    reportSize(state, parts, file, reference);
}

// Writing the parts into a pipe, which a thread drains, against writing them into a file: ratio
// is the pipe's throughput over the file's.
void BM_WriteToPipe(benchmark::State& state, CompressionType type) {
    std::vector<Part> const& parts = largePackageParts();
    double ours = 0;
    double file = 0;
    for (auto _ : state) {
        int ends[2];
        if (::pipe(ends) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        // The reader has to run before the first write: a pipe holds little, and the writer would
        // block for good once it was full. read returns 0 when the write end is closed, and that
        // ends the thread.
        std::thread drain([reading = ends[0]] {
            std::vector<char> block(1 << 16);
            while (::read(reading, block.data(), block.size()) > 0) {
            }
            ::close(reading);
        });
        auto start = std::chrono::steady_clock::now();
        {
            // The buffer owns the write end and closes it when this block ends. Without the block
            // the end would still be open at the join below, and the drain would wait forever.
            __gnu_cxx::stdio_filebuf<char> buffer(ends[1], std::ios::out | std::ios::binary, 1 << 16);
            std::ostream out(&buffer);
            writeParts(out, parts, type, false);
            out.flush();
        }
        // The join is inside the timing, so the pipe's time runs until the last byte has been
        // read.
        drain.join();
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        std::ofstream out(scratch().path("written.zip"), std::ios::binary | std::ios::trunc);
        writeParts(out, parts, type, false);
        out.flush();
        file += seconds(start);
    }
    // file holds the sum over the iterations, but report expects a reference for one pass, hence
    // the division.
    report(state, totalBytes(parts), ours, file / static_cast<double>(state.iterations()));
}

// Takes a copy, because sorting reorders it, and needs at least one value. Of 3, 1, 2 it gives 2;
// of 4, 1, 2, 3 the mean of the middle two, 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t const middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Plain output against zlib's raw deflate at the same level with the CRC-32 (one stream per part,
// on one thread), in interleaved rounds: each round writes the package and then runs the
// reference, so that a change of the machine's load hits both. The counters are medians over the
// rounds: MB/s, ref_MB/s and ratio (ours over the reference's speed); size_ratio as above.
void BM_WriteInterleaved(benchmark::State& state, std::vector<Part> const& parts, CompressionType type,
                         std::size_t writeSize) {
    std::string const file = scratch().path("interleaved.zip");
    std::uint64_t const bytes = totalBytes(parts);
    std::vector<double> ours, references, ratios;
    // Declared outside the loop because reportSize needs the compressed size after the last round.
    Reference reference;
    for (auto _ : state) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        auto const start = std::chrono::steady_clock::now();
        writeParts(out, parts, type, false, 1, writeSize);
        out.flush();
        double const took = seconds(start);
        // This runs inside the benchmark loop without a pause, so the time the framework prints
        // covers both sides; the counters come from the separately taken seconds.
        reference = deflateReference(parts, zlibLevel(type));
        ours.push_back(bytes / took / 1e6);
        references.push_back(bytes / reference.seconds / 1e6);
        // The byte count cancels out, which leaves reference time over our time. The median is
        // taken over these per-round ratios, so it need not equal MB/s divided by ref_MB/s.
        ratios.push_back(reference.seconds / took);
    }
    state.counters["MB/s"] = median(ours);
    state.counters["ref_MB/s"] = median(references);
    state.counters["ratio"] = median(ratios);
    state.counters["rounds"] = static_cast<double>(ratios.size());
    reportSize(state, parts, file, reference);
}

// A list of one part, so that the streamed case can use the same functions as the packages. The
// text is made once, on first use.
std::vector<Part> const& xmlPartOf64MiB() {
    static std::vector<Part> const parts{{"/big.xml", xmlText(std::size_t(64) << 20, 11), false}};
    return parts;
}

void BM_ReadParts(benchmark::State& state) {
    // Fetched before the loop, so building the package on first use does not count as reading.
    std::string const& file = largePackageFile();
    std::vector<char> buffer(1 << 16);
    double ours = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        ZipPhysicalPackage zip(wide(file), false);
        IPhysicalPackage& package = zip;
        package.open(Read);
        for (IPhysicalPart* part : package.getParts()) {
            IPhysicalInputStream* stream = part->getInputStream();
            while (!stream->eof())
                stream->read(buffer.data(), buffer.size());
            stream->close();
        }
        package.close(false);
        ours += seconds(start);
    }
    // The reference inflates from memory, while our time also includes opening the package and
    // reading its file.
    report(state, totalBytes(largePackageParts()), ours, inflateReference(largePackageParts()));
}

// Times open, one change and close on a private copy of the large package, then compares an
// iteration with a plain copy of the resulting file.
void commitCase(benchmark::State& state, bool remove, bool sync) {
    std::string const& original = largePackageFile();
    std::string const file = scratch().path(remove ? "delete.zip" : "modify.zip");
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    std::string const replacement = xmlText(50000, 77);
    double ours = 0;
    for (auto _ : state) {
        // A deleted part is gone from the file, so each round needs a fresh copy; the pause and
        // the later start keep that copy out of both clocks. Modifying needs none: the part is
        // still there for the next round to rewrite.
        if (remove) {
            state.PauseTiming();
            fs::copy_file(original, file, fs::copy_options::overwrite_existing);
            state.ResumeTiming();
        }
        auto const start = std::chrono::steady_clock::now();
        ZipPhysicalPackage zip(wide(file), false);
        opc::zippackage::CommitOptions options;
        options.syncToDisk(sync);
        zip.setCommitOptions(options);
        IPhysicalPackage& package = zip;
        package.open(ReadWrite);
        if (remove) {
            package.deletePart(u"/word/part1000.xml");
        } else {
            // Picks the part by position, so the package must list more than 1000 parts; at throws
            // otherwise.
            IPhysicalOutputStream* stream = package.getParts().at(1000)->getOutputStream();
            stream->write(replacement.data(), replacement.size());
        }
        package.close(false);
        ours += seconds(start);
    }
    // Measured on the file as the last commit left it, the same file whose size both speeds below
    // are based on.
    double const copy = copyReference(file);
    std::uint64_t const bytes = fs::file_size(file);
    state.counters["MB/s"] = bytes * state.iterations() / ours / 1e6;
    state.counters["copy_MB/s"] = bytes / copy / 1e6;
    // Time per commit in units of a copy: 3 iterations in 6 s against a copy of 0.5 s give 4.
    // Unlike ratio in report, lower is better here.
    state.counters["x_copy"] = ours / state.iterations() / copy;
}

void BM_ModifyOnePartAndCommit(benchmark::State& state) { commitCase(state, false, true); }
void BM_DeleteOnePartAndCommit(benchmark::State& state) { commitCase(state, true, true); }
void BM_ModifyOnePartAndCommitWithoutSync(benchmark::State& state) { commitCase(state, false, false); }
void BM_DeleteOnePartAndCommitWithoutSync(benchmark::State& state) { commitCase(state, true, false); }

// A package of n tiny entries; written by Python's zipfile, which records more than 65535 entries
// with the zip64 end record they need.
std::string const& tinyEntriesPackage(int n) {
    // Keyed by n, so BM_Catalogue and BM_OpenEveryPart share the files. The content types entry
    // comes on top of the n parts.
    static std::map<int, std::string> files;
    std::string& file = files[n];
    if (file.empty()) {
        file = scratch().path("tiny-" + std::to_string(n) + ".zip");
        std::string const command =
            "/usr/bin/python3 -c \"import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    z.writestr('[Content_Types].xml', '<Types/>')\n"
            "    for i in range(int(sys.argv[2])): z.writestr('word/p%d.xml' % i, '<p>%d</p>' % i)\n\" '" +
            file + "' " + std::to_string(n);
        // Without the package there is nothing to measure, so a failed Python run ends the whole
        // program.
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
    return file;
}

// Cost of opening a package and listing its parts, with no part's data read.
void BM_Catalogue(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::string const& file = tinyEntriesPackage(n);
    double took = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        ZipPhysicalPackage zip(wide(file), false);
        IPhysicalPackage& package = zip;
        package.open(Read);
        benchmark::DoNotOptimize(package.getParts().size());
        package.close(false);
        took += seconds(start);
    }
    // 0.3 s over 3 iterations with 25000 entries is 4000 ns per entry. If the cost grows in step
    // with n, this figure stays level across the registered sizes.
    state.counters["ns_per_entry"] = took * 1e9 / static_cast<double>(state.iterations()) / n;
}

void BM_OpenEveryPart(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    std::string const& file = tinyEntriesPackage(n);
    // Large enough for a whole entry in one read: the longest, <p>99999</p>, has 12 bytes.
    char buffer[64];
    double took = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        ZipPhysicalPackage zip(wide(file), false);
        IPhysicalPackage& package = zip;
        package.open(Read);
        for (IPhysicalPart* part : package.getParts()) {
            IPhysicalInputStream* stream = part->getInputStream();
            benchmark::DoNotOptimize(stream->read(buffer, sizeof buffer));
            stream->close();
        }
        package.close(false);
        took += seconds(start);
    }
    state.counters["ns_per_entry"] = took * 1e9 / static_cast<double>(state.iterations()) / n;
}

// Reads two parts in turns, block by block, and compares that with reading them one after the
// other. The argument is the size of each part in MiB, so 4 asks for 4194304 bytes.
void BM_AlternatingReads(benchmark::State& state) {
    std::size_t const size = static_cast<std::size_t>(state.range(0)) << 20;
    std::string const file = scratch().path("alternating-" + std::to_string(size) + ".zip");
    if (!fs::exists(file)) {
        std::ofstream out(file, std::ios::binary);
        writeParts(out, {{"/a.xml", xmlText(size, 1), false}, {"/b.xml", xmlText(size, 2), false}}, Normal, false);
    }
    std::vector<char> buffer(1 << 16);
    // Both orders go through this one function, so they differ in nothing but the sequence of the
    // reads.
    auto const readAll = [&](bool alternate) {
        auto const start = std::chrono::steady_clock::now();
        ZipPhysicalPackage zip(wide(file), false);
        IPhysicalPackage& package = zip;
        package.open(Read);
        // Both streams are open before the first read, in the sequential order too.
        IPhysicalInputStream* a = package.getParts().at(0)->getInputStream();
        IPhysicalInputStream* b = package.getParts().at(1)->getInputStream();
        if (alternate) {
            // Runs until both streams are at their end; one that ends earlier is still asked to
            // read, along with the other.
            while (!a->eof() || !b->eof()) {
                a->read(buffer.data(), buffer.size());
                b->read(buffer.data(), buffer.size());
            }
        } else {
            while (!a->eof())
                a->read(buffer.data(), buffer.size());
            while (!b->eof())
                b->read(buffer.data(), buffer.size());
        }
        package.close(false);
        return seconds(start);
    };
    double ours = 0;
    for (auto _ : state)
        ours += readAll(true);
    // The reference here is the library's own sequential pass, not zlib: a ratio near 1 means that
    // switching between the parts costs next to nothing.
    report(state, 2 * size, ours, readAll(false));
}

void BM_CachedThreads(benchmark::State& state) {
    int const threads = static_cast<int>(state.range(0));
    std::vector<Part> const& parts = largePackageParts();
    std::string const file = scratch().path("threads.zip");
    double ours = 0;
    for (auto _ : state) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        auto const start = std::chrono::steady_clock::now();
        writeParts(out, parts, Normal, true, threads);
        ours += seconds(start);
    }
    // The reference deflates on a single thread whatever the argument, so ratio shows how far the
    // added threads carry the library past one zlib stream.
    report(state, totalBytes(parts), ours, deflateReference(parts, Z_DEFAULT_COMPRESSION).seconds);
}

} // namespace

// The captured arguments are evaluated when a case runs, not when it is registered, so the large
// package is not generated for a filtered run that skips it. Real time is used because CPU time of
// the main thread would miss the worker threads.
BENCHMARK_CAPTURE(BM_WriteParts, large_plain_none, largePackageParts(), None, false)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteParts, large_plain_normal, largePackageParts(), Normal, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteParts, large_plain_fast, largePackageParts(), Fast, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteParts, large_cached_none, largePackageParts(), None, true)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteParts, large_cached_normal, largePackageParts(), Normal, true)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteParts, large_cached_fast, largePackageParts(), Fast, true)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// No iteration count is fixed here: the small package is quick enough for the framework to choose
// one itself.
BENCHMARK_CAPTURE(BM_WriteParts, small_plain_normal, smallPackageParts(), Normal, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteToPipe, large_plain_none, None)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteToPipe, large_plain_fast, Fast)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// An odd number of rounds, so the median is a measured round and not a mean of two. The 0 writes
// each part in one piece.
BENCHMARK_CAPTURE(BM_WriteInterleaved, small_normal, smallPackageParts(), Normal, 0)->Unit(benchmark::kMicrosecond)->Iterations(301)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteInterleaved, small_fast, smallPackageParts(), Fast, 0)->Unit(benchmark::kMicrosecond)->Iterations(301)->UseRealTime();
// 64 MiB in writes of 65536 bytes makes 1024 writes to the one stream.
BENCHMARK_CAPTURE(BM_WriteInterleaved, xml_64MiB_streamed_normal, xmlPartOf64MiB(), Normal, 1 << 16)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReadParts)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ModifyOnePartAndCommit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DeleteOnePartAndCommit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ModifyOnePartAndCommitWithoutSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DeleteOnePartAndCommitWithoutSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// The first two sizes stay below the 65535 entries a plain end record can count; the third goes
// beyond and takes the zip64 path.
BENCHMARK(BM_Catalogue)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenEveryPart)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AlternatingReads)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CachedThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();

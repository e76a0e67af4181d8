#pragma once
// The permission bits that a file given some bits reports afterwards. POSIX keeps them all;
// Windows keeps only whether the file may be written (its read-only attribute), which reads
// back as 0666 or 0444.
namespace opc::test {

inline unsigned keptPermissionBits(unsigned bits) {
#ifdef _WIN32
    return (bits & 0200) != 0 ? 0666 : 0444;
#else
    return bits;
#endif
}

} // namespace opc::test

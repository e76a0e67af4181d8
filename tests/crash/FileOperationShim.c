// Loaded with LD_PRELOAD into a process under test: every call that changes a file below the
// folder OPCZIP_SHIM_DIR is counted, and
// - with OPCZIP_SHIM_KILL_AT=N, the process kills itself (SIGKILL: no destructor, no undo) at
//   the N-th such call, before it when OPCZIP_SHIM_KILL_AFTER is unset, after it when set;
// - with OPCZIP_SHIM_TRACE=FILE, each call is written to FILE as one line of tab-separated
//   fields, with the bytes written in hexadecimal, for the power-loss model to replay:
//     open FD CREATED TRUNCATED PATH   (also read-only opens, which a later fsync may use)
//     write FD OFFSET HEX              truncate FD LENGTH        fsync FD
//     rename FROM TO                   link FROM TO              unlink PATH
//     exchange FIRST SECOND
//     close FD
// - with OPCZIP_SHIM_COUNT=FILE, the number of calls is written to FILE at exit;
// - with OPCZIP_SHIM_PAUSE_AT=N and OPCZIP_SHIM_PAUSE_FILE=FILE, the process creates FILE before
//   the N-th call and waits until FILE is gone (ten seconds at most), so that a test can run
//   another process in between; with OPCZIP_SHIM_PAUSE_AT_OPEN=N instead of the N-th counted
//   call, before the N-th open of any kind below the folder (reading ones too), with
//   OPCZIP_SHIM_PAUSE_AFTER_OPEN=N right after it. Several pauses are taken one after another.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

// Size of the path table. A descriptor of 4096 or more is not recorded, so later calls on it are
// passed on uncounted.
#define MAX_DESCRIPTORS 4096

// Set once at load time. While it is NULL, no path counts as watched and the wrappers just forward
// their calls.
static char const* folder;
static size_t folderLength;
// 0 means no kill, which is free for that use because the first counted call has number 1.
static long killAt;
// Holds 0 or 1, since it is compared directly with the stage given to point().
static int killAfter;
static FILE* trace;
static char const* countFile;
// Compared with calls, whereas the two settings after it are compared with opens, which also
// counts opens for reading.
static long pauseAt;
static long pauseAtOpen;
static long pauseAfterOpen;
static char const* pauseFile;
static long calls;
static long opens;
// The paths of the descriptors opened below the folder; empty for all others.
static char* paths[MAX_DESCRIPTORS];

// The next definition of a function: the C library's, or a sanitizer's in front of it.
#define REAL(name) ((__typeof__(&name))(uintptr_t)dlsym(RTLD_NEXT, #name))

// Runs when the library is loaded, normally before main. Wrapped calls made earlier still find
// folder NULL and go straight through.
__attribute__((constructor)) static void start(void) {
    // Compared as plain text later, so it has to be absolute and without a trailing slash: with
    // "/tmp/t/" the character after the prefix of "/tmp/t/a" would be "a", and the path would not
    // match.
    folder = getenv("OPCZIP_SHIM_DIR");
    folderLength = folder ? strlen(folder) : 0;
    char const* at = getenv("OPCZIP_SHIM_KILL_AT");
    killAt = at ? atol(at) : 0;
    // Being set is what counts, not the value: even "0" or an empty value selects the kill after
    // the call.
    killAfter = getenv("OPCZIP_SHIM_KILL_AFTER") != NULL;
    char const* traceFile = getenv("OPCZIP_SHIM_TRACE");
    if (traceFile) {
        // Opened through the real function, so that the shim's own file is neither counted nor
        // traced, even if it lies below the folder. If the open fails, trace stays NULL and the
        // run goes on without a trace.
        int const descriptor = REAL(open)(traceFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        trace = descriptor >= 0 ? fdopen(descriptor, "w") : NULL;
    }
    countFile = getenv("OPCZIP_SHIM_COUNT");
    char const* pause = getenv("OPCZIP_SHIM_PAUSE_AT");
    pauseAt = pause ? atol(pause) : 0;
    char const* pauseOpen = getenv("OPCZIP_SHIM_PAUSE_AT_OPEN");
    pauseAtOpen = pauseOpen ? atol(pauseOpen) : 0;
    char const* pauseOpened = getenv("OPCZIP_SHIM_PAUSE_AFTER_OPEN");
    pauseAfterOpen = pauseOpened ? atol(pauseOpened) : 0;
    pauseFile = getenv("OPCZIP_SHIM_PAUSE_FILE");
}

// Runs at a normal exit. SIGKILL skips it, so a process that was killed writes no count file.
__attribute__((destructor)) static void finish(void) {
    if (trace)
        fflush(trace);
    if (countFile) {
        int const descriptor = REAL(open)(countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            // Room enough for a 64-bit number: at most 20 characters with the sign, then the
            // newline and the terminator, 22 in all.
            char text[32];
            int const length = snprintf(text, sizeof text, "%ld\n", calls);
            if (REAL(write)(descriptor, text, (size_t)length) < 0)
                calls = -1;
            REAL(close)(descriptor);
        }
    }
}

// The absolute form of a path (relative to dirfd where it is a traced folder); NULL when it
// is not below the folder.
static char* watched(int dirfd, char const* path, char* buffer) {
    // The result, when there is one, points into the caller's buffer, which must hold PATH_MAX
    // bytes and live as long as the result is used.
    if (!folder || !path)
        return NULL;
    int length = 0;
    if (path[0] == '/')
        length = snprintf(buffer, PATH_MAX, "%s", path);
    else if (dirfd != AT_FDCWD && dirfd >= 0 && dirfd < MAX_DESCRIPTORS && paths[dirfd])
        length = snprintf(buffer, PATH_MAX, "%s/%s", paths[dirfd], path);
    else {
        // Relative to the current directory, which is asked for anew each time because the process
        // may have changed it.
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here))
            return NULL;
        length = snprintf(buffer, PATH_MAX, "%s/%s", here, path);
    }
    // snprintf returns the length the whole text would need, so PATH_MAX or more means that the
    // path was cut off; such a path is treated as not watched.
    if (length < 0 || length >= PATH_MAX)
        return NULL;
    // The character after the prefix has to end a path component: with the folder "/tmp/t", both
    // "/tmp/t" and "/tmp/t/a" match, but "/tmp/tx" does not. The text is compared as it stands,
    // without resolving symbolic links or "..".
    if (strncmp(buffer, folder, folderLength) != 0 || (buffer[folderLength] != '/' && buffer[folderLength] != '\0'))
        return NULL;
    return buffer;
}

// An entry in the path table is the mark of a watched descriptor; opened() sets it and close()
// clears it.
static int watchedDescriptor(int fd) { return fd >= 0 && fd < MAX_DESCRIPTORS && paths[fd] != NULL; }

// SIGKILL leaves stdio no chance to write out its buffer, so the trace is flushed first; otherwise
// the last calls before the kill would be lost to the replay.
static void die(void) {
    if (trace)
        fflush(trace);
    kill(getpid(), SIGKILL);
}

// Called around each counted call: before (stage 0) and after (stage 1) it.
static void waitHere(void) {
    // Creating the file tells the test that the pause has begun; deleting it lets the process go
    // on. The real functions keep this out of the count.
    int const descriptor = REAL(open)(pauseFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        REAL(close)(descriptor);
    struct stat status;
    // 10000 rounds of 1000 microseconds make the ten seconds. The loop also ends at once if the
    // file could not be created, as stat then fails.
    for (int waited = 0; waited < 10000 && stat(pauseFile, &status) == 0; ++waited)
        usleep(1000);
}

// Each counted call needs stage 0 before it and stage 1 after it. The number rises at stage 0, so
// both stages see the same one. With killAt 3 and killAfter 0, the process dies before the third
// call has any effect; with killAfter 1, stage 0 lets it pass, the call is made and traced, and
// stage 1 kills.
static void point(int stage) {
    if (stage == 0)
        ++calls;
    // Placed ahead of the kill, so when both settings name the same call, the pause is taken first
    // and the process dies afterwards.
    if (stage == 0 && pauseAt != 0 && calls == pauseAt && pauseFile)
        waitHere();
    if (killAt != 0 && calls == killAt && stage == killAfter)
        die();
}

// Each byte becomes two digits: "hi" written at offset 4 through descriptor 7 gives the fields
// write, 7, 4 and 6869.
static void traceBytes(char const* operation, int fd, long long offset, void const* bytes, size_t size) {
    if (!trace)
        return;
    fprintf(trace, "%s\t%d\t%lld\t", operation, fd, offset);
    // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and print
    // eight digits instead of two.
    for (size_t i = 0; i < size; ++i)
        fprintf(trace, "%02x", ((unsigned char const*)bytes)[i]);
    fputc('\n', trace);
}

// Records what a call that copies inside the kernel wrote at offset, read from its source.
static void traceCopied(int out, long long offset, int in, long long from, size_t size) {
    if (!trace || size == 0)
        return;
    char* bytes = malloc(size);
    if (!bytes)
        return;
    // pread leaves the position of the source descriptor alone, so the process under test does not
    // notice this extra read.
    ssize_t const got = pread(in, bytes, size, from);
    traceBytes("write", out, offset, bytes, got > 0 ? (size_t)got : 0);
    free(bytes);
}

// Enters a descriptor in the table and returns it unchanged. A failed open arrives as a negative
// number and leaves no trace line.
static int opened(int fd, char const* path, int flags, int existed) {
    if (fd < 0 || fd >= MAX_DESCRIPTORS)
        return fd;
    // The number may still carry a path if its earlier descriptor was closed without passing
    // through close() here.
    free(paths[fd]);
    // Copied, because the callers pass a buffer on their own stack.
    paths[fd] = strdup(path);
    if (trace)
        fprintf(trace, "open\t%d\t%d\t%d\t%s\n", fd, (flags & O_CREAT) && !existed, (flags & O_TRUNC) != 0, path);
    return fd;
}

// O_RDONLY is 0 on Linux, so an open for reading counts as a change just when it may also create
// or truncate the file.
static int changes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

// The open variants and creat all end here. A watched open always raises opens, but goes through
// point() only if its flags can change something.
static int openWatched(int dirfd, char const* path, int flags, mode_t mode) {
    char buffer[PATH_MAX];
    char const* full = watched(dirfd, path, buffer);
    if (!full)
        return REAL(openat)(dirfd, path, flags, mode);
    long const open = ++opens;
    if (open == pauseAtOpen && pauseFile)
        waitHere();
    struct stat status;
    // Has to be asked before the open: afterwards a file made by O_CREAT exists too, and the trace
    // could not tell a new file from an old one.
    int const existed = stat(full, &status) == 0;
    int const counted = changes(flags);
    if (counted)
        point(0);
    // openat serves every variant: AT_FDCWD makes it behave like open, and an absolute path makes
    // it ignore dirfd.
    int const fd = REAL(openat)(dirfd, path, flags, mode);
    // Recorded before stage 1, so that a kill right after the call still finds the open in the
    // trace.
    opened(fd, full, flags, existed);
    if (open == pauseAfterOpen && pauseFile)
        waitHere();
    if (counted)
        point(1);
    return fd;
}

// An open that cannot create a file is normally called without a mode, so 0 is passed on in its
// place, which the kernel then ignores.
int open(char const* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t const mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return openWatched(AT_FDCWD, path, flags, mode);
}

int open64(char const* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t const mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return openWatched(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, char const* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t const mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return openWatched(dirfd, path, flags, mode);
}

int openat64(int dirfd, char const* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t const mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return openWatched(dirfd, path, flags, mode);
}

// POSIX defines creat as an open with exactly these three flags.
int creat(char const* path, mode_t mode) { return openWatched(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

// The real function replaces the X characters in pattern, so the path is worked out twice:
// beforehand to decide whether the call counts, and afterwards to record the name actually chosen.
static int makeTemporary(char* pattern, int suffixLength, int (*real)(char*, int)) {
    char buffer[PATH_MAX];
    int const counted = watched(AT_FDCWD, pattern, buffer) != NULL;
    if (counted)
        point(0);
    int const fd = real(pattern, suffixLength);
    // The last argument is 0 because a temporary file is always newly created, so the trace marks
    // it as created.
    if (counted && watched(AT_FDCWD, pattern, buffer))
        opened(fd, buffer, O_CREAT, 0);
    if (counted)
        point(1);
    return fd;
}

int mkstemps(char* pattern, int suffixLength) { return makeTemporary(pattern, suffixLength, REAL(mkstemps)); }
int mkstemps64(char* pattern, int suffixLength) { return makeTemporary(pattern, suffixLength, REAL(mkstemps64)); }

// Traced but not counted: there is no point() here, so closing a file does not shift the numbers
// that the kill and pause settings refer to.
int close(int fd) {
    if (watchedDescriptor(fd)) {
        if (trace)
            fprintf(trace, "close\t%d\n", fd);
        // The entry goes before the real close, because the number is free for reuse as soon as
        // that returns, and another thread's open could already have stored its path there.
        free(paths[fd]);
        paths[fd] = NULL;
    }
    return REAL(close)(fd);
}

ssize_t write(int fd, void const* bytes, size_t size) {
    if (!watchedDescriptor(fd))
        return REAL(write)(fd, bytes, size);
    point(0);
    // Read before the write moves the position: 5 bytes written at position 100 belong at 100,
    // while asking afterwards would give 105.
    off_t const at = lseek(fd, 0, SEEK_CUR);
    ssize_t const done = REAL(write)(fd, bytes, size);
    // The trace takes what was really written: if 3 of 5 bytes got through, it holds those 3. A
    // failed write is counted but leaves no line.
    if (done > 0)
        traceBytes("write", fd, (long long)at, bytes, (size_t)done);
    point(1);
    return done;
}

// Needs a watched descriptor, which both callers check first. The offset is given and the file
// position is not used, so no lseek is needed.
static ssize_t positionalWrite(int fd, void const* bytes, size_t size, off_t offset) {
    point(0);
    ssize_t const done = REAL(pwrite)(fd, bytes, size, offset);
    if (done > 0)
        traceBytes("write", fd, (long long)offset, bytes, (size_t)done);
    point(1);
    return done;
}

ssize_t pwrite(int fd, void const* bytes, size_t size, off_t offset) {
    if (!watchedDescriptor(fd))
        return REAL(pwrite)(fd, bytes, size, offset);
    return positionalWrite(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, void const* bytes, size_t size, off_t offset) {
    if (!watchedDescriptor(fd))
        return REAL(pwrite64)(fd, bytes, size, offset);
    return positionalWrite(fd, bytes, size, offset);
}

ssize_t copy_file_range(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size, unsigned flags) {
    // The target alone decides: copying out of a watched file into one elsewhere changes nothing
    // below the folder.
    if (!watchedDescriptor(out))
        return REAL(copy_file_range)(in, inOffset, out, outOffset, size, flags);
    point(0);
    // Each offset comes from the caller's variable if there is one, else from the descriptor's
    // position. Both are read before the call, which advances whichever of the two it used.
    long long const at = outOffset ? (long long)*outOffset : (long long)lseek(out, 0, SEEK_CUR);
    long long const from = inOffset ? (long long)*inOffset : (long long)lseek(in, 0, SEEK_CUR);
    ssize_t const done = REAL(copy_file_range)(in, inOffset, out, outOffset, size, flags);
    if (done > 0)
        traceCopied(out, at, in, from, (size_t)done);
    point(1);
    return done;
}

// The target comes first here, the other way round from copy_file_range, and it has no offset of
// its own: data lands at its current position.
ssize_t sendfile(int out, int in, off_t* inOffset, size_t size) {
    if (!watchedDescriptor(out))
        return REAL(sendfile)(out, in, inOffset, size);
    point(0);
    off_t const at = lseek(out, 0, SEEK_CUR);
    long long const from = inOffset ? (long long)*inOffset : (long long)lseek(in, 0, SEEK_CUR);
    ssize_t const done = REAL(sendfile)(out, in, inOffset, size);
    if (done > 0)
        traceCopied(out, (long long)at, in, from, (size_t)done);
    point(1);
    return done;
}

// Goes through the wrapper above, not the real function, so the call is still counted, and just
// once.
ssize_t sendfile64(int out, int in, off_t* inOffset, size_t size) { return sendfile(out, in, inOffset, size); }

int ftruncate(int fd, off_t length) {
    if (!watchedDescriptor(fd))
        return REAL(ftruncate)(fd, length);
    point(0);
    int const result = REAL(ftruncate)(fd, length);
    // A failed truncation keeps its number in the count but is not traced, since the replay must
    // not shorten the file.
    if (result == 0 && trace)
        fprintf(trace, "truncate\t%d\t%lld\n", fd, (long long)length);
    point(1);
    return result;
}

int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

// Both kinds of sync appear in the trace as fsync, so the replay does not tell them apart. A
// failed one is left out, as it gives no promise that the data is on disk.
static int synced(int fd, int (*real)(int)) {
    if (!watchedDescriptor(fd))
        return real(fd);
    point(0);
    int const result = real(fd);
    if (result == 0 && trace)
        fprintf(trace, "fsync\t%d\n", fd);
    point(1);
    return result;
}

int fsync(int fd) { return synced(fd, REAL(fsync)); }
int fdatasync(int fd) { return synced(fd, REAL(fdatasync)); }

// Runs the real call between the two stages through a callback, as rename and link take different
// functions. One path below the folder is enough to count; the other is then traced as an empty
// field, so moving "/tmp/t/a" out of the folder "/tmp/t" gives rename, "/tmp/t/a" and nothing.
static int twoPaths(char const* operation, int fromDir, char const* from, int toDir, char const* to,
                    int (*call)(void*), void* context) {
    char fromBuffer[PATH_MAX];
    char toBuffer[PATH_MAX];
    char const* fromFull = watched(fromDir, from, fromBuffer);
    char const* toFull = watched(toDir, to, toBuffer);
    if (!fromFull && !toFull)
        return call(context);
    point(0);
    int const result = call(context);
    if (result == 0 && trace)
        fprintf(trace, "%s\t%s\t%s\n", operation, fromFull ? fromFull : "", toFull ? toFull : "");
    point(1);
    return result;
}

// Carries the arguments through the untyped context pointer. It lives on the wrapper's stack,
// which suffices because the callback runs before the wrapper returns.
struct TwoPathCall {
    int fromDir;
    char const* from;
    int toDir;
    char const* to;
    unsigned flags;
};

static int callRename(void* context) {
    struct TwoPathCall* c = context;
    // With flags 0 this is an ordinary rename, so the three rename wrappers can share it.
    return REAL(renameat2)(c->fromDir, c->from, c->toDir, c->to, c->flags);
}

static int callLink(void* context) {
    struct TwoPathCall* c = context;
    return REAL(linkat)(c->fromDir, c->from, c->toDir, c->to, (int)c->flags);
}

int renameat2(int fromDir, char const* from, int toDir, char const* to, unsigned flags) {
    struct TwoPathCall call = {fromDir, from, toDir, to, flags};
    // An exchange leaves both names in place with their files swapped, so it needs its own word in
    // the trace; replayed as a rename, it would lose one of the files.
    return twoPaths((flags & RENAME_EXCHANGE) ? "exchange" : "rename", fromDir, from, toDir, to, callRename, &call);
}

int renameat(int fromDir, char const* from, int toDir, char const* to) {
    return renameat2(fromDir, from, toDir, to, 0);
}

int rename(char const* from, char const* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

int linkat(int fromDir, char const* from, int toDir, char const* to, int flags) {
    struct TwoPathCall call = {fromDir, from, toDir, to, (unsigned)flags};
    return twoPaths("link", fromDir, from, toDir, to, callLink, &call);
}

int link(char const* from, char const* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

// Serves files and directories alike: AT_REMOVEDIR turns unlinkat into rmdir, and the trace says
// unlink in both cases.
static int removed(int dirfd, char const* path, int flags) {
    char buffer[PATH_MAX];
    char const* full = watched(dirfd, path, buffer);
    if (!full)
        return REAL(unlinkat)(dirfd, path, flags);
    point(0);
    int const result = REAL(unlinkat)(dirfd, path, flags);
    if (result == 0 && trace)
        fprintf(trace, "unlink\t%s\n", full);
    point(1);
    return result;
}

int unlinkat(int dirfd, char const* path, int flags) { return removed(dirfd, path, flags); }
int unlink(char const* path) { return removed(AT_FDCWD, path, 0); }
int rmdir(char const* path) { return removed(AT_FDCWD, path, AT_REMOVEDIR); }

int remove(char const* path) {
    struct stat status;
    int const folderPath = stat(path, &status) == 0 && S_ISDIR(status.st_mode);
    return removed(AT_FDCWD, path, folderPath ? AT_REMOVEDIR : 0);
}

// Metadata changes: counted, so that a kill may fall between them, but not replayed.
static int metadata(int dirfd, char const* path, int fd, int (*call)(void*), void* context) {
    char buffer[PATH_MAX];
    // A path, if given, decides alone; the descriptor is looked up just for the calls that pass
    // NULL as the path.
    int const counted = path ? watched(dirfd, path, buffer) != NULL : watchedDescriptor(fd);
    if (counted)
        point(0);
    int const result = call(context);
    if (counted)
        point(1);
    return result;
}

// For a mode change, first holds the mode and second is 0; for an owner change they hold the owner
// and the group. A NULL path selects the call on fd.
struct MetadataCall {
    int dirfd;
    char const* path;
    int fd;
    unsigned first;
    unsigned second;
    int flags;
};

static int callChmod(void* context) {
    struct MetadataCall* c = context;
    return c->path ? REAL(fchmodat)(c->dirfd, c->path, (mode_t)c->first, c->flags) : REAL(fchmod)(c->fd, (mode_t)c->first);
}

static int callChown(void* context) {
    struct MetadataCall* c = context;
    // An owner or group of -1, which asks for no change, survives the trip through unsigned and
    // back.
    return c->path ? REAL(fchownat)(c->dirfd, c->path, (uid_t)c->first, (gid_t)c->second, c->flags)
                   : REAL(fchown)(c->fd, (uid_t)c->first, (gid_t)c->second);
}

int chmod(char const* path, mode_t mode) {
    struct MetadataCall call = {AT_FDCWD, path, -1, mode, 0, 0};
    return metadata(AT_FDCWD, path, -1, callChmod, &call);
}

int fchmodat(int dirfd, char const* path, mode_t mode, int flags) {
    struct MetadataCall call = {dirfd, path, -1, mode, 0, flags};
    return metadata(dirfd, path, -1, callChmod, &call);
}

int fchmod(int fd, mode_t mode) {
    // With a NULL path the folder argument is not looked at, so AT_FDCWD merely fills the field.
    struct MetadataCall call = {AT_FDCWD, NULL, fd, mode, 0, 0};
    return metadata(AT_FDCWD, NULL, fd, callChmod, &call);
}

int chown(char const* path, uid_t owner, gid_t group) {
    struct MetadataCall call = {AT_FDCWD, path, -1, owner, group, 0};
    return metadata(AT_FDCWD, path, -1, callChown, &call);
}

int lchown(char const* path, uid_t owner, gid_t group) {
    // The flag makes fchownat change the symbolic link itself, which is what sets lchown apart
    // from chown.
    struct MetadataCall call = {AT_FDCWD, path, -1, owner, group, AT_SYMLINK_NOFOLLOW};
    return metadata(AT_FDCWD, path, -1, callChown, &call);
}

int fchownat(int dirfd, char const* path, uid_t owner, gid_t group, int flags) {
    struct MetadataCall call = {dirfd, path, -1, owner, group, flags};
    return metadata(dirfd, path, -1, callChown, &call);
}

int fchown(int fd, uid_t owner, gid_t group) {
    struct MetadataCall call = {AT_FDCWD, NULL, fd, owner, group, 0};
    return metadata(AT_FDCWD, NULL, fd, callChown, &call);
}

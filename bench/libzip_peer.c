/* The libzip side of the peer comparison: the same jobs as opczip_peer.
 *   libzip_peer write LISTFILE PACKAGE [REPEAT [LEVEL]]
 *                                        LISTFILE: "name<TAB>path" lines; the package written
 *                                        REPEAT times over (default once), at LEVEL (default 6)
 *   libzip_peer read PACKAGE
 *   libzip_peer modify PACKAGE PART FILE [REPEAT [sync]]
 *                                        the part replaced by FILE, REPEAT times over (default
 *                                        once); with sync, the package and its folder are then
 *                                        written through to the disk, as a synced commit is
 *   libzip_peer delete PACKAGE PART
 */
#include <zip.h>

#include <fcntl.h>
#include <libgen.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs one job on a ZIP archive through libzip: writing it from a list of files, reading its
   entries, replacing one entry or deleting one. main picks the job from the command word and
   repeats writing and replacing as often as asked. Each job opens the archive through openArchive
   and ends by closing or discarding it, and libzip does the real work of a change in zip_close.
   Failed checks end in fail, which exits with status 1, so the code after a check can rely on its
   result. */
static void fail(const char* what) {
    fprintf(stderr, "libzip_peer: %s\n", what);
    exit(1);
}

/* Never returns NULL, since fail does not come back; callers use the archive without a check of
   their own. */
static zip_t* openArchive(const char* path, int flags) {
    int error = 0;
    zip_t* archive = zip_open(path, flags, &error);
    if (archive == NULL)
        fail("cannot open archive");
    return archive;
}

/* Queues one entry per list line and writes the package at the end. A line and its newline must
   fit in 4095 characters. */
static void writeArchive(const char* list, const char* package, zip_uint32_t level) {
    FILE* names = fopen(list, "r");
    if (names == NULL)
        fail("cannot read the list");
    zip_t* archive = openArchive(package, ZIP_CREATE | ZIP_TRUNCATE);
    char line[4096];
    while (fgets(line, sizeof line, names) != NULL) {
        /* The line is split in place: the newline and then the tab become terminators, so line is
           the entry name and tab + 1 the path. A line without a tab is skipped. */
        line[strcspn(line, "\n")] = '\0';
        char* tab = strchr(line, '\t');
        if (tab == NULL)
            continue;
        *tab = '\0';
        /* Start 0 and length -1 mean the whole file. Once added, the source belongs to the
           archive, so nothing frees it here. */
        zip_source_t* source = zip_source_file(archive, tab + 1, 0, -1);
        zip_int64_t const index = zip_file_add(archive, line, source, ZIP_FL_ENC_UTF_8);
        if (source == NULL || index < 0)
            fail("cannot add a file");
        zip_set_file_compression(archive, (zip_uint64_t)index, ZIP_CM_DEFLATE, level);
    }
    fclose(names);
    /* The files are read, compressed and written here, so a file that cannot be read may show up
       as a failure only now. */
    if (zip_close(archive) != 0)
        fail("cannot close");
}

static void readArchive(const char* package) {
    zip_t* archive = openArchive(package, ZIP_RDONLY);
    static char buffer[65536];
    zip_int64_t const count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_file_t* file = zip_fopen_index(archive, (zip_uint64_t)i, 0);
        if (file == NULL)
            fail("cannot open entry");
        while (zip_fread(file, buffer, sizeof buffer) > 0) {
        }
        zip_fclose(file);
    }
    /* Nothing was changed, so the archive is dropped without a commit. */
    zip_discard(archive);
}

/* The flags let the same function take a file or a directory. */
static void syncPath(const char* path, int flags) {
    int const descriptor = open(path, flags);
    if (descriptor < 0 || fsync(descriptor) != 0 || close(descriptor) != 0)
        fail("cannot sync");
}

static void modifyArchive(const char* package, const char* part, const char* file, int sync) {
    zip_t* archive = openArchive(package, 0);
    /* A name that is not in the archive gives -1, which the check below turns into a failure
       before the index is used. */
    zip_int64_t const index = zip_name_locate(archive, part, 0);
    zip_source_t* source = zip_source_file(archive, file, 0, -1);
    if (index < 0 || source == NULL || zip_file_replace(archive, (zip_uint64_t)index, source, 0) != 0)
        fail("cannot replace");
    if (zip_close(archive) != 0)
        fail("cannot close");
    /* Syncing has to follow zip_close, which puts the new package in place. The folder is synced
       as well, because the entry that names the file is stored there. */
    if (sync) {
        char folder[4096];
        /* dirname may alter the string it is given, so it gets a copy; for /tmp/a/p.zip it yields
           /tmp/a. */
        snprintf(folder, sizeof folder, "%s", package);
        syncPath(package, O_RDONLY);
        syncPath(dirname(folder), O_RDONLY | O_DIRECTORY);
    }
}

static void deleteEntry(const char* package, const char* part) {
    zip_t* archive = openArchive(package, 0);
    zip_int64_t const index = zip_name_locate(archive, part, 0);
    if (index < 0 || zip_delete(archive, (zip_uint64_t)index) != 0)
        fail("cannot delete");
    /* zip_delete just marks the entry; the package without it is written here. */
    if (zip_close(archive) != 0)
        fail("cannot close");
}

int main(int argc, char** argv) {
    /* argc counts the program and the command word: write LIST PACKAGE 3 1 has argc 6, repeat 3
       and level 1. */
    if (argc >= 4 && argc <= 6 && strcmp(argv[1], "write") == 0) {
        int const repeat = argc > 4 ? atoi(argv[4]) : 1;
        zip_uint32_t const level = argc > 5 ? (zip_uint32_t)atoi(argv[5]) : 6;
        for (int round = 0; round < repeat; ++round)
            writeArchive(argv[2], argv[3], level);
    }
    else if (argc == 3 && strcmp(argv[1], "read") == 0)
        readArchive(argv[2]);
    else if (argc >= 5 && argc <= 7 && strcmp(argv[1], "modify") == 0) {
        int const repeat = argc > 5 ? atoi(argv[5]) : 1;
        int const sync = argc > 6 && strcmp(argv[6], "sync") == 0;
        /* Each round opens the package anew and replaces the entry the round before it wrote. */
        for (int round = 0; round < repeat; ++round)
            modifyArchive(argv[2], argv[3], argv[4], sync);
    }
    else if (argc == 4 && strcmp(argv[1], "delete") == 0)
        deleteEntry(argv[2], argv[3]);
    else
        fail("usage: see the head of libzip_peer.c");
    return 0;
}

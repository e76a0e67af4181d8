// Another program that holds a file, as an editor or a viewer does: opens FILE for reading and
// writing with the sharing that SHARING names (any of the letters r, w and d for reading, writing
// and deletion; "-" for none), says "holding" on standard output, and lets go when its standard
// input ends. Exit status 2, with the system's error, when the file cannot be opened. Windows only.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: HoldFile FILE SHARING\n");
        return 2;
    }
    DWORD sharing = 0;
    for (char const* letter = argv[2]; *letter != '\0'; ++letter) {
        if (*letter == 'r')
            sharing |= FILE_SHARE_READ;
        else if (*letter == 'w')
            sharing |= FILE_SHARE_WRITE;
        else if (*letter == 'd')
            sharing |= FILE_SHARE_DELETE;
    }
    HANDLE const file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "HoldFile: %s: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    CloseHandle(file);
    return 0;
}

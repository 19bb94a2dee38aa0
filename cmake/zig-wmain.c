/* zig 0.11 links the narrow mingw start-up whatever -municode says, so
 * programs written with wmain get this main, which hands wmain the wide
 * arguments as the unicode start-up would. */
#include <stdlib.h>
#include <wchar.h>

typedef struct { int newmode; } zembrovast_startupinfo;
int __cdecl __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***env, int glob, zembrovast_startupinfo *info);
int wmain(int argc, wchar_t **argv);

int main(void) {
    int argc = 0;
    wchar_t **argv = NULL;
    wchar_t **env = NULL;
    zembrovast_startupinfo info = {0};
    if (__wgetmainargs(&argc, &argv, &env, 0, &info) < 0)
        return 255;
    return wmain(argc, argv);
}

// System-call stubs the C library links against. The program has no files,
// no heap and no processes: each stub fails or does nothing, and none of them
// allocates.
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

extern "C" {

void *_sbrk(ptrdiff_t)
{
    errno = ENOMEM;
    return reinterpret_cast<void *>(-1);
}

int _write(int, const char *, int) { return -1; }
int _read(int, char *, int) { return -1; }
int _close(int) { return -1; }
int _lseek(int, int, int) { return -1; }
int _fstat(int, struct stat *st)
{
    st->st_mode = S_IFCHR;
    return 0;
}
int _isatty(int) { return 1; }
int _getpid(void) { return 1; }
int _kill(int, int)
{
    errno = EINVAL;
    return -1;
}
void _exit(int)
{
    for (;;) {
    }
}

}

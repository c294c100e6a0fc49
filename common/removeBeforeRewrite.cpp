// Outputs written from scratch go to a fresh file.
#include "common.h"

#include <sys/stat.h>
#include <unistd.h>

void removeBeforeRewrite(const char *name)
{
    // Only a plain file that is nobody else's and that we may write: a symbolic link, a
    // second hard link, a device or a pipe keeps being written through as before, and a
    // file kept read-only still refuses the run.
    struct stat st;
    if (name && lstat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && access(name, W_OK) == 0)
        unlink(name);
}

/* libshmshim: preloaded ahead of the C library, it turns every POSIX named
 * shared memory object into a fresh anonymous memory file, for processes that
 * run where named shared memory cannot be created. */
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/types.h>

/* Every call gets a new, private, empty object whatever the name and flags. */
int shm_open(const char *name, int oflag, mode_t mode) {
  (void)name;
  (void)oflag;
  (void)mode;
  return memfd_create("snapcraft-preload", MFD_CLOEXEC);
}

/* Nothing was ever named, so there is nothing to remove. */
int shm_unlink(const char *name) {
  (void)name;
  return 0;
}

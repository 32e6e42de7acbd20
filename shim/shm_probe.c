/* A small program using POSIX shared memory the ordinary way; the shim's tests
 * run it with and without the shim preloaded. Prints one line per check and
 * exits 0 when every call it makes succeeded. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int probe_failed(const char *what) {
  perror(what);
  return 1;
}

int main(void) {
  const char *name = "/kestrum-shim-probe";
  int a = shm_open(name, O_CREAT | O_RDWR, 0600);
  int b = shm_open(name, O_CREAT | O_RDWR, 0600);
  if (a < 0 || b < 0) return probe_failed("shm_open");
  if (ftruncate(a, 4096) != 0 || ftruncate(b, 4096) != 0) return probe_failed("ftruncate");
  char *pa = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, a, 0);
  char *pb = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, b, 0);
  if (pa == MAP_FAILED || pb == MAP_FAILED) return probe_failed("mmap");
  strcpy(pa, "written through the first");
  printf("shared=%s\n", strcmp(pb, pa) == 0 ? "yes" : "no");

  char link[256] = "";
  char fd_path[64];
  snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", a);
  ssize_t n = readlink(fd_path, link, sizeof link - 1);
  if (n > 0) link[n] = '\0';
  printf("object=%s\n", link);
  printf("cloexec=%s\n", (fcntl(a, F_GETFD) & FD_CLOEXEC) ? "yes" : "no");

  if (shm_unlink(name) != 0) return probe_failed("shm_unlink");
  printf("unlink_missing=%d\n", shm_unlink("/kestrum-shim-never-created"));

  int c = shm_open("/kestrum-shim-absent", O_RDONLY, 0);
  if (c < 0) {
    printf("open_existing=error\n");
  } else {
    struct stat st;
    fstat(c, &st);
    printf("open_existing=size %lld\n", (long long)st.st_size);
  }
  return 0;
}

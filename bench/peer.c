/* The benchmark's peers: plain C doing the least file work that each
 * measured command of vexlor must also do, started as a process of its own
 * exactly as vexlor is, so that the two sides of a ratio pay the same
 * process start.
 *
 *   vexlor_bench_peer copy-fsync SRC DST...   copy SRC to every DST as cp
 *                                             does (copy_file_range), each
 *                                             copy then fsync'd
 *   vexlor_bench_peer receipts LIST           for every "SIZE NAME" line of
 *                                             LIST, write SIZE bytes to a
 *                                             temporary name, rename it to
 *                                             NAME
 *   vexlor_bench_peer read-append DB RECORD   read DB to its end as cat
 *                                             does, then append the bytes
 *                                             of RECORD to DB and fsync
 *   vexlor_bench_peer list-append LIST DB RECORDS
 *                                             read LIST and DB to their
 *                                             ends, then append all of
 *                                             RECORDS to DB and fsync
 *   vexlor_bench_peer peak PROGRAM ARG...     run PROGRAM, then print its
 *                                             peak resident memory in KiB
 *                                             to stderr: started from this
 *                                             small process, not from the
 *                                             script's, whose peak a
 *                                             child inherits
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static void fail(const char *what) {
  fprintf(stderr, "vexlor_bench_peer: %s: %s\n", what, strerror(errno));
  exit(1);
}

static void write_all(int fd, const char *data, size_t size, const char *name) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(name);
    }
    data += n;
    size -= (size_t)n;
  }
}

static int copy_fsync(const char *src, const char *dst) {
  int in = open(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(src);
  int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) fail(dst);
  ssize_t n;
  while ((n = copy_file_range(in, NULL, out, NULL, 1 << 30, 0)) > 0) {
  }
  if (n < 0) fail(dst);
  if (fsync(out) != 0 || close(out) != 0) fail(dst);
  close(in);
  return 0;
}

static int receipts(const char *list_path) {
  FILE *list = fopen(list_path, "re");
  if (list == NULL) fail(list_path);
  static char bytes[1 << 20];
  memset(bytes, 'x', sizeof bytes);
  size_t size;
  char name[4096], temp[4200];
  while (fscanf(list, "%zu %4095s", &size, name) == 2) {
    if (size > sizeof bytes) {
      errno = EFBIG;
      fail(name);
    }
    /* The temporary name vexlor gives it: beside it, with the process id */
    snprintf(temp, sizeof temp, "%s.%ld.tmp", name, (long)getpid());
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) fail(temp);
    write_all(fd, bytes, size, temp);
    if (close(fd) != 0) fail(temp);
    if (rename(temp, name) != 0) fail(name);
  }
  fclose(list);
  return 0;
}

static int read_append(const char *db, const char *record_path) {
  static char buffer[128 * 1024]; /* cat's block size */
  int in = open(db, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(db);
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) {
  }
  if (n < 0) fail(db);
  close(in);
  int rec = open(record_path, O_RDONLY | O_CLOEXEC);
  if (rec < 0) fail(record_path);
  n = read(rec, buffer, sizeof buffer);
  if (n < 0) fail(record_path);
  close(rec);
  int out = open(db, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (out < 0) fail(db);
  write_all(out, buffer, (size_t)n, db);
  if (fsync(out) != 0 || close(out) != 0) fail(db);
  return 0;
}

static void read_to_end(const char *path, char *buffer, size_t size) {
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(path);
  ssize_t n;
  while ((n = read(in, buffer, size)) > 0) {
  }
  if (n < 0) fail(path);
  close(in);
}

static int list_append(const char *list, const char *db, const char *records) {
  static char buffer[128 * 1024];
  read_to_end(list, buffer, sizeof buffer);
  read_to_end(db, buffer, sizeof buffer);
  int in = open(records, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(records);
  int out = open(db, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (out < 0) fail(db);
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) {
    write_all(out, buffer, (size_t)n, db);
  }
  if (n < 0) fail(records);
  close(in);
  if (fsync(out) != 0 || close(out) != 0) fail(db);
  return 0;
}

static int peak(char **argv) {
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    execvp(argv[0], argv);
    fail(argv[0]);
  }
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) fail("wait4");
  fprintf(stderr, "%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "peak") == 0) return peak(argv + 2);
  if (argc >= 4 && strcmp(argv[1], "copy-fsync") == 0) {
    for (int i = 3; i < argc; ++i) copy_fsync(argv[2], argv[i]);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "receipts") == 0) return receipts(argv[2]);
  if (argc == 5 && strcmp(argv[1], "list-append") == 0) {
    return list_append(argv[2], argv[3], argv[4]);
  }
  if (argc == 4 && strcmp(argv[1], "read-append") == 0) {
    return read_append(argv[2], argv[3]);
  }
  fprintf(stderr,
          "usage: vexlor_bench_peer copy-fsync SRC DST... | receipts LIST | "
          "read-append DB RECORD | list-append LIST DB RECORDS | "
          "peak PROGRAM ARG...\n");
  return 2;
}

/* A misbehaving solution for judge's tree tables: N children that each
 * touch memory, burn CPU time (their own or the kernel's for them) or sleep, waited for, reaped by the kernel
 * (SIGCHLD ignored) or left running; then the answer to the test
 * "5 4 3 1" and exit status 0, or exit status 1 when a fork fails. Small
 * and static, so that it starts fast on a slow machine and sizes are its
 * own, not an interpreter's.
 *
 *   misbehave N wait|ignore|leave hog MIB SECONDS [TAG...]
 *   misbehave N wait|ignore|leave burn SECONDS [TAG...]
 *   misbehave N wait|ignore|leave kernel SECONDS [TAG...]
 *   misbehave N wait|ignore|leave sleep SECONDS [TAG...]
 *
 * TAG: words that only mark its processes for the test to find. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double cpu_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void pause_for(double seconds) {
  struct timespec t = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

static void act(const char* what, char** args) {
  if (strcmp(what, "hog") == 0) {
    size_t size = (size_t)atol(args[0]) << 20;
    char* m = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) _exit(1);
    for (size_t i = 0; i < size; i += 4096) m[i] = 1;
    pause_for(atof(args[1]));
  } else if (strcmp(what, "burn") == 0) {
    double until = atof(args[0]);
    while (cpu_seconds() < until) {
    }
  } else if (strcmp(what, "kernel") == 0) {
    /* System time: the kernel zeroing a buffer, read after read. */
    static char buffer[1 << 20];
    int zero = open("/dev/zero", O_RDONLY);
    double until = atof(args[0]);
    while (cpu_seconds() < until) {
      if (read(zero, buffer, sizeof buffer) < 0) _exit(1);
    }
  } else {
    pause_for(atof(args[0]));
  }
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: misbehave N wait|ignore|leave hog MIB SECONDS|burn SECONDS|kernel SECONDS|sleep SECONDS\n");
    return 2;
  }
  int n = atoi(argv[1]);
  const char* how = argv[2];
  if (strcmp(how, "ignore") == 0) signal(SIGCHLD, SIG_IGN);
  for (int i = 0; i < n; ++i) {
    pid_t p = fork();
    if (p == 0) {
      act(argv[3], argv + 4);
      _exit(0);
    }
    if (p < 0) {
      fprintf(stderr, "misbehave: fork %d: %s\n", i + 1, strerror(errno));
      return 1;
    }
  }
  /* With SIGCHLD ignored, wait() returns once every child has ended. */
  if (strcmp(how, "leave") != 0) {
    while (wait(NULL) > 0 || errno == EINTR) {
    }
  }
  printf("54\n");
  return 0;
}

/* Runs one command many times in a row and prints the wall time of the
 * whole batch, in seconds:
 *
 *   spawn_batch RUNS STDIN_FILE PROGRAM [ARG...]
 *
 * Standard output and error go to /dev/null. The environment is empty, as
 * for the instruction counts. Every run must exit; a run that fails to
 * start stops the batch with exit status 1. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: spawn_batch RUNS STDIN_FILE PROGRAM [ARG...]\n");
    return 2;
  }
  long runs = strtol(argv[1], NULL, 10);
  char* env[] = {NULL};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, argv[2], O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0; i < runs; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, argv[3], &files, NULL, argv + 3, env) != 0) {
      fprintf(stderr, "spawn_batch: cannot start %s\n", argv[3]);
      return 1;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0) {
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  printf("%.9f\n", seconds);
  return 0;
}

/* Prints the peak resident set of one run of a program, in KiB:
 *
 *   peak_memory STDIN_FILE PROGRAM [ARG...]
 *
 * The run is traced and stopped just before it exits, while its memory is
 * still there to be read (/proc/PID/status, VmHWM); the exit status of a
 * parent's wait would count the parent's pages from before the exec. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

static long peak_kib(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  long kib = -1;
  while (f && fgets(line, sizeof line, f)) {
    if (strncmp(line, "VmHWM:", 6) == 0) sscanf(line + 6, "%ld", &kib);
  }
  if (f) fclose(f);
  return kib;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_memory STDIN_FILE PROGRAM [ARG...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(argv[1], O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) _exit(127);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    char* env[] = {NULL};
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execve(argv[2], argv + 2, env);
    _exit(127);
  }
  int status;
  waitpid(pid, &status, 0); /* stopped at the exec */
  if (!WIFSTOPPED(status)) {
    fprintf(stderr, "peak_memory: %s did not start\n", argv[2]);
    return 1;
  }
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  long kib = -1;
  for (;;) {
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) kib = peak_kib(pid);
    int sig = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
    ptrace(PTRACE_CONT, pid, NULL, (void*)(long)sig);
  }
  printf("%ld\n", kib);
  return kib < 0;
}

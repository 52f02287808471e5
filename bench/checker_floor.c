/* What no checker can do without: the system calls of one comparison
 * (open and fstat three files, read two first lines, close all three,
 * write the verdict), in a static C program with nothing else. It shows how
 * much of the checker's time is the work its contract asks for. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) return 0;
  static char line[2][8192];
  int fd[3];
  struct stat st;
  for (int i = 0; i < 3; ++i) {
    fd[i] = open(argv[i + 1], O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd[i] < 0 || fstat(fd[i], &st) != 0) return 0;
  }
  if (read(fd[1], line[0], sizeof line[0]) < 0 || read(fd[2], line[1], sizeof line[1]) < 0) {
    return 0;
  }
  for (int i = 0; i < 3; ++i) close(fd[i]);
  return write(1, "10\r\nCorrect solution.\r\n", 23) == 23;
}

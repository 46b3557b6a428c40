/* measure: runs a command and writes its wall seconds, peak resident memory
 * and CPU seconds (user and system, its children's included) to a file. The benchmark script cannot take the peak from its own
 * child: Linux carries a process's high-water mark across exec, so every
 * command it starts would show at least the interpreter's own size. This
 * small process forks the command afresh, so the figure is the command's.
 *
 *   measure OUTFILE COMMAND [ARG...]
 *
 * OUTFILE gets "SECONDS PEAK_KIB CPU_SECONDS"; the exit status is the command's.
 * On a machine shared with other work the CPU seconds move less than the wall
 * seconds do. */

#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: measure OUTFILE COMMAND [ARG...]\n");
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    perror("measure: fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror("measure: exec");
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("measure: wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  FILE* out = fopen(argv[1], "w");
  if (!out) {
    perror("measure: OUTFILE");
    return 2;
  }
  fprintf(out, "%.6f %ld %.6f\n",
          (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
          usage.ru_maxrss,
          (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
  fclose(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

/* Runs one command and appends what it cost to a file, as one line:
 *   NAME WALL USER SYSTEM STATUS FAULTS
 * (seconds, wall on the monotonic clock, user and system time from wait4,
 * which covers the command and the children it waited for; FAULTS: its
 * minor page faults, most of what the kernel does for a program's start).
 * Usage: measure FILE NAME COMMAND [ARGUMENT...]
 * The command keeps the standard streams it is given. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Seconds(struct timeval t)
{
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

int main(int argc, char** argv)
{
    struct timespec start, end;
    struct rusage usage;
    int status = 0;
    FILE* out;
    pid_t child;
    if (argc < 4) {
        fprintf(stderr, "usage: measure FILE NAME COMMAND [ARGUMENT...]\n");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    child = fork();
    if (child < 0) {
        perror("measure: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[3], argv + 3);
        perror("measure: exec");
        _exit(127);
    }
    if (wait4(child, &status, 0, &usage) != child) {
        perror("measure: wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    out = fopen(argv[1], "a");
    if (out == NULL) {
        perror("measure: output");
        return 2;
    }
    fprintf(out, "%s %.6f %.6f %.6f %d %ld\n", argv[2],
            (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
            Seconds(usage.ru_utime), Seconds(usage.ru_stime),
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_minflt);
    return fclose(out) == 0 ? 0 : 2;
}

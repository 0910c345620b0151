/* describer_loop FOLDER DESCRIBER SCENE...: the least a run one mission after another can cost:
 * in FOLDER, DESCRIBER --describe all SCENE > mission.txt for each scene in turn, each waited
 * for. No unzip, no parse, no file of its own: what the console's --jobs 1 is held against. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3 || chdir(argv[1]) != 0) {
    fprintf(stderr, "usage: describer_loop FOLDER DESCRIBER SCENE...\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "mission.txt", O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    char* args[] = {argv[2], "--describe", "all", argv[i], NULL};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, argv[2], &actions, NULL, args, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "describer_loop: %s failed\n", argv[i]);
      return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  return 0;
}

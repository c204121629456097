/* A C99 host that uses the shared library: prints the listing of a folder, or "-" where the scheme cannot list, and
 * the start of its file "a". It fails if the library has changed how the process handles signals. */
#define _POSIX_C_SOURCE 200809L

#include <lmrcloud.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>

enum { kSignals = 32 };

struct Signals {
  struct sigaction actions[kSignals];
  sigset_t blocked;
};

static void observe(struct Signals *signals) {
  int number;
  memset(signals, 0, sizeof *signals);
  for (number = 1; number < kSignals; ++number) sigaction(number, NULL, &signals->actions[number]);
  sigprocmask(SIG_BLOCK, NULL, &signals->blocked);
}

static int unchanged(const struct Signals *before, const struct Signals *after) {
  int number;
  for (number = 1; number < kSignals; ++number)
    if (before->actions[number].sa_handler != after->actions[number].sa_handler ||
        sigismember(&before->blocked, number) != sigismember(&after->blocked, number))
      return 0;
  return 1;
}

int main(int argc, char **argv) {
  struct Signals before, after;
  uint8_t start[4] = {0};
  lmrc_handle *handle;
  char *listing, *url;
  int ok;

  signal(SIGUSR1, SIG_IGN);
  observe(&before);
  handle = lmrc_create(argc > 1 ? argv[1] : "fs", argc > 2 ? argv[2] : NULL);
  listing = lmrc_list(handle, "/");
  url = lmrc_serve_start(handle);
  ok = url && lmrc_read_range(handle, "a", 0, 3, start, sizeof start) == 3;
  if (ok) printf("%s %s", listing ? listing : "-", (const char *)start);
  lmrc_string_free(listing);
  lmrc_string_free(url);
  lmrc_free(handle);
  observe(&after);
  if (!unchanged(&before, &after)) {
    fputs("the library changed how signals are handled\n", stderr);
    return 2;
  }
  return ok ? 0 : 1;
}

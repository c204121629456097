/* A C99 host that uses the shared library: prints the listing of a folder and the start of its file "a". */
#include <lmrcloud.h>

#include <stdio.h>

int main(int argc, char **argv) {
  uint8_t start[4] = {0};
  lmrc_handle *handle = lmrc_create("fs", argc > 1 ? argv[1] : NULL);
  char *listing = lmrc_list(handle, "/");
  char *url = lmrc_serve_start(handle);
  if (!listing || !url || lmrc_read_range(handle, "a", 0, 3, start, sizeof start) != 3) return 1;
  printf("%s %s", listing, (const char *)start);
  lmrc_string_free(listing);
  lmrc_string_free(url);
  lmrc_free(handle);
  return 0;
}

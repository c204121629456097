/* Lets libVLC, which only looks for modules in plug-ins, find those that are built into the host's executable. */
#define _GNU_SOURCE

#include "host.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* libvlccore 3.0 lists its modules with one realloc per plug-in. When the last two that it loaded have none, that is
 * realloc(list, 0), which glibc takes as a free, and libvlccore then frees the list again. So where the window plug-in
 * is empty too, this one has to stay off the list. */
static bool emptyPluginCrashes(vlc_set_cb set) {
#ifdef __GLIBC__
  Dl_info loader;
  return !hostHasWindows() && dladdr((void *)set, &loader) && strstr(loader.dli_fname, "libvlccore");
#else
  (void)set;
  return false;
#endif
}

DLL_SYMBOL int vlc_entry__3_0_0f(vlc_set_cb set, void *opaque) {
  if (!vlc_entry__macosx) {
    fputs("bridge: vlc_entry__macosx absent (external host), skip registration\n", stderr);
    return emptyPluginCrashes(set) ? -1 : 0;
  }
  fputs("bridge: forwarding vlc_entry to vlc_entry__macosx\n", stderr);
  return vlc_entry__macosx(set, opaque);
}

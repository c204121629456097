/* Offers the video windows of the host's executable to libVLC, as the module "lmr_vout". */
#include "host.h"

#include <stdio.h>

/* Above libVLC's own window providers. */
enum { kScore = 200 };

static void say(const char *text) {
  fprintf(stderr, "winhost: %s\n", text);
  fflush(stderr);
}

static bool accepted(const char *property, int result) {
  if (result != 0) fprintf(stderr, "winhost: ERR %s=%d\n", property, result);
  return result == 0;
}

DLL_SYMBOL int lmr_WindowOpen(vout_window_t *window, const vout_window_cfg_t *configuration) {
  say("lmr_WindowOpen -> main binary WindowOpen");
  return WindowOpen(window, configuration);
}

DLL_SYMBOL void lmr_WindowClose(vout_window_t *window) {
  say("lmr_WindowClose -> main binary WindowClose");
  WindowClose(window);
}

static bool describeModule(vlc_set_cb set, void *opaque) {
  module_t *module = NULL;
  return accepted("CREATE", set(opaque, NULL, VLC_MODULE_CREATE, &module)) &&
         accepted("NAME", set(opaque, module, VLC_MODULE_NAME, "lmr_vout")) &&
         accepted("SHORTNAME", set(opaque, module, VLC_MODULE_SHORTNAME, "lmr_vout")) &&
         accepted("DESC", set(opaque, module, VLC_MODULE_DESCRIPTION, "LMR Vout")) &&
         accepted("CAP", set(opaque, module, VLC_MODULE_CAPABILITY, "vout window")) &&
         accepted("SCORE", set(opaque, module, VLC_MODULE_SCORE, kScore)) &&
         accepted("OPEN", set(opaque, module, VLC_MODULE_CB_OPEN, "lmr_WindowOpen", lmr_WindowOpen)) &&
         accepted("CLOSE", set(opaque, module, VLC_MODULE_CB_CLOSE, "lmr_WindowClose", lmr_WindowClose));
}

DLL_SYMBOL int vlc_entry__3_0_0f(vlc_set_cb set, void *opaque) {
  if (!hostHasWindows()) {
    say("main binary WindowOpen/Close absent, skip lmr_vout registration");
    return 0;
  }
  if (!describeModule(set, opaque)) return -1;
  say("registered successfully");
  return 0;
}

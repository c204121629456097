/* A player in miniature: asks libVLC for a window and for the module built into it, and prints what happened. */
#include <host.h>

#include <stdio.h>
#include <vlc/vlc.h>
#include <vlc_modules.h>

int WindowOpen(vout_window_t *window, const vout_window_cfg_t *configuration) {
  (void)window;
  printf("open %ux%u\n", configuration->width, configuration->height);
  return VLC_SUCCESS;
}

#ifndef WITHOUT_WINDOW_CLOSE
void WindowClose(vout_window_t *window) {
  (void)window;
  puts("close");
}
#endif

static int openInterface(vlc_object_t *interface) {
  (void)interface;
  puts("interface");
  return VLC_SUCCESS;
}

int vlc_entry__macosx(vlc_set_cb set, void *opaque) {
  module_t *module;
  return set(opaque, NULL, VLC_MODULE_CREATE, &module) || set(opaque, module, VLC_MODULE_NAME, "built_in") ||
         set(opaque, module, VLC_MODULE_CAPABILITY, "interface") ||
         set(opaque, module, VLC_MODULE_CB_OPEN, "openInterface", openInterface);
}

int main(void) {
  libvlc_instance_t *vlc = libvlc_new(0, NULL);
  if (!vlc) return 1;
  printf("lmr_vout=%d built_in=%d\n", module_exists("lmr_vout"), module_exists("built_in"));

  const vout_window_cfg_t configuration = {.type = VOUT_WINDOW_TYPE_INVALID, .width = 320, .height = 180};
  vlc_object_t *root = *(vlc_object_t **)vlc;
  vout_window_t *window = vout_window_New(root, "any", &configuration, NULL);
  if (window) vout_window_Delete(window);
  module_need(root, "interface", "built_in", true);
  libvlc_release(vlc);
  return 0;
}

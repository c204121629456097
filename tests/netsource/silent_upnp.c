/* Stands in front of libVLC's module "upnp", which can hang while it closes. A test that needs the real one sets
 * REAL_UPNP. */
#define MODULE_STRING "upnp"

#include <vlc_common.h>

#include <vlc_plugin.h>

static int openSilently(vlc_object_t *module) {
  (void)module;
  return getenv("REAL_UPNP") ? VLC_EGENERIC : VLC_SUCCESS;
}

// clang-format off
vlc_module_begin()
  set_capability("services_discovery", 100)
  set_callbacks(openSilently, NULL)
vlc_module_end()

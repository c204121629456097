/* A discovery module named "bonjour" that leaves all its work to the test program. */
#define MODULE_STRING "bonjour"

#include <vlc_common.h>

#include <vlc_plugin.h>

__attribute__((weak)) int scriptedOpen(vlc_object_t *module);
__attribute__((weak)) void scriptedClose(vlc_object_t *module);

// clang-format off
vlc_module_begin()
  set_capability("services_discovery", 0)
  set_callbacks(scriptedOpen, scriptedClose)
vlc_module_end()

/* What the plug-ins take from the executable that loads them. A symbol that it does not export reads as NULL. */
#pragma once

#include <vlc_common.h>

#include <vlc_plugin.h>
#include <vlc_vout_window.h>

#define HOST_SYMBOL __attribute__((weak, visibility("default")))

HOST_SYMBOL int WindowOpen(vout_window_t *window, const vout_window_cfg_t *configuration);
HOST_SYMBOL void WindowClose(vout_window_t *window);
HOST_SYMBOL int vlc_entry__macosx(vlc_set_cb set, void *opaque);

static inline bool hostHasWindows(void) { return WindowOpen && WindowClose; }

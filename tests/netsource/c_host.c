/* A host in strict C99 that knows only the header and the shared library: lists the folder at the URI it is given. */
#include "lmr_network_source.h"

#include <stdio.h>
#include <vlc/vlc.h>

int main(int argc, char **argv) {
  libvlc_instance_t *vlc = libvlc_new(0, NULL);
  lmr_ns_manager *manager = lmr_ns_create();
  if (argc != 2 || !vlc || lmr_ns_start(manager, *(struct vlc_object_t **)vlc) != 0) return 1;
  lmr_ns_node *share = lmr_ns_manual_add(manager, argv[1]);
  const int count = lmr_ns_node_browse(manager, share);
  for (int index = 0; index < count; ++index) puts(lmr_ns_node_name(lmr_ns_node_child(share, index)));
  lmr_ns_destroy(manager);
  libvlc_release(vlc);
  return 0;
}

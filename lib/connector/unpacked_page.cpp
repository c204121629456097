#include "connector/unpacked_page.h"

#include "base/immortal.h"
#include "connector/stream_config.h"
#include "ipc/page_names.h"

namespace Util {

std::shared_ptr<const JSON::Value> UnpackedPage::get() {
  const KXSCShmReader reader(name);
  const std::string_view now = reader.getPacked();
  const std::scoped_lock guard(lock);
  if (!tree || now != packed) {
    // From a copy, so that what is kept is what was read even if the page is being written meanwhile.
    packed.assign(now);
    tree = std::make_shared<const JSON::Value>(KXSC::Scan(packed.data(), packed.size()).asJSON());
  }
  return tree;
}

namespace {

struct Capabilities : UnpackedPage {
  Capabilities() : UnpackedPage(IPC::PageName::capabilities) {}
};

struct Protocols : UnpackedPage {
  Protocols() : UnpackedPage(IPC::PageName::protocols) {}
};

} // namespace

UnpackedPage &publishedCapabilities() { return immortal<Capabilities>(); }
UnpackedPage &publishedProtocols() { return immortal<Protocols>(); }

} // namespace Util

// Streams of libVLC as sources. The library is loaded when the first one is opened, and stays for good.
#include "base/environment.h"
#include "base/immortal.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/strings.h"
#include "base/threads.h"
#include "net/source.h"

#include <algorithm>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>

namespace HTTP {
namespace {

using Library = std::unique_ptr<void, int (*)(void *)>;

struct VlcInstance {
  void *object;
};

struct Vlc {
  VlcInstance *(*newInstance)(int count, const char *const *arguments);
  void *(*newStream)(void *parent, const char *url);
  ssize_t (*read)(void *stream, void *destination, size_t size);
  int (*seek)(void *stream, uint64_t position);
  int (*control)(void *stream, int query, va_list arguments);
  void (*deleteStream)(void *stream);
  VlcInstance *instance;
};

/// The last, empty one leaves the search to the dynamic loader.
std::vector<std::string> libraryFolders() {
  const std::string own = Platform::libraryFolder();
  std::vector<std::string> folders = {own + "../../lib/", own, ""};
  if (const std::string chosen = Util::getEnv("VLC_LIB_PATH").value_or(""); !chosen.empty())
    folders.insert(folders.begin(), chosen + "/");
  return folders;
}

template <typename Function>
bool bind(Function *&function, void *library, const char *name) {
  function = reinterpret_cast<Function *>(dlsym(library, name));
  return function;
}

class VlcLoader {
public:
  /// Null when there is no instance to be had.
  const Vlc *uriLibVLCInst() {
    static constexpr const char *kArguments[] = {"--intf",   "dummy",     "--no-video",
                                                 "--vout",   "none",      "--no-audio",
                                                 "--aout",   "none",      "--no-video-title-show",
                                                 "--no-osd", "--no-stats"};
    const std::lock_guard lock(mutex);
    if (!vlc.instance && loadLibVLC()) vlc.instance = vlc.newInstance(std::size(kArguments), kArguments);
    return vlc.instance ? &vlc : nullptr;
  }

private:
  bool loadLibVLC() {
    if (usable) return *usable;
    std::string reason;
    const auto load = [&](const std::string &path) {
      Library library(dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL), dlclose);
      if (!library) reason = dlerror();
      return library;
    };
    for (const std::string &folder : libraryFolders()) {
      Library core = load(folder + Platform::vlcCoreLibrary());
      Library main = load(folder + Platform::vlcLibrary());
      if (core && main) return *(usable = bindAll(core.release(), main.release()));
    }
    VESK_LOG(Fail, "dlopen libVLC failed (core=%p main=%p): %s", nullptr, nullptr, reason.c_str());
    return false;
  }

  bool bindAll(void *core, void *main) {
    if (bind(vlc.newInstance, main, "libvlc_new") && bind(vlc.newStream, core, "vlc_stream_NewURL") &&
        bind(vlc.read, core, "vlc_stream_Read") && bind(vlc.seek, core, "vlc_stream_Seek") &&
        bind(vlc.control, core, "vlc_stream_vaControl") && bind(vlc.deleteStream, core, "vlc_stream_Delete")) {
      VESK_LOG(Info, "libVLC dynamically loaded via dlopen");
      return true;
    }
    VESK_LOG(Fail, "dlsym libVLC symbols failed");
    return false;
  }

  std::mutex mutex;
  /// Unset until the libraries have been found.
  std::optional<bool> usable;
  Vlc vlc{};
};

class VlcSource : public Source {
public:
  explicit VlcSource(const URL &url) {
    if (url.host.empty()) {
      error = "A libvlc URL needs a scheme as its host";
      return;
    }
    vlc = Util::immortal<VlcLoader>().uriLibVLCInst();
    if (vlc)
      open((url.host == "file" ? "file:///" : url.host + "://") + url.path);
    else
      fail("libvlc_new failed");
  }

  ~VlcSource() override {
    if (stream) vlc->deleteStream(stream);
  }

  size_t read(std::span<char> destination) override {
    for (int empty = 0; empty <= kMaxEmptyReads; ++empty) {
      if (empty && !Util::sleepUnlessStopped(kPauseMs)) return 0;
      if (const ssize_t count = vlc->read(stream, destination.data(), std::min(destination.size(), kReadSize));
          count > 0) {
        position += count;
        return count;
      }
    }
    dry = true;
    if (size != URIReader::kUnknownSize) fail("libVLC stream ended at byte %" PRIu64 " of %" PRIu64, position, size);
    return 0;
  }

  bool seek(uint64_t target) override {
    if (vlc->seek(stream, target)) return false;
    dry = false;
    return Source::seek(target);
  }

  bool ended() const override { return dry || Source::ended(); }

private:
  static constexpr int kSizeQuery = 6;
  static constexpr size_t kReadSize = 16384;
  static constexpr int kMaxEmptyReads = 200;
  static constexpr int64_t kPauseMs = 50;

  void open(const std::string &address) {
    const std::string shown = Util::maskSecrets(address);
    stream = vlc->newStream(vlc->instance->object, address.c_str());
    if (!stream) return fail("vlc_stream_NewURL failed for '%s'", shown.c_str());
    if (uint64_t told = 0; !vlcStreamControl(kSizeQuery, &told) && told) size = told;
    seekable = true;
    VESK_LOG(Info, "libVLC opened '%s' (size=%" PRIu64 ")", shown.c_str(), size);
  }

  int vlcStreamControl(int query, ...) {
    va_list arguments;
    va_start(arguments, query);
    const int result = vlc->control(stream, query, arguments);
    va_end(arguments);
    return result;
  }

  const Vlc *vlc = nullptr;
  void *stream = nullptr;
  /// Reading has been given up on.
  bool dry = false;
};

} // namespace

std::unique_ptr<Source> openVlcSource(const URL &url) { return std::make_unique<VlcSource>(url); }

} // namespace HTTP

#include "input/input.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/timing.h"
#include "connector/stream_names.h"
#include "connector/stream_state.h"
#include "connector_main.h"
#include "input/header_cache.h"
#include "ipc/page_names.h"

#include <algorithm>
#include <thread>

namespace Vesk {

namespace {

/// The longest between two looks at the viewers, with and without pages in memory.
constexpr uint64_t kBusyTurnMs = 250, kQuietTurnMs = 1000;
constexpr unsigned kMostLoaders = 8;

/// A page that is there for as long as its owner.
struct OwnedPage : IPC::sharedPage {
  OwnedPage(const std::string &pageName, uint64_t size) {
    if (!replace(pageName, size)) throw std::bad_alloc();
  }
  ~OwnedPage() { retire(); }
};

} // namespace

void Input::init(Util::Config *config, JSON::Value &capa) {
  static const JSON::Value &optional = constantJson(R"({
    "inputtimeout": {"name": "Inactivity timeout", "help": "The seconds without a viewer after which the input ends.",
                     "option": "--inputtimeout", "short": "T", "type": "uint", "unit": "s", "default": 30}})");
  capa["optional"].extend(optional);
  config->addOptionsFromCapabilities(capa);
  config->addOption("json", R"({"long": "json", "short": "j", "default": 0,
                                "help": "Output connector info in JSON format, then exit."})");
  config->addOption("streamname", R"({"long": "stream", "short": "s", "arg": "string", "default": "",
                                      "help": "The name of the stream that this connector will provide."})");
  config->addOption("input", R"({"arg_num": 1, "arg": "string", "default": "", "help": "The file or URL to read."})");
}

std::string Input::location() const {
  const std::string given = config.getString("input"), prefix = capa["name"].asString() + ":";
  return Util::equalsIgnoreCase(given.substr(0, prefix.size()), prefix) ? given.substr(prefix.size()) : given;
}

int Input::run() {
  Util::Config::binaryType = Util::Config::kInput;
  std::string name = config.getString("streamname");
  Util::sanitizeName(name);
  setStreamName(name);
  sourceName = Util::maskSecrets(location());
  if (streamName.empty() || sourceName.empty() || !Util::checkStreamNameLength(streamName)) {
    Util::logExitReason("READ_START_FAILURE", "An input needs a source, and a stream name of 1 to 100 characters");
    return 1;
  }

  IPC::semaphore onlyInput;
  onlyInput.openLock(IPC::SemaphoreName::input(streamName));
  if (!onlyInput.tryWait()) {
    Util::logExitReason("READ_START_FAILURE", "Stream %s has an input already", streamName.c_str());
    return 1;
  }
  OwnedPage state(IPC::PageName::state(streamName), Util::kStatePageSize);
  const bool endedWell = runStream(state);
  // The next input of this name must find nothing of ours.
  meta.clear();
  Util::setStreamStatus(state, STREAM_OFFLINE);
  state.retire();
  onlyInput.close();
  Util::announceStreamChange();
  Util::acknowledgeStop();
  return endedWell ? 0 : 1;
}

bool Input::runStream(const IPC::sharedPage &state) try {
  Util::setStreamStatus(state, STREAM_INIT);
  const OwnedPage pid(IPC::PageName::inputPid(streamName), sizeof(uint64_t));
  IPC::storeWord<uint64_t>(pid.mapped, Util::getPid());
  source = Source::open(location());

  Util::setStreamStatus(state, STREAM_BOOT);
  buildMetadata();
  Comms::Users viewers;
  viewers.reload(streamName, true);
  if (!viewers) throw std::bad_alloc();

  Util::setStreamStatus(state, STREAM_READY);
  serve(viewers);
  Util::setStreamStatus(state, STREAM_SHUTDOWN);
  return true;
} catch (const std::exception &error) {
  if (Util::stopRequested()) Util::logExitReason("CLEAN_SIGNAL", "asked to stop");
  Util::logExitReason("READ_START_FAILURE", "Cannot play %.150s: %s", sourceName.c_str(), error.what());
  return Util::stopRequested();
}

void Input::buildMetadata() {
  readIndex();
  const std::optional<Source::LocalFile> file = source->localFile();
  const bool isCached = file && loadHeaderCache(meta, streamName, *file);
  if (!isCached) {
    meta.reInit(streamName, true);
    meta.setVod(true);
    readHeader();
  }
  meta.setSource(sourceName);
  if (file && !isCached) saveHeaderCache(meta, *file);
  for (const size_t track : meta.getValidTracks())
    if (!planPages(meta, track)) throw std::bad_alloc();
}

void Input::serve(Comms::Users &viewers) {
  const size_t loaders = source->localFile() ? std::clamp(std::thread::hardware_concurrency(), 1U, kMostLoaders) : 1;
  PageStore store(streamName, meta, std::bind_front(&Input::tryFillPage, this), loaders);
  const uint64_t timeoutMs = std::clamp<int64_t>(config.getInteger("inputtimeout"), 0, INT32_MAX) * 1000;
  std::vector<PageId> wanted, ahead;
  const auto noteWish = [&](size_t record) {
    const size_t track = viewers.getTrack(record);
    const uint64_t key = viewers.getKeyNum(record);
    const KXSC::PageTable &pages = meta.pages(track);
    if (key == kNoKey || !pages.getPresent()) return;
    const size_t page = findPage(pages, KXSC::PageField::FirstKey, key);
    wanted.push_back({track, page});
    if (page + 1 < pages.getEndPos()) ahead.push_back({track, page + 1});
  };

  bool watched = true;
  for (uint64_t lastWatched = 0; Util::Config::is_active; wanted.clear(), ahead.clear()) {
    const uint64_t changes = viewers.changeCount(), now = Util::bootMS();
    if (std::exchange(watched, viewers.sweep(noteWish)) || watched) lastWatched = now;
    if (!watched && now >= lastWatched + timeoutMs)
      return Util::logExitReason("CLEAN_INACTIVE", "no viewers for %" PRIu64 " seconds", timeoutMs / 1000);
    wanted.insert(wanted.end(), ahead.begin(), ahead.end());
    store.keep(wanted);
    viewers.waitForChange(changes, store.holdsPages() ? kBusyTurnMs : kQuietTurnMs);
  }
  Util::logExitReason("CLEAN_SIGNAL", "asked to stop");
}

size_t Input::tryFillPage(const PageContents &contents, std::span<char> page) const try {
  source->verify();
  return fillPage(contents, page);
} catch (const std::exception &error) {
  if (!Util::stopRequested())
    VESK_LOG(Fail, "Cannot read track %zu of %s: %s", contents.track, sourceName.c_str(), error.what());
  return 0;
}

} // namespace Vesk

// The base of every input connector: it makes one source the stream of one name, for as long as somebody watches.
//
// The stream's state goes from initializing through booting and ready to shutting down, and ends offline whatever
// happened. A format derives from this and reads its files; it reports a bad source by throwing `SourceError`.
#pragma once

#include "input/page_store.h"
#include "input/source.h"

namespace Vesk {

class Input : public InOutBase {
public:
  using InOutBase::InOutBase;
  static void init(Util::Config *config, JSON::Value &capa);

  /// 0 after a clean end.
  int run();

protected:
  /// Learns where the media lies in `source`.
  virtual void readIndex() = 0;
  /// Enters every track and packet in `meta`; not called when the header cache has them.
  virtual void readHeader() = 0;
  /// Writes the packets of a page, and gives the bytes used. Several threads call it at once; `meta` is not theirs.
  virtual size_t fillPage(const PageContents &contents, std::span<char> page) const = 0;

  std::unique_ptr<Source> source;

private:
  std::string location() const;
  bool runStream(const IPC::sharedPage &state);
  void buildMetadata();
  void serve(Comms::Users &viewers);
  size_t tryFillPage(const PageContents &contents, std::span<char> page) const;

  /// The source's location without its secrets.
  std::string sourceName;
};

} // namespace Vesk

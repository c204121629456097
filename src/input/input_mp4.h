// The input for MP4 and MOV files, plain or fragmented.
#pragma once

#include "input/input.h"
#include "input/mp4_index.h"

namespace Vesk {

class InputMP4 : public Input {
public:
  using Input::Input;
  static void init(Util::Config *config, JSON::Value &capa);

protected:
  void readIndex() override { tracks = indexMovie(*source); }
  void readHeader() override;
  size_t fillPage(const PageContents &contents, std::span<char> page) const override;

private:
  void addTrack(const IndexedTrack &track);
  size_t textLength(const IndexedSample &sample) const;

  /// In the order of the stream's track indices.
  std::vector<IndexedTrack> tracks;
};

} // namespace Vesk

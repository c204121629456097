// The HLS connector: playlists and MPEG-TS segments under "/hls/STREAM/".
//
//   index.m3u8                 the master playlist
//   TRACK[_AUDIO]/index.m3u8   a media playlist
//   TRACK[_AUDIO]/FROM_TO.ts   a segment, in ms
#pragma once

#include "output/output_ts_base.h"

namespace Vesk {

class OutHLS : public TSOutput {
public:
  OutHLS(Socket::Connection &connection, Util::Config &config, JSON::Value &capa);
  ~OutHLS() override { releaseBuffer(); }
  static void init(Util::Config *config, JSON::Value &capa);

protected:
  void respondHTTP(const HTTP::Parser &request, bool headersOnly) override;
  void sendTS(const char *data, size_t length) override { parser.Chunkify(data, length, connection); }
  /// Ends a segment.
  bool onFinish() override;
  void onFail(const std::string &message, bool critical = false) override;
  bool isReadyForPlay() override;

  /// The master playlist; empty when there is nothing to offer.
  std::string liveIndex();
  std::string liveIndex(size_t track, const std::string &uriSuffix, const std::string &uriPrefix = "");

private:
  struct SegmentRequest;

  void answerPreflight(bool forPlaylist);
  void answerPlaylist(const std::string &rest);
  void answerSegment(const HTTP::Parser &request, const std::string &rest, bool headersOnly);
  bool refuseSegment(const SegmentRequest &segment);
  /// The number of the fragment that the segment starts, from which its tables count on.
  uint32_t fragmentNumber(const SegmentRequest &segment) const;
  void selectSegmentTracks(const SegmentRequest &segment);
  void setCaching(bool isPublic, uint64_t durationMs);
  bool wantsWholeSegments() const;
  /// False when there is no room to collect the selected tracks from `start` to `stopTime`.
  bool reserveBuffer(uint64_t start);
  void releaseBuffer();

  uint64_t reservedBytes = 0;
};

} // namespace Vesk

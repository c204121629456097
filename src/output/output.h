// The engine of every output connector: one object per connection, on that connection's thread.
//
// It attaches to a stream, selects tracks, and alternates between taking requests (`requestWanted`) and handing the
// selected tracks' packets to `sendNext` in time order (`sending`). It ends when neither is wanted any more.
// Times are ms of media unless they say otherwise.
#pragma once

#include "net/socket.h"
#include "output/track_cursor.h"
#include "stream/packet_sorter.h"

namespace Vesk {

class Output : public InOutBase {
public:
  static constexpr uint64_t kNever = UINT64_MAX;
  static constexpr uint64_t kRealTime = 1000;
  static constexpr const char *kOpenFailed = "Stream open failed";

  Output(Socket::Connection &connection, Util::Config &config, JSON::Value &capa);

  static void init(Util::Config *config, JSON::Value &capa);
  /// Whether the main listens on a port, instead of serving a connection that was handed over.
  static bool listenMode(Util::Config *) { return false; }
  /// Called once by a main that is about to listen.
  static void prepareListener(const Util::Config &) {}
  /// The most connections that a listener takes from one address; 0 for no limit.
  static size_t peerLimit(const Util::Config &) { return 0; }
  static int64_t sendStallMs(const Util::Config &) { return Socket::Connection::kSendStallMs; }

  /// Serves the connection until it ends or is handed over; 0 after a clean end.
  virtual int run();
  /// The connection's address holds as many connections as it may: this one is told so, if it can be, and ends.
  virtual void refuseAsBusy() { connection.close(); }

protected:
  // The connection: output.cpp

  /// Called on every turn of the run loop.
  virtual void requestHandler(bool readable) = 0;
  virtual bool keepGoing();
  /// Ends the output.
  virtual void onFail(const std::string &message, bool critical = false);
  /// Brings the statistics record up to date; without `force`, once a second.
  virtual void stats(bool force = false);
  virtual std::string getConnectedHost() { return connection.getHost(); }
  virtual std::string getConnectedBinHost() { return connection.getBinHost(); }
  virtual std::string getStatsName() { return capa["name"].asString(); }
  /// An output's target is always its viewer.
  virtual bool isRecording() { return false; }
  virtual bool isPushing() { return false; }
  void setBlocking(bool blocking) { connection.setBlocking(blocking); }

  // The stream and its tracks: output.cpp

  /// `reconnect`, unless attached already.
  virtual void initialize();
  /// Attaches afresh, to a fallback stream if need be; fails the output when there is none to be had.
  void reconnect();
  /// Attaches afresh to the current stream alone, starting its input if allowed. A failure has no consequence.
  bool attach();
  void disconnect();
  /// The configured fallback or the default stream; empty when it would be the current stream.
  std::string findFallbackStream();
  /// The stream that a viewer's text names. A token that is valid for this viewer stands for its subject, and becomes
  /// the session token; any other token, like a text with control characters, names no stream.
  std::string resolveStreamName(std::string requested);
  /// Holds back live streams that have too little yet.
  virtual bool isReadyForPlay();

  /// Both give true when the selection changed. Tracks that join a running output start at the current time.
  bool selectDefaultTracks();
  bool selectTracks(const std::set<size_t> &tracks);
  virtual void dropTrack(size_t track, const std::string &reason, bool probablyBad = true);

  // Playback: output_playback.cpp

  virtual void sendHeader() { headerSent = true; }
  virtual void sendNext() {}
  /// Called before the output waits for time to pass.
  virtual void flush() {}
  /// There is no more to send: the media has ended, or `stopTime` is reached. True when that was dealt with.
  virtual bool onFinish() { return false; }
  virtual void atLivePoint() {}
  virtual void atDeadPoint() {}
  virtual bool inlineRestartCapable() const { return false; }

  /// Limits the view of the metadata to the options "start", "stop" and "duration" (seconds of media), or "startunix"
  /// and "stopunix", and unless `dryRun` plays that window.
  virtual void initialSeek(bool dryRun = false);
  /// `toKey` goes back to the main track's key. False when no track is selected.
  bool seek(uint64_t time, bool toKey = false);
  /// Brings a paced viewer who has fallen behind a live stream back to its end; true when it did.
  virtual bool liveSeek(bool rateOnly = false);
  void stop();

  /// Makes `time` the media time that is due now.
  void resetTiming(uint64_t time);
  /// The media time that is due now.
  uint64_t targetTime() const;
  /// Of the next packet.
  uint64_t currentTime() const;
  uint64_t startTime() const;
  uint64_t endTime() const;

  Socket::Connection &connection;
  Comms::Connections statistics;
  std::string sessionToken;
  std::string userAgent;
  std::string requestUrl;
  std::map<std::string, std::string> targetOptions;

  /// Its bytes lie in a data page, and are valid until the next packet, seek or change of selection.
  std::optional<KXSC::MediaPacketView> currentPacket;
  size_t currentTrack = KXSC::kNoTrack;
  uint64_t lastPacketTime = 0;
  /// Packets from this time on are not sent.
  uint64_t stopTime = kNever;

  /// Wall ms for 1000 ms of media; 0 sends as fast as the connection takes it.
  uint64_t realTime = kRealTime;
  /// How far ahead of their time packets are sent.
  uint64_t maxSkipAhead = 7500;
  uint64_t dataWaitTimeout = 25'000;
  /// In seconds.
  uint64_t uaReportDelay = 10;
  /// When this turn of the run loop began, on the boot clock.
  uint64_t loopTime;

  bool requestWanted = true;
  bool sending = false;
  bool initialised = false;
  bool headerSent = false;

private:
  /// The longest that the run loop waits before it looks around.
  static constexpr uint64_t kTurnMs = 500;

  bool awaitRequest(uint64_t ms);
  void determineExitReason();
  bool disconnectRequested() const;
  void positionTrack(size_t track, uint64_t time);
  /// Sends a packet if one is due; gives the wall ms until the next is.
  uint64_t playTurn();
  bool prepareNext();
  uint64_t wallMsUntilDue(uint64_t time) const;
  std::optional<uint64_t> timeOption(const std::string &name) const;

  /// Every track in the sorter has a cursor.
  std::map<size_t, TrackCursor> cursors;
  Util::packetSorter sorter;
  bool positioned = false;
  uint64_t timingMedia = 0, timingWall = 0;
  uint64_t lastStats = 0;
  bool uaReported = false;
};

/// Whether a stream name is really a web token, which must stay out of the log.
bool isStreamToken(const std::string &name);

/// The value of `Output::realTime` for a playback rate, 0 being unpaced; nothing for a rate that makes no sense.
std::optional<uint64_t> pacingForRate(double rate);

} // namespace Vesk

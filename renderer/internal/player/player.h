// What the renderer asks of whatever plays its media. Getters may be called while another thread gives a command.
#pragma once

#include "common/context.h"
#include "common/error.h"

namespace Renda::player {

class Player {
public:
  virtual ~Player() = default;

  /// In seconds, like all times here.
  virtual Result<double> GetDuration(const RunContext &ctx) = 0;
  virtual Result<double> GetPosition(const RunContext &ctx) = 0;
  /// Never resumes.
  virtual Error Pause(const RunContext &ctx) = 0;
  /// With the URI of the last call, resumes or restarts that media. Volumes are 0 to 100.
  virtual Error Play(const RunContext &ctx, const std::string &uri, int volume) = 0;
  virtual Error Screenshot(const RunContext &ctx, const std::string &path) = 0;
  virtual Error Seek(const RunContext &ctx, double seconds) = 0;
  virtual Error SetFullscreen(const RunContext &ctx, bool on) = 0;
  virtual Error SetMute(const RunContext &ctx, bool mute) = 0;
  virtual Error SetSpeed(const RunContext &ctx, double rate) = 0;
  virtual Error SetTitle(const RunContext &ctx, const std::string &title) = 0;
  virtual Error SetVolume(const RunContext &ctx, int volume) = 0;
  /// The player is discarded afterwards.
  virtual Error Stop(const RunContext &ctx) = 0;
  /// The player is kept for the next `Play`.
  virtual Error StopPlayback(const RunContext &ctx) = 0;
};

} // namespace Renda::player

// What a toolkit provides: a window with the video above a row of controls. Main thread only.
#pragma once

#include "common/context.h"
#include "window/stopping.h"

#include <memory>

struct libvlc_media_player_t;

namespace Renda {

class RendaControls;

inline constexpr const char *kPlayTitle = "Play";
inline constexpr const char *kPauseTitle = "Pause";
inline constexpr const char *kNoTimeText = "00:00 / 00:00";

/// Stays usable after the user has closed it.
class VideoWindow {
public:
  virtual ~VideoWindow() = default;

  /// Makes the player draw into the video view.
  virtual void attach(libvlc_media_player_t *player) = 0;
  /// Leaves the video view to a player given up on, which may still draw in it: libVLC lets no other player have it.
  /// In its place, the window shows a view of its own for the next `attach`.
  virtual void setAside(KeptPlayer player) = 0;
  /// Called once libVLC has given the player back.
  virtual void dropView(KeptPlayer player) = 0;
  /// Paints the video view black.
  virtual void clearVideo() = 0;
  /// Handles events, waiting for one until the deadline or until the `wakeFd` of `openWindow` is readable.
  virtual void dispatchEvents(Clock::time_point deadline) = 0;

  virtual void setTitle(const std::string &title) = 0;
  virtual bool isFullscreen() const = 0;
  virtual void setFullscreen(bool on) = 0;
  virtual void setPlayButton(const char *title) = 0;
  virtual void setTimeLabel(const std::string &text) = 0;
  /// From 0 to 1.
  virtual void setSlider(double fraction) = 0;
  virtual bool sliderHeld() const = 0;
};

/// Shows the window of the toolkit that the program is built with; null when no display opens.
std::unique_ptr<VideoWindow> openWindow(const std::string &title, RendaControls &controls, int wakeFd);

} // namespace Renda

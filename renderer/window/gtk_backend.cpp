// The window in GTK 3, on X11: libVLC 3 can only embed its video there.
#include "common/waker.h"
#include "window/controls.h"

#include <algorithm>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <utility>
#include <vector>
#include <vlc/vlc.h>

namespace Renda {
namespace {

constexpr int kWidth = 800, kHeight = 644;
constexpr int kLeastWidth = 400, kLeastHeight = 300;
constexpr int kControlHeight = 28;

/// The theme's paddings would make the controls larger than their places.
constexpr const char *kStyle = "button { min-width: 0; min-height: 0; padding: 0 } scale { padding: 0 8px }";

gboolean keepSource(void *) { return G_SOURCE_CONTINUE; }
gboolean keepFdSource(int, GIOCondition, void *) { return G_SOURCE_CONTINUE; }

gboolean paintBlack(GtkWidget *, cairo_t *canvas, void *) {
  cairo_set_source_rgb(canvas, 0, 0, 0);
  cairo_paint(canvas);
  return GDK_EVENT_STOP;
}

void applyStyle() {
  GtkCssProvider *style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
}

class GtkVideoWindow final : public VideoWindow {
public:
  GtkVideoWindow(const std::string &title, RendaControls &controls, int wakeFd)
      : controls_(controls), wakeSource_(g_unix_fd_add(wakeFd, G_IO_IN, keepFdSource, nullptr)) {
    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(content, kLeastWidth, kLeastHeight);
    gtk_box_pack_start(GTK_BOX(content), views_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(content), makeControlRow(), FALSE, FALSE, 8);
    gtk_container_add(GTK_CONTAINER(window_), content);
    showNewView();
    // Only hidden, because a player may be drawing into it.
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    setTitle(title);
    gtk_widget_show_all(window_);
    gdk_window_set_functions(gtk_widget_get_window(window_), GdkWMFunction(GDK_FUNC_ALL | GDK_FUNC_MINIMIZE));
    gtk_window_present(GTK_WINDOW(window_));
  }

  ~GtkVideoWindow() override {
    g_source_remove(wakeSource_);
    gtk_widget_destroy(window_);
    gdk_display_flush(gdk_display_get_default());
  }

  void attach(libvlc_media_player_t *player) override {
    gtk_widget_realize(view_);
    const XID view = gdk_x11_window_get_xid(gtk_widget_get_window(view_));
    // libVLC has a connection of its own, so the server must know the view by now.
    gdk_display_sync(gdk_display_get_default());
    libvlc_media_player_set_xwindow(player, view);
  }

  void setAside(KeptPlayer player) override {
    setAside_.emplace_back(player, view_);
    showNewView();
  }

  void dropView(KeptPlayer player) override {
    const auto found = std::ranges::find(setAside_, player, &std::pair<KeptPlayer, GtkWidget *>::first);
    if (found == setAside_.end()) return;
    gtk_widget_destroy(found->second);
    setAside_.erase(found);
  }

  void clearVideo() override { gtk_widget_queue_draw(view_); }

  void dispatchEvents(Clock::time_point deadline) override {
    const guint timeout = g_timeout_add(millisecondsUntil(deadline), keepSource, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_remove(timeout);
  }

  void setTitle(const std::string &title) override {
    const std::unique_ptr<char, decltype(&g_free)> valid(g_utf8_make_valid(title.c_str(), -1), g_free);
    gtk_window_set_title(GTK_WINDOW(window_), valid.get());
  }

  bool isFullscreen() const override {
    return gdk_window_get_state(gtk_widget_get_window(window_)) & GDK_WINDOW_STATE_FULLSCREEN;
  }

  void setFullscreen(bool on) override { (on ? gtk_window_fullscreen : gtk_window_unfullscreen)(GTK_WINDOW(window_)); }

  void setPlayButton(const char *title) override {
    // Setting a label lays the whole row out anew, even when it is the same.
    if (g_strcmp0(gtk_button_get_label(GTK_BUTTON(playButton_)), title))
      gtk_button_set_label(GTK_BUTTON(playButton_), title);
  }

  void setTimeLabel(const std::string &text) override {
    if (text != gtk_label_get_text(GTK_LABEL(timeLabel_))) gtk_label_set_text(GTK_LABEL(timeLabel_), text.c_str());
  }

  void setSlider(double fraction) override { gtk_range_set_value(GTK_RANGE(slider_), fraction); }
  bool sliderHeld() const override { return sliderHeld_; }

private:
  /// Hidden, a view set aside takes no room and shows nothing, while a player may still draw in it.
  void showNewView() {
    view_ = gtk_drawing_area_new();
    g_signal_connect(view_, "draw", G_CALLBACK(paintBlack), nullptr);
    gtk_widget_show(view_);
    gtk_container_add(GTK_CONTAINER(views_), view_);
    gtk_stack_set_visible_child(GTK_STACK(views_), view_);
  }

  template <void (RendaControls::*action)()>
  GtkWidget *makeButton(const char *title) {
    GtkWidget *button = gtk_button_new_with_label(title);
    const auto clicked = +[](GtkButton *, RendaControls *controls) { (controls->*action)(); };
    g_signal_connect(button, "clicked", G_CALLBACK(clicked), &controls_);
    return button;
  }

  /// Few fonts have the sign; without one, an icon stands in for it.
  GtkWidget *makeFullscreenButton() {
    GtkWidget *button = makeButton<&RendaControls::toggleFullscreen>("⛶");
    GtkWidget *sign = gtk_bin_get_child(GTK_BIN(button));
    if (pango_layout_get_unknown_glyphs_count(gtk_label_get_layout(GTK_LABEL(sign)))) {
      gtk_button_set_label(GTK_BUTTON(button), nullptr);
      gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name("view-fullscreen", GTK_ICON_SIZE_BUTTON));
    }
    return button;
  }

  GtkWidget *makeControlRow() {
    gtk_scale_set_draw_value(GTK_SCALE(slider_), FALSE);
    gtk_range_set_round_digits(GTK_RANGE(slider_), -1);
    g_signal_connect(slider_, "button-press-event", G_CALLBACK(onSliderButton), this);
    g_signal_connect(slider_, "button-release-event", G_CALLBACK(onSliderButton), this);
    g_signal_connect(slider_, "change-value", G_CALLBACK(onSliderMoved), this);
    gtk_widget_set_hexpand(slider_, TRUE);
    gtk_label_set_xalign(GTK_LABEL(timeLabel_), 1);

    const struct {
      GtkWidget *widget;
      int gapBefore;
      int width;
    } places[] = {{playButton_, 12, 70},
                  {makeButton<&RendaControls::stopPlayback>("Stop"), 8, 60},
                  {slider_, 10, -1},
                  {timeLabel_, 8, 110},
                  {makeFullscreenButton(), 8, 48}};
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_margin_end(row, 12);
    for (const auto &[widget, gapBefore, width] : places) {
      gtk_widget_set_margin_start(widget, gapBefore);
      gtk_widget_set_size_request(widget, width, kControlHeight);
      gtk_container_add(GTK_CONTAINER(row), widget);
    }
    return row;
  }

  /// A drag seeks once, when it ends.
  static gboolean onSliderButton(GtkRange *slider, GdkEventButton *event, GtkVideoWindow *self) {
    self->sliderHeld_ = event->type != GDK_BUTTON_RELEASE;
    if (!self->sliderHeld_) self->controls_.sliderChanged(gtk_range_get_value(slider));
    return GDK_EVENT_PROPAGATE;
  }

  /// Keys and the wheel seek at once.
  static gboolean onSliderMoved(GtkRange *, GtkScrollType, double value, GtkVideoWindow *self) {
    if (!self->sliderHeld_) self->controls_.sliderChanged(std::clamp(value, 0.0, 1.0));
    return GDK_EVENT_PROPAGATE;
  }

  RendaControls &controls_;
  /// Added once: adding a descriptor itself wakes the loop.
  const guint wakeSource_;
  /// Owns the other widgets.
  GtkWidget *window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  /// Shows one view at a time: the one that the next player draws in.
  GtkWidget *views_ = gtk_stack_new();
  GtkWidget *view_ = nullptr;
  std::vector<std::pair<KeptPlayer, GtkWidget *>> setAside_;
  GtkWidget *playButton_ = makeButton<&RendaControls::togglePlay>(kPauseTitle);
  GtkWidget *slider_ = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.01);
  GtkWidget *timeLabel_ = gtk_label_new(kNoTimeText);
  bool sliderHeld_ = false;
};

} // namespace

std::unique_ptr<VideoWindow> openWindow(const std::string &title, RendaControls &controls, int wakeFd) {
  // libVLC's video outputs use Xlib from their own threads.
  XInitThreads();
  // Dates and numbers on the network must not follow the user's language.
  gtk_disable_setlocale();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  applyStyle();
  return std::make_unique<GtkVideoWindow>(title, controls, wakeFd);
}

} // namespace Renda

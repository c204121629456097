// Plays MPEG-DASH through dash.js.
const { registerPlayer, Playback, mediaSourceSupport } = VeskVideo.kit;

class DashPlayback extends Playback {
  attach() {
    const { ABR_bitrate, ABR_resize, liveCatchup, debug } = this.vesk.options;
    const dash = (this.dash = dashjs.MediaPlayer().create());
    dash.updateSettings({
      debug: { logLevel: debug > 1 ? dashjs.Debug.LOG_LEVEL_INFO : dashjs.Debug.LOG_LEVEL_NONE },
      streaming: {
        abr: { autoSwitchBitrate: { video: Boolean(ABR_bitrate) }, limitBitrateByPortal: Boolean(ABR_resize) },
        liveCatchup: { enabled: this.vesk.isLive && Boolean(liveCatchup) },
      },
    });
    dash.on(dashjs.MediaPlayer.events.ERROR, ({ error }) => this.fail(`dash.js: ${error.message}`));
    dash.initialize(this.video, this.url, false);
  }

  unload() {
    this.dash?.destroy();
    super.unload();
  }
}

registerPlayer("dashjs", {
  name: "Dash.js player",
  mimes: ["dash/video/mp4"],
  script: "/dashjs.js",
  isBrowserSupported: (_, source, vesk) => mediaSourceSupport(source, vesk),
  getScore: (name) => (name === "cpu_viewer" ? 9 : 0),
  player: DashPlayback,
});

// Plays FLV over HTTP through flv.js.
const { registerPlayer, Playback, mediaSourceSupport } = VeskVideo.kit;

class FlvPlayback extends Playback {
  attach() {
    flvjs.LoggingControl.enableAll = this.vesk.options.debug > 1;
    const flv = (this.flv = flvjs.createPlayer({ type: "flv", url: this.url, isLive: this.vesk.isLive }));
    flv.on(flvjs.Events.ERROR, (type, detail) => this.fail(`flv.js: ${type}, ${detail}`));
    flv.attachMediaElement(this.video);
    flv.load();
  }

  unload() {
    this.flv?.destroy();
    super.unload();
  }
}

registerPlayer("flv", {
  name: "HTML5 FLV Player",
  mimes: ["flash/7"],
  script: "/flv.js",
  isBrowserSupported: (_, source, vesk) => mediaSourceSupport(source, vesk),
  getScore: (name) => (name === "cpu_viewer" ? 5 : 0),
  player: FlvPlayback,
});

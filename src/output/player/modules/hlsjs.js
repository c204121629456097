// Plays HLS through hls.js.
const { registerPlayer, Playback, HLS_TYPES, hlsLibraryScore, mediaSourceSupport } = VeskVideo.kit;

class HlsPlayback extends Playback {
  #hasRecovered = false;

  attach() {
    const { ABR_bitrate, ABR_resize, liveCatchup, debug } = this.vesk.options;
    const hls = (this.hls = new Hls({
      debug: debug > 1,
      startPosition: this.currentTime || -1,
      capLevelToPlayerSize: Boolean(ABR_resize),
    }));
    hls.on(Hls.Events.ERROR, (_, error) => this.#onError(error));
    if (!ABR_bitrate) hls.on(Hls.Events.MANIFEST_PARSED, () => (hls.loadLevel = hls.maxAutoLevel));
    // A viewer who is further behind than `liveCatchup` has gone there on purpose.
    hls.on(Hls.Events.LEVEL_UPDATED, () => (hls.config.maxLiveSyncPlaybackRate = hls.latency < liveCatchup ? 1.1 : 1));
    hls.loadSource(this.url);
    hls.attachMedia(this.video);
  }

  #onError({ type, details, fatal }) {
    if (!fatal) return this.vesk.log(`hls.js: ${details}`);
    if (type !== Hls.ErrorTypes.MEDIA_ERROR || this.#hasRecovered || !this.isLoaded)
      return this.fail(`hls.js: ${details}`);
    this.#hasRecovered = true;
    this.hls.recoverMediaError();
  }

  unload() {
    this.hls?.destroy();
    super.unload();
  }
}

registerPlayer("hlsjs", {
  name: "HLS.js player",
  mimes: HLS_TYPES,
  script: "/hlsjs.js",
  isBrowserSupported: (_, source, vesk) => mediaSourceSupport(source, vesk),
  getScore: hlsLibraryScore,
  player: HlsPlayback,
});

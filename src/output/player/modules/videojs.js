// Plays HLS through Video.js, which gets none of its own controls.
const { registerPlayer, Playback, HLS_TYPES, hlsLibraryScore, mediaSourceSupport } = VeskVideo.kit;

class VideoJsPlayback extends Playback {
  attach() {
    const { ABR_bitrate, ABR_resize, debug } = this.vesk.options;
    const { muted, loop, controls } = this.video;
    this.element.append(VeskUtil.element("link", { rel: "stylesheet", href: `${this.vesk.host}/skins/videojs.css` }));
    this.video.classList.add("video-js");
    videojs.log.level(debug > 1 ? "debug" : "off");
    const vhs = { limitRenditionByPlayerDimensions: Boolean(ABR_resize), useDevicePixelRatio: true };
    const options = { muted, loop, fill: true, children: ["mediaLoader"], html5: { vhs, nativeTextTracks: true } };
    const player = (this.player = videojs(this.video, options));
    player.on("error", () => this.fail(`Video.js: ${player.error().message}`));
    player.one("loadedmetadata", () => {
      this.video.controls = controls;
      if (!ABR_bitrate) this.#keepBestLevel();
    });
    player.src({ src: this.url, type: "application/x-mpegURL" });
  }

  #keepBestLevel() {
    const levels = Array.from(this.player.qualityLevels());
    const best = Math.max(...levels.map((level) => level.bitrate));
    for (const level of levels) level.enabled = level.bitrate === best;
  }

  unload() {
    super.unload();
    this.player?.dispose();
  }
}

registerPlayer("videojs", {
  name: "VideoJS player",
  mimes: HLS_TYPES,
  script: "/videojs.js",
  isBrowserSupported: (_, source, vesk) => mediaSourceSupport(source, vesk),
  getScore: hlsLibraryScore,
  player: VideoJsPlayback,
});

// Embeds the Flash player that a source names, in a browser that still has the plug-in.
const { registerPlayer, Playback } = VeskVideo.kit;
const { element, event } = VeskUtil;

const FLASH_TYPE = "application/x-shockwave-flash";

const pluginVersion = () => Number(navigator.mimeTypes?.[FLASH_TYPE]?.enabledPlugin?.description.match(/\d+/) ?? 0);

class FlashPlayback extends Playback {
  hasOwnControls = true;

  attach() {
    const { host, options, isLive } = this.vesk;
    const flashvars = new URLSearchParams({
      src: this.url,
      autoPlay: Boolean(options.autoplay),
      loop: this.loop,
      muted: this.muted,
      streamType: isLive ? "live" : "recorded",
      controlBarMode: options.controls ? "floating" : "none",
    });
    const src = `${host}/${this.source.player_url.replace(/^\//, "")}`;
    this.element.replaceChildren(element("embed", { type: FLASH_TYPE, src, flashvars, allowfullscreen: true }));
    event.send(this.video, "loadedmetadata");
  }

  /** The plug-in starts by itself. */
  async play() {}
}

registerPlayer("flash_strobe", {
  name: "Strobe Flash media playback",
  mimes: ["flash/10", "flash/11", "flash/7"],
  isBrowserSupported: (type, source) => Boolean(source.player_url) && pluginVersion() >= Number(type.split("/")[1]),
  player: FlashPlayback,
});

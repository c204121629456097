// The control interface common to all player modules (`vesk.player.api`), modelled on a media element's.
import { withoutUnplayable } from "./combos.js";
import { el, loadScript } from "./dom.js";
import { on, send } from "./events.js";
import { withQuery } from "./http.js";

/** No segment holds the very end of a film, and a library that is sent there may wait for one for ever. */
const END_MARGIN_SECONDS = 0.25;

/**
 * Plays a URL in a video element; a module overrides what it does differently. The usual media events fire on
 * `video`, and "failed" when playback cannot go on. `signal` ends when the player is taken down.
 */
export class Playback {
  /** For a player that the skin's controls cannot steer. */
  hasOwnControls = false;
  #wantedTime = null;

  constructor(vesk, combo, signal) {
    Object.assign(this, { vesk, signal, module: combo.module, source: combo.source });
    const tracks = { ...withoutUnplayable(combo, vesk.info), ...vesk.tracks };
    // The source's own variables, such as its session token, hold over those of the page.
    this.url = withQuery(this.source.url, vesk.options.urlappend || "", new URL(this.source.url).search, tracks);
    this.video = el("video", { playsinline: "", preload: "auto" });
    this.element = el("div", { class: "picture" }, this.video);
    on(this.video, "error", () => this.fail(this.video.error?.message || "The media could not be played"), signal);
  }

  /** Resolves once the media is known well enough to play and seek in. */
  async load() {
    const known = new Promise((resolve) => on(this.video, "loadedmetadata", resolve, this.signal));
    if (this.module.script) await loadScript(this.vesk.host + this.module.script);
    if (!this.signal.aborted) await this.attach();
    await known;
    this.isLoaded = true;
    if (this.#wantedTime !== null) this.seek(this.#wantedTime);
  }

  /** Feeds the source to `video`. */
  attach() {
    this.video.src = this.url;
  }

  unload() {
    this.video.pause();
    this.video.srcObject = null;
    this.video.removeAttribute("src");
    this.video.load();
  }

  fail(reason) {
    send(this.video, "failed", reason);
  }

  /** Takes track indices by type, such as {audio: 2}. False when that needs a new player. */
  setTracks(_tracks) {
    return false;
  }

  play() {
    return this.video.play();
  }

  pause() {
    this.video.pause();
  }

  /** May be set before the media has loaded. */
  get currentTime() {
    return this.isLoaded ? this.position() : (this.#wantedTime ?? 0);
  }

  set currentTime(seconds) {
    if (this.isLoaded) this.seek(seconds);
    else this.#wantedTime = seconds;
  }

  position() {
    return this.video.currentTime;
  }

  seek(seconds) {
    this.video.currentTime = Math.min(seconds, (this.video.duration || Infinity) - END_MARGIN_SECONDS);
  }

  /** The times that can be sought to, in seconds. */
  get range() {
    const { seekable, duration } = this.video;
    if (this.vesk.isLive && seekable.length)
      return { start: seekable.start(0), end: seekable.end(seekable.length - 1) };
    return { start: 0, end: Number.isFinite(duration) ? duration : 0 };
  }

  get duration() {
    return this.range.end;
  }

  /** Whether it should be playing, but has nothing to show. */
  get isStalled() {
    return !this.paused && this.video.readyState < HTMLMediaElement.HAVE_FUTURE_DATA;
  }
}

for (const name of ["paused", "ended", "buffered", "volume", "muted", "loop", "playbackRate"])
  Object.defineProperty(Playback.prototype, name, {
    get() {
      return this.video[name];
    },
    set(value) {
      this.video[name] = value;
    },
  });

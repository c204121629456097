// One player on a page: follows the stream's info, chooses a combo, plays it, and recovers when that goes wrong.
import { autoplay } from "./autoplay.js";
import { bestCombo, comboPosition, rankCombos } from "./combos.js";
import { after, on, send } from "./events.js";
import { absoluteUrl, baseUrl } from "./http.js";
import { InfoFeed, RECONNECT_SECONDS } from "./info_feed.js";
import { monitorPlayback } from "./monitor.js";
import { completeOptions } from "./options.js";
import { veskplayers } from "./registry.js";
import { Statistics } from "./statistics.js";
import { trackIndex, tracksOf, trackTypes } from "./tracks.js";
import { View } from "./ui/view.js";

const TEMPORARY_ERRORS = [
  "Stream is offline",
  "Stream is initializing",
  "Stream is booting",
  "Stream is waiting for data",
  "Stream is shutting down",
  "Stream status is invalid?!",
];
const KEPT_LOG_LINES = 500;

const errorText = ({ error, on_error, perc }) => on_error || (perc ? `${error} (${Number(perc).toFixed(1)}%)` : error);

/** Sends "initialized", "initializeFailed", "tracksChanged" and "log" events to the target element. */
export class VeskVideo {
  /** The newest info document. */
  info = null;
  /** While there is something to play: {api, combo, statistics}. */
  player = null;
  /** The newest log lines, {time, text}, and how many there have been. */
  logs = [];
  logCount = 0;

  #session = new AbortController();
  #playing = new AbortController();
  #feed = null;
  #battery = null;
  #combos = [];
  /** What the next player takes over from the last: {time, paused, muted, rate}. */
  #handover = {};
  /** An error screen that is held back while the player still has something to show. */
  #deferredError = null;

  constructor(stream, options) {
    this.stream = stream;
    this.options = completeOptions(options);
    if (!this.options.target) throw new TypeError("veskPlay needs the option target, the element to play in");
    this.host = baseUrl(this.options.host);
    /** The chosen track indices by type. */
    this.tracks = { ...this.options.setTracks };
    if (this.options.VeskVideoObject) this.options.VeskVideoObject.reference = this;
    navigator.getBattery?.().then(
      (battery) => (this.#battery = battery),
      () => this.log("The battery's state is not known"),
    );
    this.view = new View(this);
    this.#follow();
  }

  get isLive() {
    return this.info?.type === "live";
  }

  log(text) {
    const line = { time: new Date(), text: String(text) };
    if (this.logs.push(line) > KEPT_LOG_LINES) this.logs.shift();
    ++this.logCount;
    if (this.options.debug) console.info(`[${this.stream}] ${text}`);
    send(this.options.target, "log", line);
  }

  /** Starts over with the same stream and, unless it is live, at the same time. */
  reload() {
    this.#stop();
    this.#session.abort();
    this.#session = new AbortController();
    this.#follow();
  }

  /** Tries the combos after the current one, or all of them when none is left. */
  nextCombo() {
    if (!this.player || this.info.error) return this.reload();
    const rest = this.#laterCombos();
    this.#play(bestCombo(rest.length ? rest : this.#combos, this.info));
  }

  /** `index` is a track's index, or undefined to leave the choice to the server. */
  setTrack(type, index) {
    if (index === undefined) delete this.tracks[type];
    else this.tracks[type] = index;
    if (this.player && !this.player.api.setTracks(this.tracks)) this.#play(this.player.combo);
  }

  /** Takes the player off the page for good. */
  unload() {
    this.#stop();
    this.#session.abort();
    this.view.remove();
  }

  #follow() {
    const { signal } = this.#session;
    const { streaminfo, urlappend } = this.options;
    this.view.showLoading();
    this.log("Initializing..");
    if (streaminfo) return after(0, () => this.#takeInfo(streaminfo), signal);
    const handlers = {
      info: (info) => this.#takeInfo(info),
      log: (text) => this.log(text),
      failure: (error) => {
        this.log(error.message);
        this.#deferError(`Connection failed: the media server at ${this.host} may be offline`, RECONNECT_SECONDS);
      },
    };
    this.#feed = new InfoFeed({ host: this.host, stream: this.stream, query: urlappend || "" }, handlers, signal);
  }

  #takeInfo(info) {
    const name = info.redirected?.at(-1);
    if (name && name !== this.stream && this.#feed) return this.#switchStream(name);
    if (info.error) {
      this.info = { ...this.info, error: info.error };
      if (!TEMPORARY_ERRORS.includes(info.error)) return this.#showError(errorText(info), this.options.reloadDelay);
      return this.#deferError(errorText(info), this.#feed?.isOpen ? 0 : this.options.reloadDelay);
    }
    const before = tracksOf(this.info);
    const absolute = (source) => ({ ...source, url: absoluteUrl(source.url ?? `${this.host}/${source.relurl}`) });
    this.info = { ...info, source: info.source?.map(absolute) };
    this.#deferredError = null;
    if (this.player && !this.player.hasFailed) this.#compareTracks(before, tracksOf(info));
    else this.#choose();
  }

  #switchStream(name) {
    this.log(`Redirected to stream ${name}`);
    this.#stop();
    this.#handover = { muted: this.#handover.muted };
    Object.assign(this, { stream: name, tracks: {} });
    this.reload();
  }

  #compareTracks(before, now) {
    const indices = now.map((track) => String(trackIndex(track)));
    if (String(before.map(trackIndex)) === String(indices)) return;
    this.log("The stream's tracks have changed");
    const isGone = (index) => before.some((track) => trackIndex(track) == index) && !indices.includes(String(index));
    const lostTypes = Object.keys(this.tracks).filter((type) => isGone(this.tracks[type]));
    for (const type of lostTypes) delete this.tracks[type];
    if (lostTypes.length || String(trackTypes(before).sort()) !== String(trackTypes(now).sort())) this.#choose();
    send(this.options.target, "tracksChanged", now);
  }

  #choose() {
    this.#combos = rankCombos(this, veskplayers, this.#battery?.charging === false);
    const first = this.options.startCombo ? Math.max(comboPosition(this.#combos, this.options.startCombo), 0) : 0;
    const combo = bestCombo(this.#combos.slice(first), this.info);
    if (combo) this.#play(combo);
    else this.#showError("No compatible player/source combo found.");
  }

  #laterCombos() {
    return this.#combos.slice(this.#combos.indexOf(this.player.combo) + 1);
  }

  #play(combo) {
    this.#stop();
    const { signal } = this.#playing;
    const { time, paused = !this.options.autoplay, muted = this.options.muted, rate = 1 } = this.#handover;
    const api = new combo.module.player(this, combo, signal);
    const statistics = new Statistics(api);
    this.player = { api, combo, statistics };
    this.log(`Playing ${combo.source.type} with ${combo.module.name}`);
    Object.assign(api, { muted: Boolean(muted), loop: Boolean(this.options.loop) });
    if (time) api.currentTime = time;
    this.view.showPlayer(api);
    this.#watch(api, statistics);
    if (this.#feed) statistics.reportTo(this.#feed, combo.player);

    const start = async () => {
      await api.load();
      if (signal.aborted) return;
      if (rate !== 1) api.playbackRate = rate;
      if (!paused) statistics.noted.autoplay = await autoplay(api);
      if (!signal.aborted) this.view.showStarted(statistics.noted.autoplay === "muted" && !muted);
    };
    start().catch((error) => api.fail(error.message));
    send(this.options.target, "initialized");
    this.options.callback?.(this);
  }

  #watch(api, statistics) {
    on(api.video, "waiting ended", () => this.#deferredError?.(), api.signal);
    on(api.video, "failed", ({ detail }) => this.#playbackFailed(String(detail)), api.signal);
    if (!this.options.monitor) return;
    monitorPlayback(api, this.options.monitor, (score, isPoor) => {
      if (score !== undefined) statistics.noted.playbackScore = Number(score.toFixed(2));
      this.view.showWarning(isPoor && `Poor playback: ${Math.max(Math.round(score * 100), 0)}%`);
    });
  }

  #playbackFailed(reason) {
    const { api, statistics } = this.player;
    if (this.player.hasFailed) return;
    if (this.#deferredError) return this.#deferredError();
    this.log(reason);
    statistics.noteError(reason);
    // A viewer who has seen nothing yet need not be asked whether to try another way.
    if (!("firstPlayback" in statistics.noted) && this.#laterCombos().length) return this.nextCombo();
    this.#noteHandover();
    this.player.hasFailed = true;
    api.pause();
    this.view.showError(reason);
  }

  #deferError(text, reloadSeconds) {
    const api = this.player?.api;
    this.#deferredError = () => this.#showError(text, reloadSeconds);
    if (!api?.isLoaded || this.player.hasFailed || api.isStalled || api.ended) this.#deferredError();
  }

  #showError(text, reloadSeconds) {
    this.#stop();
    this.log(text);
    this.view.showError(text, reloadSeconds);
    if (reloadSeconds) after(reloadSeconds, () => this.reload(), this.#playing.signal);
    send(this.options.target, "initializeFailed", text);
  }

  #noteHandover() {
    const { api, statistics, hasFailed } = this.player;
    if (hasFailed) return;
    Object.assign(this.#handover, { time: this.isLive ? 0 : api.currentTime, muted: api.muted });
    if (api.isLoaded && !this.isLive) this.#handover.rate = api.playbackRate;
    // A media element that meets an error pauses by itself.
    if ("firstPlayback" in statistics.noted) this.#handover.paused = api.paused && !api.video.error;
  }

  #stop() {
    if (this.player) this.#noteHandover();
    this.#playing.abort();
    this.#playing = new AbortController();
    this.player?.api.unload();
    this.player = this.#deferredError = null;
  }
}

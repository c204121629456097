// Playback that is steered through the server's websocket control channel.
import { sortedBy } from "./collections.js";
import { on, onAbort, send } from "./events.js";
import { Playback } from "./playback.js";
import { trackIndex, tracksOf } from "./tracks.js";

/** The server sends at the pace of playback and says where it is. A subclass shows what arrives. */
export class SocketPlayback extends Playback {
  #socket;
  #report = { current: 0, begin: 0, end: 0, tracks: [] };
  #reportedAt = 0;
  #rate = 1;
  #hasStopped = false;
  #bitrateLimit = Infinity;

  /** Opens the channel; resolves when commands can be sent. */
  connect() {
    const { video, signal } = this;
    const socket = (this.#socket = new WebSocket(this.url));
    socket.binaryType = "arraybuffer";
    const receive = async ({ data }) =>
      typeof data === "string" ? this.onMessage(JSON.parse(data)) : this.onMedia(new Uint8Array(data));
    on(socket, "message", (event) => receive(event).catch((error) => this.fail(error.message)), signal);
    on(socket, "close", () => this.#hasStopped || this.fail("The connection to the media server was lost"), signal);
    on(video, "pause", () => this.#hasStopped || this.command("hold"), signal);
    on(video, "play", () => this.command("play"), signal);
    on(video, "waiting", () => this.#lowerBitrate(), signal);
    on(window, "resize", () => this.#adaptVideo(), signal);
    onAbort(signal, () => {
      this.command("stop");
      socket.close();
    });
    return new Promise((resolve) => on(socket, "open", resolve, signal));
  }

  async load() {
    await super.load();
    if (!this.vesk.options.autoplay) this.command("hold");
    this.#adaptVideo();
  }

  command(type, members) {
    if (this.#socket.readyState === WebSocket.OPEN) this.#socket.send(JSON.stringify({ type, ...members }));
  }

  /** A binary frame. */
  onMedia(_bytes) {}

  /** The server's selection has changed to these tracks of the info document. */
  onTracks(_tracks) {}

  /** What follows does not continue what came before. */
  onSeek() {}

  /** The server has sent all there is. */
  onStop() {
    if (this.loop) return this.seek(this.range.start);
    this.pause();
    send(this.video, "ended");
  }

  onMessage({ type, data, error, warning }) {
    if (error || warning) this.vesk.log(error || warning);
    if (type === "on_time") return this.#noteTime(data);
    if (type === "seek") {
      if (!error) this.onSeek();
      send(this.video, "seeked");
      // A seek makes the server send again.
      if (this.paused) this.command("hold");
    } else if (type === "pause" && data?.reason === "at_dead_point") {
      this.seek((data.begin + data.end) / 2000);
    } else if (type === "set_speed" && data?.reason === "at_live_point") {
      this.playbackRate = 1;
    } else if (type === "on_stop") {
      this.#hasStopped = true;
      this.onStop();
    }
  }

  #noteTime(report) {
    const selected = report.tracks ?? [];
    const isNewSelection = String(selected) !== String(this.#report.tracks);
    this.#report = { ...report, tracks: selected };
    this.#reportedAt = performance.now();
    send(this.video, "progress");
    if (isNewSelection) return this.onTracks(tracksOf(this.vesk.info).filter((t) => selected.includes(trackIndex(t))));
  }

  #videoTracks() {
    const videos = tracksOf(this.vesk.info, this.source).filter((track) => track.type === "video");
    return sortedBy(videos, (track) => track.bps);
  }

  #lowerBitrate() {
    if (!this.vesk.options.ABR_bitrate || !this.isLoaded || this.video.seeking) return;
    const current = this.#videoTracks().find((track) => this.#report.tracks.includes(trackIndex(track)));
    this.#bitrateLimit = current?.bps ?? Infinity;
    this.#adaptVideo();
  }

  /** Unless the viewer chose one, asks for the smallest video that fills the player and has not made it stall. */
  #adaptVideo() {
    const videos = this.#videoTracks();
    if (videos.length < 2 || "video" in this.vesk.tracks) return;
    const affordable = videos.filter((track, n) => n === 0 || track.bps < this.#bitrateLimit);
    const width = this.vesk.options.ABR_resize ? this.element.clientWidth * devicePixelRatio : Infinity;
    const video = trackIndex(affordable.find((track) => track.width >= width) ?? affordable.at(-1));
    if (!this.#report.tracks.includes(video)) this.command("tracks", { video: String(video) });
  }

  setTracks({ audio = "auto", video = "auto" }) {
    this.command("tracks", { audio: String(audio), video: String(video) });
    return true;
  }

  play() {
    if (this.ended) this.seek(this.range.start);
    return super.play();
  }

  position() {
    const sinceReport = this.paused ? 0 : Math.min(performance.now() - this.#reportedAt, 1500) * this.#rate;
    return (this.#report.current + sinceReport) / 1000;
  }

  seek(seconds) {
    const isLivePoint = this.vesk.isLive && seconds >= this.range.end;
    this.#hasStopped = false;
    this.#report.current = Math.round(seconds * 1000);
    this.#reportedAt = performance.now();
    this.command("seek", { seek_time: isLivePoint ? "live" : this.#report.current });
    send(this.video, "seeking");
  }

  get range() {
    return { start: this.#report.begin / 1000, end: this.#report.end / 1000 };
  }

  get ended() {
    return this.#hasStopped && this.paused;
  }

  get playbackRate() {
    return this.#rate;
  }

  set playbackRate(rate) {
    this.#rate = rate;
    this.command("set_speed", { play_rate: rate === 1 ? "auto" : rate });
    send(this.video, "ratechange");
  }
}

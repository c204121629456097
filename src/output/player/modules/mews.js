// Plays fragmented MP4 or WebM from the control channel's binary frames through Media Source Extensions.
const { registerPlayer, SocketPlayback, mediaSourceSupport } = VeskVideo.kit;
const { event, tracks } = VeskUtil;

/** How much the server is asked to send ahead of playback, and how much of what has been played is kept. */
const AHEAD_MS = 2000;
const KEPT_SECONDS = 30;

const containerOf = (type) => type.split("/").at(-1);

class MediaSourcePlayback extends SocketPlayback {
  #mediaSource = new MediaSource();
  #buffer;
  /** A source buffer does one thing at a time. */
  #work = Promise.resolve();

  async attach() {
    this.video.src = URL.createObjectURL(this.#mediaSource);
    await event.next(this.#mediaSource, "sourceopen", this.signal);
    URL.revokeObjectURL(this.video.src);
    event.on(this.video, "timeupdate", () => this.#catchUp(), this.signal);
    await this.connect();
    this.command("play", { ff_add: AHEAD_MS });
  }

  #enqueue(step) {
    const run = async () => {
      if (this.signal.aborted) return;
      step();
      if (this.#buffer?.updating) await event.next(this.#buffer, "updateend", this.signal);
    };
    this.#work = this.#work.then(run).catch((error) => this.fail(error.message));
  }

  onTracks(selected) {
    const codecs = selected.filter(({ type }) => type === "video" || type === "audio").map(tracks.codecString);
    const type = `video/${containerOf(this.source.type)};codecs="${codecs}"`;
    this.#enqueue(() =>
      this.#buffer ? this.#buffer.changeType(type) : (this.#buffer = this.#mediaSource.addSourceBuffer(type)),
    );
  }

  onMedia(bytes) {
    this.#enqueue(() => this.#buffer.appendBuffer(bytes));
    this.#enqueue(() => {
      const { buffered, currentTime } = this.video;
      if (!buffered.length) return;
      // A live stream starts wherever it happens to be.
      if (currentTime === 0 && buffered.start(0) > 0) this.video.currentTime = buffered.start(0);
      if (currentTime - buffered.start(0) > 2 * KEPT_SECONDS) this.#buffer.remove(0, currentTime - KEPT_SECONDS);
    });
  }

  onStop() {
    this.#enqueue(() => this.#mediaSource.readyState === "open" && this.#mediaSource.endOfStream());
    event.next(this.video, "ended", this.signal).then(() => this.loop && this.play());
  }

  #catchUp() {
    const { buffered, currentTime } = this.video;
    if (!this.vesk.isLive || !buffered.length || this.playbackRate !== 1) return;
    const surplus = buffered.end(buffered.length - 1) - currentTime - AHEAD_MS / 1000;
    this.video.playbackRate = surplus > 1 && surplus < this.vesk.options.liveCatchup ? 1.1 : 1;
  }

  position() {
    return this.video.currentTime;
  }

  seek(seconds) {
    super.seek(seconds);
    this.command("fast_forward", { ff_add: AHEAD_MS });
    // The element would not go beyond what it has been sent.
    this.#enqueue(() => {
      if (this.#mediaSource.readyState === "open" && this.#mediaSource.duration < this.range.end)
        this.#mediaSource.duration = this.range.end;
      if (this.#mediaSource.duration === Infinity) this.#mediaSource.setLiveSeekableRange(0, this.range.end);
      this.video.currentTime = seconds;
    });
  }

  get playbackRate() {
    return super.playbackRate;
  }

  set playbackRate(rate) {
    super.playbackRate = this.video.playbackRate = rate;
  }

  /** The element cannot loop by itself over media that it has let go of. */
  loop = false;
}

registerPlayer("mews", {
  name: "MSE websocket player",
  mimes: ["ws/video/mp4", "ws/video/webm"],
  isBrowserSupported: (type, source, vesk) =>
    "WebSocket" in globalThis && mediaSourceSupport(source, vesk, containerOf(type)),
  getScore: (name) => (name === "cpu_viewer" ? 9 : 0),
  player: MediaSourcePlayback,
});

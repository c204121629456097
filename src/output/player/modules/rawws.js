// Plays single frames from the control channel, which a worker decodes with WebCodecs.
const { registerPlayer, SocketPlayback, canvasTrack, parseFrame } = VeskVideo.kit;
const { event, tracks } = VeskUtil;

const CODECS = ["H264", "HEVC", "VP8", "VP9", "AV1", "AAC", "MP3", "opus", "FLAC"];
const CPU_SCORES = [
  [/Chrome|Edg|OPR/, 10],
  [/Safari/, 9],
  [/Firefox/, 8],
  [/^/, 5],
];

function decoderConfig(track) {
  const config = { codec: tracks.codecString(track), sampleRate: track.rate, numberOfChannels: track.channels };
  return track.init ? { ...config, description: tracks.initData(track) } : config;
}

/** A worker's script must be of the page's origin, but may import one that is not. */
function startWorker(url) {
  const starter = URL.createObjectURL(new Blob([`importScripts(${JSON.stringify(url)})`], { type: "text/javascript" }));
  const worker = new Worker(starter);
  URL.revokeObjectURL(starter);
  return worker;
}

/** An audio track that plays each `AudioData` given to `draw` after the one before. */
function webAudioTrack(signal) {
  const context = new AudioContext();
  const destination = context.createMediaStreamDestination();
  event.onAbort(signal, () => context.close());
  let end = 0;
  const draw = (data) => {
    const { numberOfChannels, numberOfFrames: length, sampleRate } = data;
    const buffer = new AudioBuffer({ numberOfChannels, length, sampleRate });
    for (let planeIndex = 0; planeIndex < numberOfChannels; ++planeIndex)
      data.copyTo(buffer.getChannelData(planeIndex), { planeIndex, format: "f32-planar" });
    data.close();
    if (context.state !== "running") return void context.resume();
    if (end < context.currentTime) end = context.currentTime + 0.05;
    const node = new AudioBufferSourceNode(context, { buffer });
    node.connect(destination);
    node.start(end);
    end += buffer.duration;
  };
  return { track: destination.stream.getAudioTracks()[0], draw };
}

class WebCodecsPlayback extends SocketPlayback {
  #worker;
  #stream = new MediaStream();
  /** By kind, "video" or "audio": the index of the track being decoded, and what shows frames on this thread. */
  #decoded = {};
  #drawers = {};
  #shownTime;

  async attach() {
    const worker = (this.#worker = startWorker(`${this.vesk.host}/webcodecsworker.js`));
    event.on(worker, "message", ({ data }) => this.#fromWorker(data), this.signal);
    event.on(worker, "error", ({ message }) => this.fail(message ?? "The decoding worker failed"), this.signal);
    event.on(this.video, "ratechange play", () => this.#post({ type: "reset", rate: this.playbackRate }), this.signal);
    event.onAbort(this.signal, () => worker.terminate());
    this.#post({ type: "debugging", value: this.vesk.options.debug > 1 });
    await this.connect();
    this.command("play");
  }

  #post(message, ...transfer) {
    this.#worker.postMessage(message, transfer);
  }

  #fromWorker({ type, kind, track, frame, timestamp, reason }) {
    if (type === "writeframe") this.#drawers[kind](frame);
    else if (type === "frametiming") this.#shownTime = timestamp / 1e6;
    else if (type === "generator") this.#addOutput(kind, track);
    else if (type === "unconfigured") this.fail(`Could not decode the ${kind}: ${reason}`);
    else if (type === "closed") this.#removeOutput(kind);
  }

  /** Without a `track` that the worker writes to, its frames come here to be shown. */
  #addOutput(kind, track) {
    if (!track) ({ track, draw: this.#drawers[kind] } = kind === "video" ? canvasTrack() : webAudioTrack(this.signal));
    this.#stream.addTrack(track);
    if (!this.video.srcObject) this.video.srcObject = this.#stream;
  }

  #removeOutput(kind) {
    for (const track of this.#stream.getTracks()) if (track.kind === kind) this.#stream.removeTrack(track);
  }

  #create(kind) {
    this.#post({ type: "create", kind });
    if (!globalThis.MediaStreamTrackGenerator) return this.#post({ type: "creategenerator", kind });
    const track = new MediaStreamTrackGenerator({ kind });
    this.#post({ type: "setwritable", kind, writable: track.writable }, track.writable);
    this.#addOutput(kind, track);
  }

  onTracks(selected) {
    for (const kind of ["video", "audio"]) {
      const track = selected.findLast(({ type }) => type === kind);
      const [before, now] = [this.#decoded[kind], track && tracks.index(track)];
      if (now === before) continue;
      if (before === undefined) this.#create(kind);
      this.#post(track ? { type: "configure", kind, config: decoderConfig(track) } : { type: "close", kind });
      this.#decoded[kind] = now;
    }
  }

  onMedia(bytes) {
    const frame = parseFrame(bytes);
    const kind = Object.keys(this.#decoded).find((name) => this.#decoded[name] === frame.track);
    if (kind) this.#post({ type: "receive", kind, frame }, bytes.buffer);
  }

  seek(seconds) {
    super.seek(seconds);
    this.#shownTime = undefined;
  }

  onSeek() {
    this.#post({ type: "seek", from: super.position() * 1e6 });
  }

  position() {
    return this.#shownTime ?? super.position();
  }
}

registerPlayer("rawws", {
  name: "WebCodec Player (beta)",
  mimes: ["ws/video/raw"],
  isBrowserSupported(_, source, vesk) {
    const hasDecoder = { video: "VideoDecoder" in globalThis, audio: "AudioDecoder" in globalThis };
    const canPlay = ({ type, codec }) => hasDecoder[type] && CODECS.includes(codec);
    return "WebSocket" in globalThis && "Worker" in globalThis && tracks.playableTypes(vesk.info, source, canPlay);
  },
  getScore: (name) => (name === "recovery" ? 10 : CPU_SCORES.find(([browser]) => browser.test(navigator.userAgent))[1]),
  player: WebCodecsPlayback,
});

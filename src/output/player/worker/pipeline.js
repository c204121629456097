// Decodes one track, and passes each frame on when it is due.

/** Decoders stall when too many of their frames are held. */
const MOST_FRAMES_HELD = { video: 8, audio: 32 };

export class Pipeline {
  /** Where frames go; without it they are posted to the page. */
  writer = null;
  #kind;
  #clock;
  #decoder;
  #config;
  #encoded = [];
  #held = new Map();
  #needsKey = true;
  #from = -Infinity;

  constructor(kind, clock) {
    this.#kind = kind;
    this.#clock = clock;
    const Decoder = kind === "video" ? VideoDecoder : AudioDecoder;
    const error = ({ message }) => this.post("unconfigured", { reason: message });
    this.#decoder = new Decoder({ output: (frame) => this.#schedule(frame), error });
    this.#decoder.addEventListener("dequeue", () => this.#feed());
  }

  post(type, members, ...transfer) {
    postMessage({ type, kind: this.#kind, ...members }, transfer);
  }

  configure(config) {
    this.#config = { ...config, optimizeForLatency: true };
    this.seek(-Infinity);
    this.post("configured");
  }

  receive({ isKey, timestamp, data }) {
    const type = isKey || this.#kind === "audio" ? "key" : "delta";
    if (this.#needsKey && type !== "key") return;
    this.#needsKey = false;
    this.#encoded.push(new (this.#kind === "video" ? EncodedVideoChunk : EncodedAudioChunk)({ type, timestamp, data }));
    this.#feed();
  }

  /** Forgets what it has. What comes before the timestamp `from` will be decoded, but not shown. */
  seek(from) {
    this.#discard();
    this.#from = from;
    this.#needsKey = true;
    this.#decoder.reset();
    this.#decoder.configure(this.#config);
  }

  close() {
    this.#discard();
    if (this.#decoder.state !== "closed") this.#decoder.close();
    this.post("closed");
  }

  #discard() {
    this.#encoded = [];
    for (const [frame, timer] of this.#held) {
      clearTimeout(timer);
      frame.close();
    }
    this.#held.clear();
  }

  #feed() {
    const hasRoom = () => this.#held.size + this.#decoder.decodeQueueSize < MOST_FRAMES_HELD[this.#kind];
    while (this.#encoded.length && this.#decoder.state === "configured" && hasRoom())
      this.#decoder.decode(this.#encoded.shift());
  }

  #schedule(frame) {
    // Sound is not stretched, so at any other speed there is none.
    if (frame.timestamp < this.#from || (this.#kind === "audio" && this.#clock.rate !== 1)) return frame.close();
    this.#held.set(
      frame,
      setTimeout(() => this.#present(frame), this.#clock.delayOf(frame.timestamp)),
    );
  }

  #present(frame) {
    this.#held.delete(frame);
    this.post("frametiming", { timestamp: frame.timestamp });
    if (this.writer) this.writer.write(frame).catch(() => frame.close());
    else this.post("writeframe", { frame }, frame);
    this.#feed();
  }
}

// Says when each decoded frame is due. Picture and sound share one clock, which keeps them together.

/** Covers the unevenness of the network and of decoding. */
const CUSHION_MS = 200;

export class Clock {
  rate = 1;
  #anchor = null;

  restart() {
    this.#anchor = null;
  }

  /** Milliseconds until a frame with this timestamp, in microseconds, is due. A frame far too late restarts the clock. */
  delayOf(timestamp) {
    this.#anchor ??= { timestamp, due: performance.now() + CUSHION_MS };
    const delay = this.#anchor.due + (timestamp - this.#anchor.timestamp) / 1000 / this.rate - performance.now();
    if (delay > -CUSHION_MS) return delay;
    this.restart();
    return this.delayOf(timestamp);
  }
}

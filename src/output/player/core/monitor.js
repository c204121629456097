// The playback monitor: notices when media time falls behind the wall clock.
import { every, on } from "./events.js";

const WINDOW_SAMPLES = 20;
const MINIMUM_SAMPLES = 10;

export class PlaybackScore {
  #points = [];

  restart() {
    this.#points = [];
  }

  /** Both times in seconds. */
  note(mediaTime, wallTime, rate) {
    this.#points = [...this.#points.slice(-WINDOW_SAMPLES), { media: mediaTime / rate, wall: wallTime }];
  }

  /** 1 for flawless playback. The newest sample counts by itself, so that a recovery shows at once. */
  get value() {
    if (this.#points.length < 2) return undefined;
    const last = this.#points.at(-1);
    const since = (point) => (last.media - point.media) / (last.wall - point.wall);
    return Math.max(since(this.#points[0]), since(this.#points.at(-2)));
  }

  isPoor(sourceType) {
    return this.#points.length > MINIMUM_SAMPLES && this.value < (sourceType === "webrtc" ? 0.95 : 0.75);
  }
}

/** Once playback runs, calls `verdict(score, isPoor)` every `delay` seconds. */
export function monitorPlayback(api, { delay = 1 }, verdict) {
  const score = new PlaybackScore();
  const sample = () => {
    if (api.paused) return;
    score.note(api.currentTime, performance.now() / 1000, api.playbackRate);
    verdict(score.value, score.isPoor(api.source.type));
  };
  on(api.video, "seeking seeked ratechange play", () => score.restart(), api.signal);
  api.video.addEventListener("playing", () => every(delay, sample, api.signal), { once: true });
}

// What is counted about a playback, and its reports to the server.
import { changedMembers } from "./collections.js";
import { every, on } from "./events.js";

const REPORT_SECONDS = 5;

/** Adds up the milliseconds between `starts` and `stops` events, and counts the stretches. */
function stopwatch({ video, signal }, starts, stops) {
  let [count, total, since] = [0, 0, null];
  const elapsed = () => total + (since === null ? 0 : performance.now() - since);
  const start = () => {
    if (since === null) [count, since] = [count + 1, performance.now()];
  };
  on(video, starts, start, signal);
  on(video, stops, () => ([total, since] = [elapsed(), null]), signal);
  return { count: () => count, time: () => Math.round(elapsed()) };
}

export class Statistics {
  /** The figures that others find out: autoplay, playbackScore, nError and lastError. */
  noted = { nError: 0 };

  constructor(api) {
    const created = performance.now();
    this.api = api;
    this.waiting = stopwatch(api, "waiting", "playing pause");
    this.stalled = stopwatch(api, "stalled", "progress playing pause");
    this.unpaused = stopwatch(api, "play", "pause");
    on(api.video, "playing", () => (this.noted.firstPlayback ??= Math.round(performance.now() - created)), api.signal);
  }

  noteError(text) {
    Object.assign(this.noted, { nError: this.noted.nError + 1, lastError: text });
  }

  snapshot() {
    const { video, element, vesk } = this.api;
    return {
      ...this.noted,
      nWaiting: this.waiting.count(),
      timeWaiting: this.waiting.time(),
      nStalled: this.stalled.count(),
      timeStalled: this.stalled.time(),
      timeUnpaused: this.unpaused.time(),
      nLog: vesk.logCount,
      videoWidth: video.videoWidth,
      videoHeight: video.videoHeight,
      playerWidth: element.clientWidth,
      playerHeight: element.clientHeight,
    };
  }

  /** Tells the server which player was chosen, and from then on what changes. */
  reportTo(feed, player) {
    const { vesk, source, url, signal } = this.api;
    feed.report({ player, sourceType: source.type, sourceUrl: url, pageUrl: location.href });
    let told = {};
    const report = () => {
      const now = this.snapshot();
      const changes = changedMembers(told, now);
      if (changes.nLog) changes.logs = vesk.logs.slice((told.nLog ?? 0) - now.nLog).map((line) => line.text);
      if (Object.keys(changes).length && feed.report(changes)) told = now;
    };
    every(REPORT_SECONDS, report, signal);
  }
}

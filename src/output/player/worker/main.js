// The decoding worker of the "rawws" module. It has a pipeline for each `kind` of track, "video" and "audio".
import { Clock } from "./clock.js";
import { Pipeline } from "./pipeline.js";

if (typeof WorkerGlobalScope === "undefined") throw new Error("This should be running in a WebWorker");

const clock = new Clock();
const pipelines = new Map();
let isDebugging = false;

const HANDLERS = {
  debugging: ({ value }) => (isDebugging = value),
  create: ({ kind }) => pipelines.set(kind, new Pipeline(kind, clock)),
  configure: ({ config }, pipeline) => pipeline.configure(config),
  receive: ({ frame }, pipeline) => pipeline.receive(frame),
  setwritable: ({ writable }, pipeline) => (pipeline.writer = writable.getWriter()),

  /** Some browsers make a track from frames only inside a worker. The answer has no track where none can be made. */
  creategenerator({ kind }, pipeline) {
    if (kind !== "video" || !globalThis.VideoTrackGenerator) return pipeline.post("generator");
    const { writable, track } = new VideoTrackGenerator();
    pipeline.writer = writable.getWriter();
    pipeline.post("generator", { track }, track);
  },

  seek({ from }) {
    clock.restart();
    for (const pipeline of pipelines.values()) pipeline.seek(from);
  },

  /** Playback goes on after a pause, or at another rate. */
  reset({ rate }) {
    clock.rate = rate;
    clock.restart();
  },

  close({ kind }, pipeline) {
    pipeline.close();
    pipelines.delete(kind);
  },
};

addEventListener("message", ({ data }) => {
  if (isDebugging && data.type !== "receive") console.info("Decoding worker:", data);
  HANDLERS[data.type](data, pipelines.get(data.kind));
});

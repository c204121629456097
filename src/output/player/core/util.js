// The helpers that modules and pages may use, as the global `VeskUtil`.
import { changedMembers, sortedBy, unique } from "./collections.js";
import { applyColors, el, hasClass, loadCss, loadScript, setClass } from "./dom.js";
import { after, every, next, on, onAbort, send } from "./events.js";
import { formatBitrate, formatBytes, formatTime } from "./format.js";
import { baseUrl, httpGet, request, splitUrl, withQuery } from "./http.js";
import { codecString, describeTrack, initData, playableTypes, trackIndex, tracksOf } from "./tracks.js";

export const VeskUtil = {
  format: { time: formatTime, bytes: formatBytes, bitrate: formatBitrate },
  url: { base: baseUrl, split: splitUrl, withQuery },
  http: { get: httpGet, request },
  event: { on, next, send, onAbort, after, every },
  array: { unique, sortedBy },
  object: { changedMembers },
  element: el,
  css: { load: loadCss, applyColors },
  class: { set: setClass, has: hasClass },
  scripts: { load: loadScript },
  tracks: { of: tracksOf, index: trackIndex, initData, codecString, playableTypes, describe: describeTrack },
};

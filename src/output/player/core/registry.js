// The registry of player modules, `veskplayers`, and the browser checks that modules share.
import { isMixedContent } from "./http.js";
import { codecString, playableTypes, tracksOf } from "./tracks.js";

export const veskplayers = {};

/** The plain type, with MPEG-TS segments, and the one with MP4 segments. */
export const HLS_TYPES = ["html5/application/vnd.apple.mpegurl", "html5/application/vnd.apple.mpegurl;version=7"];

/**
 * A module has:
 * - `name` for people, and `mimes`, the source types that it accepts;
 * - `isBrowserSupported(type, source, vesk)`: false, true, or the list of the track types that it can play;
 * - optionally `getScore(name, source)`: 0 to 10 for "cpu_viewer" and for "recovery";
 * - optionally `script`, the path of a library to load first;
 * - `player`, a subclass of `Playback`.
 */
export function registerPlayer(key, module) {
  veskplayers[key] ??= {
    ...module,
    priority: Object.keys(veskplayers).length + 1,
    isMimeSupported: (type) => module.mimes.includes(type),
    isBrowserSupported: (type, source, vesk) =>
      Boolean(source.url) && !isMixedContent(source.url) && module.isBrowserSupported(type, source, vesk),
  };
}

/** What Media Source Extensions can play of a source. True when the document does not describe its tracks. */
export function mediaSourceSupport(source, vesk, container = "mp4") {
  if (!globalThis.MediaSource) return false;
  const typeOf = (track) =>
    track.codec === "MP3" ? "audio/mpeg" : `${track.type}/${container};codecs="${codecString(track)}"`;
  const canPlay = (track) => track.codec === "subtitle" || MediaSource.isTypeSupported(typeOf(track));
  return tracksOf(vesk.info).length ? playableTypes(vesk.info, source, canPlay) : true;
}

/** The scores of a library that plays HLS, which has to repackage MPEG-TS segments. */
export const hlsLibraryScore = (name, source) => (name !== "cpu_viewer" ? 0 : source.type === HLS_TYPES[0] ? 5 : 9);

// The tracks of a stream's info document, and their codecs as browsers name them.
import { sortedBy, unique } from "./collections.js";
import { formatBitrate } from "./format.js";

const FIXED_CODECS = { AAC: "mp4a.40.2", MP3: "mp3", AC3: "ec-3", VP9: "vp09.00.10.08", FLAC: "flac" };

export const trackIndex = (track) => track.idx ?? track.trackid;
export const trackType = (track) => (track.codec === "subtitle" ? "subtitle" : track.type);
export const trackTypes = (tracks) => unique(tracks.map(trackType));

/** In index order; given a source, only those that it can carry. */
export function tracksOf(info, source) {
  const isCarried = (track) => !source?.sup_trk?.length || source.sup_trk.includes(trackIndex(track));
  return sortedBy(Object.values(info?.meta?.tracks ?? {}).filter(isCarried), trackIndex);
}

/** The track's decoder configuration record, which the document spells as one character for each byte. */
export const initData = (track) => Uint8Array.from(track.init ?? "", (character) => character.charCodeAt(0));

const hexDigits = (bytes) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");

function hevcCodec(record) {
  if (record.length < 13) return "hev1";
  const flags = new DataView(record.buffer).getUint32(2).toString(2).padStart(32, "0");
  const compatibility = parseInt([...flags].reverse().join(""), 2).toString(16);
  const profile = ["", "A", "B", "C"][record[1] >> 6] + (record[1] & 31);
  return `hev1.${profile}.${compatibility}.${record[1] & 32 ? "H" : "L"}${record[12]}.${record[6].toString(16)}`;
}

/** The value for the "codecs" parameter of a MIME type, such as "avc1.64001f". */
export function codecString(track) {
  if (track.codec === "H264") return `avc1.${hexDigits(initData(track).subarray(1, 4))}`;
  if (track.codec === "HEVC") return hevcCodec(initData(track));
  return FIXED_CODECS[track.codec] ?? (track.codecstring || String(track.codec).toLowerCase());
}

/** The types of the tracks that the source carries and `canPlay` accepts. */
export const playableTypes = (info, source, canPlay) => trackTypes(tracksOf(info, source).filter(canPlay));

export function describeTrack(track) {
  const size = track.width && `${track.width}×${track.height}`;
  return [track.language, size, track.codec, track.bps && formatBitrate(track.bps)].filter(Boolean).join(", ");
}

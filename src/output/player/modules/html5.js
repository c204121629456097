// Leaves playback to the browser's own video element.
const { registerPlayer, Playback, HLS_TYPES } = VeskVideo.kit;
const { tracks } = VeskUtil;

const FILE_TYPES = ["video/mp4", "video/ogg", "video/webm", "audio/mp3", "audio/webm", "audio/ogg", "audio/wav"];

function isBrowserSupported(type, source, vesk) {
  const probe = document.createElement("video");
  const mime = type.replace(/^html5\/|;.*/g, "");
  if (!probe.canPlayType(mime)) return false;
  if (!tracks.of(vesk.info).length) return true;
  const container = HLS_TYPES.includes(type) ? "video/mp4" : mime;
  // These containers hold one codec each, which browsers do not want named.
  const canPlay = (track) =>
    /mp3|wav/.test(mime) ? track.type === "audio" : probe.canPlayType(`${container};codecs="${tracks.codecString(track)}"`);
  return tracks.playableTypes(vesk.info, source, canPlay);
}

registerPlayer("html5", {
  name: "HTML5 video player",
  mimes: [...HLS_TYPES, ...FILE_TYPES.map((type) => `html5/${type}`)],
  isBrowserSupported,
  getScore: (name) => ({ cpu_viewer: 10, recovery: 5 })[name],
  player: Playback,
});

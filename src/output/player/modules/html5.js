// Leaves playback to the browser's own video element.
const { registerPlayer, Playback, HLS_TYPES } = VeskVideo.kit;
const { event, tracks } = VeskUtil;

const FILE_TYPES = ["video/mp4", "video/ogg", "video/webm", "audio/mp3", "audio/webm", "audio/ogg", "audio/wav"];
const HELD_BACK_SECONDS = 1.5;
const STEP_SECONDS = 0.4;

/**
 * Chromium holds back the last frames of an HLS segment until it has the next one, which it does not fetch during a
 * seek. A seek into those frames may never complete, unless it is moved on into the next segment.
 */
class NativePlayback extends Playback {
  attach() {
    super.attach();
    if (!HLS_TYPES.includes(this.source.type)) return;
    let suspect;
    const check = () => {
      const end = this.#endBeforeSeek();
      if (end && end === suspect) this.video.currentTime += STEP_SECONDS;
      suspect = end;
    };
    event.every(0.25, check, this.signal);
  }

  /** Where the buffered media ends, if that is just short of the place being sought. */
  #endBeforeSeek() {
    const { seeking, buffered, currentTime } = this.video;
    const ends = Array.from({ length: seeking ? buffered.length : 0 }, (_, n) => buffered.end(n));
    return ends.find((end) => end < currentTime + 0.1 && end > currentTime - HELD_BACK_SECONDS);
  }
}

function isBrowserSupported(type, source, vesk) {
  const probe = document.createElement("video");
  const mime = type.replace(/^html5\/|;.*/g, "");
  if (!probe.canPlayType(mime)) return false;
  if (!tracks.of(vesk.info).length) return true;
  const container = HLS_TYPES.includes(type) ? "video/mp4" : mime;
  // These containers hold one codec each, which browsers do not want named.
  const canPlay = (track) =>
    /mp3|wav/.test(mime)
      ? track.type === "audio"
      : probe.canPlayType(`${container};codecs="${tracks.codecString(track)}"`);
  return tracks.playableTypes(vesk.info, source, canPlay);
}

registerPlayer("html5", {
  name: "HTML5 video player",
  mimes: [...HLS_TYPES, ...FILE_TYPES.map((type) => `html5/${type}`)],
  isBrowserSupported,
  getScore: (name) => ({ cpu_viewer: 10, recovery: 5 })[name],
  player: NativePlayback,
});

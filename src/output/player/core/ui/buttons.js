// The buttons of the control bar.
import { el, setClass } from "../dom.js";
import { on } from "../events.js";
import { isFullscreen, seekTo, toggleFullscreen, togglePlay } from "./actions.js";
import { icon } from "./icons.js";

/** Further behind the newest data than this, a viewer is no longer watching live. */
const LIVE_SECONDS = 30;

/** `look` gives its icon's name and its label, and is asked again after each of the video's `events`. */
export function iconButton(api, { look, click, events, kind = "" }) {
  const button = el("button", { type: "button", class: `button ${kind}`.trim(), click });
  const refresh = () => {
    const [name, label] = look();
    if (button.title === label) return;
    button.replaceChildren(icon(name));
    button.setAttribute("aria-label", (button.title = label));
  };
  refresh();
  if (events) on(api.video, events, refresh, api.signal);
  return Object.assign(button, { refresh });
}

export function playButton(api, kind) {
  const look = () => (api.ended ? ["replay", "Replay"] : api.paused ? ["play", "Play"] : ["pause", "Pause"]);
  return iconButton(api, { look, click: () => togglePlay(api), events: "play pause ended seeking seeked", kind });
}

export function liveButton(api) {
  if (!api.vesk.isLive) return null;
  const click = () => seekTo(api, Infinity);
  const button = el("button", { type: "button", class: "button live", title: "Go to the live point", click }, "Live");
  on(api.video, "timeupdate", () => setClass(button, "on", api.range.end - api.currentTime < LIVE_SECONDS), api.signal);
  return button;
}

export function fullscreenButton(api) {
  if (!document.fullscreenEnabled && !api.video.webkitEnterFullscreen) return null;
  const look = () => (isFullscreen(api) ? ["leaveFullscreen", "Leave fullscreen"] : ["fullscreen", "Fullscreen"]);
  const button = iconButton(api, { look, click: () => toggleFullscreen(api), kind: "for-video" });
  on(document, "fullscreenchange", button.refresh, api.signal);
  return button;
}

export function pictureInPictureButton(api) {
  if (!document.pictureInPictureEnabled) return null;
  const toggle = () =>
    document.pictureInPictureElement === api.video
      ? document.exitPictureInPicture()
      : api.video.requestPictureInPicture();
  const click = () => toggle().catch((error) => api.vesk.log(error.message));
  return iconButton(api, { look: () => ["pictureInPicture", "Picture in picture"], click, kind: "for-video" });
}

/** Shows while the browser knows of a device that can play the source. */
export function castButton(api) {
  const { remote } = api.video;
  if (!remote) return null;
  const click = () => remote.prompt().catch((error) => api.vesk.log(error.message));
  const button = iconButton(api, { look: () => ["cast", "Cast"], click });
  button.hidden = true;
  // A browser that cannot keep watch looks for devices when it is asked to cast.
  remote
    .watchAvailability((isAvailable) => (button.hidden = !isAvailable))
    .catch((error) => (button.hidden = error.name !== "NotSupportedError"));
  return button;
}

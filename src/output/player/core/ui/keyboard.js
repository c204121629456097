// Keyboard control.
import { on } from "../events.js";
import { seekTo, setVolume, toggleFullscreen, toggleMute, togglePlay } from "./actions.js";
import { SPEEDS } from "./settings.js";

const skip = (seconds) => (api) => seekTo(api, api.currentTime + seconds);
const louder = (step) => (api) => setVolume(api, api.volume + step);
const jump = (fraction) => (api) => seekTo(api, api.range.start + fraction * (api.range.end - api.range.start));
const faster = (step) => (api) =>
  (api.playbackRate = SPEEDS[SPEEDS.indexOf(api.playbackRate) + step] ?? api.playbackRate);

const KEYS = new Map([
  [" ", togglePlay],
  ["k", togglePlay],
  ["m", toggleMute],
  ["f", toggleFullscreen],
  ["arrowleft", skip(-5)],
  ["arrowright", skip(5)],
  ["j", skip(-10)],
  ["l", skip(10)],
  ["arrowup", louder(0.1)],
  ["arrowdown", louder(-0.1)],
  ["<", faster(-1)],
  [">", faster(1)],
  ["home", jump(0)],
  ["end", jump(1)],
  ...Array.from({ length: 10 }, (_, digit) => [String(digit), jump(digit / 10)]),
]);

/** Whether the focused element has a use of its own for the key. */
function isTaken({ key, target }) {
  if (target.isContentEditable || target.matches("select, textarea, input:not(.veskvideo-slider)")) return true;
  if (target.matches(".veskvideo-volume input")) return /^(Arrow|Home|End)/.test(key);
  return key === " " && target.matches("button, summary");
}

/** `scope` is the player's frame, or the whole document. */
export function listenToKeys(api, scope, onUse) {
  const keydown = (event) => {
    const action = KEYS.get(event.key?.toLowerCase());
    if (!action || event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey || isTaken(event)) return;
    event.preventDefault();
    action(api);
    onUse();
  };
  on(scope, "keydown", keydown, api.signal);
}

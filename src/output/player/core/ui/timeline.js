// Where playback is: the progress bar and the time display.
import { el } from "../dom.js";
import { on } from "../events.js";
import { formatTime } from "../format.js";
import { seekTo } from "./actions.js";

const TIME_EVENTS = "timeupdate durationchange progress seeking seeked loadedmetadata";

/** The time of day where the stream has one, else the time since its start or, when live, until its newest data. */
function timeLabel(api, seconds) {
  const { isLive, info, options } = api.vesk;
  const behind = seconds - api.range.end;
  if (!options.useDateTime || !info.unixoffset) return formatTime(isLive ? behind : seconds);
  return new Date(isLive ? Date.now() + behind * 1000 : info.unixoffset + seconds * 1000).toLocaleTimeString();
}

export function timeDisplay(api) {
  const [now, total] = [el("span"), el("span", { class: "total" })];
  const refresh = () => {
    now.textContent = timeLabel(api, api.currentTime);
    total.textContent = api.vesk.isLive ? "" : ` / ${timeLabel(api, api.duration)}`;
  };
  refresh();
  on(api.video, TIME_EVENTS, refresh, api.signal);
  return el("div", { class: "time" }, now, total);
}

function fractionAt({ range }, seconds) {
  return Math.min(Math.max((seconds - range.start) / (range.end - range.start), 0), 1) || 0;
}

const secondsAt = ({ range }, fraction) => range.start + fraction * (range.end - range.start);

function bufferedStretches(api) {
  return Array.from({ length: api.buffered.length }, (_, n) => {
    const stretch = el("span");
    stretch.style.left = `${fractionAt(api, api.buffered.start(n)) * 100}%`;
    stretch.style.right = `${100 - fractionAt(api, api.buffered.end(n)) * 100}%`;
    return stretch;
  });
}

/** Seeks when the handle is let go, so that dragging it fetches nothing. */
export function progressBar(api) {
  const slider = el("input", { type: "range", class: "slider", max: 1, step: "any", "aria-label": "Position" });
  const [buffered, tip] = [el("div", { class: "buffered" }), el("div", { class: "tip", "aria-hidden": true })];
  let isDragged = false;
  const refresh = () => {
    if (!isDragged) slider.value = fractionAt(api, api.currentTime);
    slider.style.setProperty("--filled", slider.value);
    slider.setAttribute("aria-valuetext", timeLabel(api, secondsAt(api, slider.valueAsNumber)));
    buffered.replaceChildren(...bufferedStretches(api));
  };
  const pointAt = ({ offsetX }) => {
    const fraction = Math.min(Math.max(offsetX / slider.clientWidth, 0), 1);
    tip.textContent = timeLabel(api, secondsAt(api, fraction));
    tip.style.setProperty("--at", fraction);
  };
  on(slider, "pointermove pointerdown", pointAt);
  on(slider, "input change pointercancel blur", ({ type }) => {
    isDragged = type === "input";
    if (type === "change") seekTo(api, secondsAt(api, slider.valueAsNumber));
    refresh();
  });
  on(api.video, TIME_EVENTS, refresh, api.signal);
  refresh();
  return el("div", { class: "progress" }, buffered, slider, tip);
}

// The mute button with its slider.
import { el } from "../dom.js";
import { on } from "../events.js";
import { tracksOf, trackTypes } from "../tracks.js";
import { isSilent, setVolume, toggleMute } from "./actions.js";
import { iconButton } from "./buttons.js";

export function volumeControl(api) {
  const types = trackTypes(tracksOf(api.vesk.info, api.source));
  if (types.length && !types.includes("audio")) return null;
  const look = () => (isSilent(api) ? ["muted", "Unmute"] : ["sound", "Mute"]);
  const button = iconButton(api, { look, click: () => toggleMute(api), events: "volumechange" });
  const input = () => setVolume(api, slider.valueAsNumber);
  const slider = el("input", { type: "range", class: "slider", max: 1, step: 0.05, "aria-label": "Volume", input });
  const refresh = () => {
    slider.value = api.muted ? 0 : api.volume;
    slider.style.setProperty("--filled", slider.value);
  };
  refresh();
  on(api.video, "volumechange", refresh, api.signal);
  return el("div", { class: "volume" }, button, slider);
}

// The menu of speed, tracks and subtitles.
import { el } from "../dom.js";
import { on } from "../events.js";
import { describeTrack, trackIndex, tracksOf } from "../tracks.js";
import { iconButton } from "./buttons.js";

export const SPEEDS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2];

/** A labelled list of `choices`, each a pair of a value and its text. */
export function choiceRow(label, choices, current, choose) {
  const change = () => choose(choices[select.selectedIndex][0]);
  const select = el(
    "select",
    { "aria-label": label, change },
    choices.map(([, text]) => el("option", {}, text)),
  );
  select.selectedIndex = Math.max(
    choices.findIndex(([value]) => value == current),
    0,
  );
  return el("label", { class: "row" }, el("span", {}, label), select);
}

function speedRow(api) {
  const choices = SPEEDS.map((speed) => [speed, speed === 1 ? "Normal" : `${speed}×`]);
  return choiceRow("Speed", choices, api.playbackRate, (speed) => (api.playbackRate = speed));
}

function trackRow({ vesk, source }, type, label) {
  const tracks = tracksOf(vesk.info, source).filter((track) => track.type === type);
  const choices = [[undefined, "Automatic"], ...tracks.map((track) => [trackIndex(track), describeTrack(track)])];
  return tracks.length > 1 && choiceRow(label, choices, vesk.tracks[type], (index) => vesk.setTrack(type, index));
}

function subtitleRow({ video }) {
  const tracks = [...video.textTracks].filter(({ kind }) => kind === "subtitles" || kind === "captions");
  const choices = [[undefined, "Off"], ...tracks.map((track) => [track, track.label || track.language])];
  const show = (chosen) => tracks.forEach((track) => (track.mode = track === chosen ? "showing" : "disabled"));
  return (
    tracks.length > 0 &&
    choiceRow(
      "Subtitles",
      choices,
      tracks.find(({ mode }) => mode === "showing"),
      show,
    )
  );
}

export function settingsMenu(api) {
  const menu = el("div", { class: "menu", role: "group", "aria-label": "Playback settings" });
  const setOpen = (isOpen) => {
    const rows = () => [
      speedRow(api),
      trackRow(api, "video", "Video"),
      trackRow(api, "audio", "Audio"),
      subtitleRow(api),
    ];
    menu.replaceChildren(...(isOpen ? rows().filter(Boolean) : []));
    menu.hidden = !isOpen;
    button.setAttribute("aria-expanded", isOpen);
  };
  const button = iconButton(api, { look: () => ["settings", "Settings"], click: () => setOpen(menu.hidden) });
  const keydown = ({ key }) => {
    if (key !== "Escape") return;
    setOpen(false);
    button.focus();
  };
  const settings = el("div", { class: "settings", keydown }, button, menu);
  on(document, "click", (event) => event.composedPath().includes(settings) || setOpen(false), api.signal);
  on(api.vesk.options.target, "tracksChanged", () => setOpen(!menu.hidden), api.signal);
  setOpen(false);
  return settings;
}

// The developer's panels of the dev skin.
import { unique } from "../collections.js";
import { el } from "../dom.js";
import { every, on } from "../events.js";
import { veskplayers } from "../registry.js";
import { choiceRow } from "./settings.js";

const SHOWN_LOG_LINES = 100;

const panel = (title, body) => el("section", { class: "panel", "aria-label": title }, el("h2", {}, title), body);

function forceRows(vesk) {
  const { options } = vesk;
  const sources = vesk.info?.source ?? [];
  const row = (label, option, choices) =>
    choiceRow(label, [[undefined, "Automatic"], ...choices], options[option], (value) => {
      options[option] = value;
      vesk.reload();
    });
  const levels = [
    [0, "Log panel only"],
    [1, "Console"],
    [2, "Console and libraries"],
  ];
  return [
    row(
      "Force player",
      "forcePlayer",
      Object.entries(veskplayers).map(([key, { name }]) => [key, name]),
    ),
    row(
      "Force source",
      "forceSource",
      sources.map(({ hrn, type }, index) => [index, String(hrn ?? type)]),
    ),
    row(
      "Force type",
      "forceType",
      unique(sources.map(({ type }) => String(type))).map((type) => [type, type]),
    ),
    choiceRow("Debug level", levels, options.debug, (level) => (options.debug = level)),
    el(
      "div",
      { class: "actions" },
      el("button", { type: "button", click: () => vesk.reload() }, "Reload player"),
      el("button", { type: "button", click: () => vesk.nextCombo() }, "Next source"),
    ),
  ];
}

export function forcePanel(vesk, signal) {
  const body = el("div", {}, forceRows(vesk));
  on(vesk.options.target, "initialized initializeFailed", () => body.replaceChildren(...forceRows(vesk)), signal);
  return panel("Developer controls", body);
}

function figures({ api, combo, statistics }) {
  const { droppedVideoFrames, totalVideoFrames } = api.video.getVideoPlaybackQuality();
  const frames = `${totalVideoFrames}, ${droppedVideoFrames} dropped`;
  return { player: combo.module.name, source: combo.source.hrn ?? combo.source.type, frames, ...statistics.snapshot() };
}

export function statisticsPanel(vesk, signal) {
  const list = el("dl");
  const refresh = () => {
    const rows = Object.entries(vesk.player ? figures(vesk.player) : {});
    list.replaceChildren(...rows.flatMap(([name, value]) => [el("dt", {}, name), el("dd", {}, String(value))]));
  };
  every(1, refresh, signal);
  on(vesk.options.target, "initialized initializeFailed", refresh, signal);
  return panel("Statistics", list);
}

export function logPanel(vesk, signal) {
  const list = el("ol", { role: "log" });
  const add = ({ detail }) => {
    list.prepend(el("li", {}, el("time", {}, detail.time.toLocaleTimeString()), " ", detail.text));
    list.children[SHOWN_LOG_LINES]?.remove();
  };
  on(vesk.options.target, "log", add, signal);
  return panel("Log", list);
}

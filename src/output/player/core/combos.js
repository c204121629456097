// Choosing what to play, and with what. A combo is a source of the info document paired with a player module.
import { sortedBy } from "./collections.js";
import { tracksOf, trackTypes } from "./tracks.js";

const TYPE_VALUES = { video: 2, audio: 1 };

/** A module that cannot say which tracks it plays ranks just below one that is known to show the picture. */
function playability(types) {
  if (!Array.isArray(types)) return types ? 1.9 : 0;
  return types.reduce((sum, type) => sum + (TYPE_VALUES[type] ?? 0), 0);
}

function weightsOf(info, onBattery) {
  const weights = info.capa?.weights;
  if (!weights) return { recovery: 1, cpu_viewer: 1 };
  return { recovery: weights.recovery || 1, cpu_viewer: weights[onBattery ? "cpu_viewer_batt" : "cpu_viewer_pwrd"] };
}

function comboScore(source, module, weights) {
  const weighted = ([name, weight = 0]) => ((module.getScore?.(name, source) ?? 0) * weight) / 10;
  return Object.entries(weights).reduce((sum, entry) => sum + weighted(entry), source.s ?? 0);
}

/**
 * A rule of the option forcePriority as a sort key. A rule is a key function, a member's name (lowest first),
 * [name, -1] (highest first), or [name, values] (those values first, in their order).
 */
function ruleKey(rule) {
  if (typeof rule === "function") return rule;
  const [name, order] = Array.isArray(rule) ? rule : [rule];
  if (!Array.isArray(order)) return (item) => (order < 0 ? -item[name] : item[name]);
  return (item) => (order.includes(item[name]) ? order.indexOf(item[name]) : order.length);
}

function priorityKeys({ source = [], player = [], first } = {}) {
  const bySource = source.map(ruleKey).map((key) => (combo) => key(combo.source));
  const byPlayer = player.map(ruleKey).map((key) => (combo) => key({ ...combo.module, key: combo.player }));
  return first === "player" ? [...byPlayer, ...bySource] : [...bySource, ...byPlayer];
}

function isAllowedSource({ forceSource, forceType }, source, index) {
  if (forceSource || forceSource === 0) return index === Number(forceSource);
  return !forceType || source.type === forceType;
}

/** The combos that this browser can play, best first. `plays` is what the module's `isBrowserSupported` said. */
export function rankCombos(vesk, modules, onBattery) {
  const { forcePlayer, forcePriority } = vesk.options;
  const weights = weightsOf(vesk.info, onBattery);
  const combos = [];
  for (const [sourceIndex, source] of (vesk.info.source ?? []).entries()) {
    if (!isAllowedSource(vesk.options, source, sourceIndex)) continue;
    for (const [player, module] of Object.entries(modules)) {
      if ((forcePlayer && player !== forcePlayer) || !module.isMimeSupported(source.type)) continue;
      const plays = module.isBrowserSupported(source.type, source, vesk);
      const score = comboScore(source, module, weights);
      if (playability(plays) > 0) combos.push({ player, module, source, sourceIndex, plays, score });
    }
  }
  return sortedBy(combos, ...priorityKeys(forcePriority || {}), (combo) => -combo.score);
}

/** Track choices that leave out what the combo cannot play, which would otherwise keep it from playing the rest. */
export function withoutUnplayable({ source, plays }, info) {
  const isUnplayable = (type) => type in TYPE_VALUES && Array.isArray(plays) && !plays.includes(type);
  return Object.fromEntries(
    trackTypes(tracksOf(info, source))
      .filter(isUnplayable)
      .map((type) => [type, "none"]),
  );
}

/** The first combo that plays every type of track in the stream, or else the one that plays the most. */
export function bestCombo(combos, info) {
  const everything = playability(trackTypes(tracksOf(info)));
  return (
    combos.find((combo) => playability(combo.plays) >= everything) ??
    sortedBy(combos, (combo) => -playability(combo.plays))[0]
  );
}

/** Where `{player, source}`, a module's key and a source's index, stands in the ranking; either may be left out. */
export const comboPosition = (combos, { player, source }) =>
  combos.findIndex(
    (combo) => (player ?? combo.player) === combo.player && Number(source ?? combo.sourceIndex) === combo.sourceIndex,
  );

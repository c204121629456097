// The player's calculations, which need no browser.
import assert from "node:assert/strict";
import { test } from "node:test";
import { bestCombo, comboPosition, rankCombos } from "../../src/output/player/core/combos.js";
import { PlaybackScore } from "../../src/output/player/core/monitor.js";
import { completeOptions } from "../../src/output/player/core/options.js";
import { playerSize } from "../../src/output/player/core/size.js";

const moduleOf = (types, plays, scores) => ({
  isMimeSupported: (type) => types.includes(type),
  isBrowserSupported: () => plays,
  getScore: scores && ((name) => scores[name]),
});
const BOTH = ["video", "audio"];
const modules = {
  plain: moduleOf(["a", "b"], BOTH),
  light: moduleOf(["a"], BOTH, { cpu_viewer: 10 }),
  sturdy: moduleOf(["b"], BOTH, { recovery: 10 }),
  absent: moduleOf(["a", "b"], false, { cpu_viewer: 10, recovery: 10 }),
};
const info = {
  source: [
    { type: "a", s: 10 },
    { type: "b", s: 12 },
  ],
  meta: { tracks: { v: { type: "video", idx: 0 }, a: { type: "audio", idx: 1 }, s: { codec: "subtitle", idx: 2 } } },
};

test("combos are ranked by the forcing options, then by weighted score", () => {
  const capa = { weights: { cpu_viewer_batt: 30, cpu_viewer_pwrd: 5, recovery: 0 } };
  const source = [["type", ["a"]]];
  const player = [["key", ["plain"]]];
  for (const [options, more, onBattery, expected] of [
    [{}, {}, false, "sturdy b 13, plain b 12, light a 11, plain a 10"],
    [{}, { capa }, false, "light a 15, sturdy b 13, plain b 12, plain a 10"],
    [{ forceType: "a" }, { capa }, true, "light a 40, plain a 10"],
    [{ forceSource: 0, forceType: "b" }, {}, false, "light a 11, plain a 10"],
    [{ forcePlayer: "plain" }, {}, false, "plain b 12, plain a 10"],
    [{ forcePlayer: "constructor" }, {}, false, ""],
    [{ forcePriority: { source, player } }, {}, false, "plain a 10, light a 11, plain b 12, sturdy b 13"],
    [
      { forcePriority: { source, player, first: "player" } },
      {},
      false,
      "plain a 10, plain b 12, light a 11, sturdy b 13",
    ],
  ]) {
    const combos = rankCombos({ options, info: { ...info, ...more } }, modules, onBattery);
    assert.equal(combos.map((combo) => `${combo.player} ${combo.source.type} ${combo.score}`).join(", "), expected);
  }
  assert.equal(comboPosition(rankCombos({ options: {}, info }, modules), { player: "plain", source: 0 }), 3);
});

test("the first combo that plays every type of track wins, or else the one that plays most", () => {
  for (const [abilities, winner] of [
    [[["video"], BOTH, [...BOTH, "subtitle"]], "1"],
    [[["audio"], true, ["video"], ["video"]], "2"],
    [[["audio"], true], "1"],
    [[["subtitle"], [], false], undefined],
  ]) {
    const candidates = { ...abilities.map((plays) => moduleOf(["a"], plays)) };
    assert.equal(bestCombo(rankCombos({ options: {}, info }, candidates), info)?.player, winner);
  }
});

test("playback is poor after ten slow samples, and good again after one fast one", () => {
  const score = new PlaybackScore();
  let [media, wall] = [0, 0];
  const play = (samples, speed) => {
    while (samples--) score.note((media += speed * 2), ++wall, 2);
  };
  play(10, 0.5);
  assert.deepEqual([score.value, score.isPoor("hls")], [0.5, false]);
  play(1, 0.5);
  assert.ok(score.isPoor("hls"));
  play(1, 0.875);
  assert.deepEqual([score.value, score.isPoor("hls"), score.isPoor("webrtc")], [0.875, false, true]);
  play(19, 1);
  play(1, 0);
  assert.equal(score.value, 0.95);
});

test("the player fits its room, but no smaller than 426 by 240", () => {
  const size = (width, height) => ({ width, height });
  for (const [picture, room, fill, expected] of [
    [size(1920, 1080), size(960, 900), false, size(960, 540)],
    [size(640, 360), size(1280, 900), false, size(640, 360)],
    [size(640, 360), size(1280, 900), true, size(1280, 720)],
    [size(1000, 100), size(500, 500), false, size(2400, 240)],
    [size(100, 200), size(500, 500), false, size(426, 852)],
    ["audio", size(900, 900), true, size(480, 42)],
    [null, size(900, 900), true, size(640, 480)],
  ])
    assert.deepEqual(playerSize(picture, room, fill), expected);
});

test("a reload delay above an hour is in milliseconds", () => {
  const delays = [undefined, 3600, 5000].map((reloadDelay) => completeOptions({ reloadDelay }).reloadDelay);
  assert.deepEqual(delays, [10, 3600, 5]);
});

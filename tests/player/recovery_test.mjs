// What the player does when the stream, the server or playback goes wrong.
import assert from "node:assert/strict";
import {
  advances,
  freePort,
  HLS,
  makeClip,
  nextOf,
  pageTest,
  playOnSite,
  press,
  site,
  startVeskrun,
  until,
  valueOf,
} from "./support.mjs";

const server = await startVeskrun(makeClip("film.mp4", 120));
const shown = (page, text) => page.getByRole("alert").getByText(text, { exact: true }).waitFor();
const hasReloaded = (page) =>
  page.waitForFunction("mv.reference.logs.filter((line) => line.text === 'Initializing..').length > 1");

/** Stands in for the info websocket. Each new connection gets the document that was told last. */
async function infoSocket(page, document) {
  const feed = { urls: [], socket: null, tell: (next) => feed.socket.send(JSON.stringify((document = next))) };
  await page.routeWebSocket(/json_/, (socket) => {
    feed.urls.push(socket.url());
    feed.socket = socket;
    feed.tell(document);
  });
  return feed;
}

pageTest("an offline stream shows its message", async (page) => {
  await page.goto(`${server.url}/other.html`);
  await shown(page, "Stream is offline");
});

pageTest("waits through temporary errors, and shows the document's texts as text", async (page) => {
  const markup = "<img src=x onerror=alert(1)>";
  const feed = await infoSocket(page, { error: "Stream is booting", perc: 20.04 });
  await playOnSite(page, server, { reloadDelay: 0.01, urlappend: "?a=b%20c", skin: "dev" });
  await shown(page, "Stream is booting (20.0%)");
  feed.tell({ error: "Stream is offline", perc: 50, on_error: markup });
  await shown(page, markup);
  feed.tell({ ...server.info, source: [{ ...server.info.source[0], hrn: markup }] });
  await advances(page);
  assert.equal(await page.locator("img").count(), 0);
  assert.deepEqual(feed.urls, [`${server.url.replace("http", "ws")}/json_film.js?a=b%20c&metaeverywhere=1&inclzero=1`]);
});

pageTest("reloads after any other error, and starts over under a redirected name", async (page) => {
  const feed = await infoSocket(page, { error: "Could not retrieve stream. Sorry." });
  await playOnSite(page, server, { reloadDelay: 0.2 });
  await hasReloaded(page);
  await page.routeWebSocket(/json_/, (socket) => {
    feed.urls.push(socket.url());
    socket.send(JSON.stringify({ ...server.info, redirected: ["film", "spare"] }));
  });
  await advances(page);
  assert.match(feed.urls.at(-1), /json_spare\.js/);
});

pageTest("plays on when the stream goes offline until it stalls, and resumes there", async (page) => {
  const feed = await infoSocket(page, server.info);
  const fromThirtySeconds = /\/([3-9]\d{4}|\d{6})_\d+\.ts/;
  await page.route(fromThirtySeconds, () => {});
  await playOnSite(page, server, { forcePlayer: "hlsjs" });
  await until(page, "!video.paused && video.buffered.length && video.buffered.end(0) > 25");
  feed.tell({ error: "Stream is offline" });
  await until(page, "vesk.info.error");
  await advances(page);
  await page.evaluate("mv.reference.player.api.currentTime = 60");
  await shown(page, "Stream is offline");
  await page.unrouteAll();
  feed.tell(server.info);
  await advances(page);
  assert.ok((await valueOf(page, "video.played.start(0)")) > 59);
});

pageTest("fetches the document when the socket is refused, or stays silent for five seconds", async (page) => {
  for (const socket of ["throw new Error()", "this.readyState = this.CONNECTING = 0"]) {
    await page.addInitScript(`WebSocket = class extends EventTarget {
      constructor() { super(); ${socket}; }
      close() { this.dispatchEvent(new Event("close")); } }`);
    await playOnSite(page, server);
    await advances(page);
  }
});

pageTest(
  "says so when the server cannot be reached, and tries again after 30 seconds",
  async (page) => {
    const host = `http://127.0.0.1:${await freePort()}`;
    await page.clock.install();
    await playOnSite(page, server, { host });
    await shown(page, `Connection failed: the media server at ${host} may be offline`);
    await page.clock.fastForward(30_000);
    await hasReloaded(page);
  },
  /ERR_CONNECTION_REFUSED/,
);

pageTest(
  "passes over a source that fails, and shows the error of the last one",
  async (page) => {
    const broken = { type: "html5/video/mp4", url: `${site}/missing.mp4`, s: 1000 };
    await playOnSite(page, server, { streaminfo: { ...server.info, source: [broken, ...server.info.source] } });
    await advances(page);
    assert.equal(await valueOf(page, "api.source.type"), HLS);
    await playOnSite(page, server, { streaminfo: { ...server.info, source: [broken] } });
    await page.getByRole("alert").waitFor();
    assert.deepEqual(await page.locator(".veskvideo-error button").allTextContents(), ["Reload player", "Next source"]);
  },
  /404/,
);

pageTest("warns of poor playback, and goes round the combos with Next source", async (page) => {
  await playOnSite(page, server, { monitor: { delay: 0.05 } });
  const holdBack = () => until(page, "api.isLoaded && (api.position = () => 7)");
  for (const player of ["html5", "hlsjs", "videojs", "html5"]) {
    await until(page, `player.combo.player === '${player}'`);
    await holdBack();
    await page.getByRole("status").getByText("Poor playback: 0%").waitFor();
    await press(page, "Next source");
  }
  await holdBack();
  await press(page, "Ignore");
  await until(page, `video.currentTime > ${await valueOf(page, "video.currentTime")} + 0.3`);
  assert.equal(await page.getByRole("status").count(), 0);
});

pageTest("leaves nothing behind when unloaded", async (page) => {
  const opened = nextOf((take) => page.on("websocket", take), Boolean);
  await playOnSite(page, server, { forcePlayer: "videojs" });
  await advances(page);
  await Promise.all([(await opened).waitForEvent("close"), page.evaluate("mv.reference.unload()")]);
  assert.deepEqual(await page.evaluate("[target.innerHTML, videojs.getAllPlayers().length]"), ["", 0]);
});

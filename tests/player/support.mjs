// What the player's tests share: clips, the real veskrun, a site of another origin, and Chromium.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { chromium } from "playwright-core";

export const HLS = "html5/application/vnd.apple.mpegurl";
export const H264_WITH_AAC = "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 10 -bf 2 -c:a aac -aac_coder fast";

const folder = mkdtempSync(join(tmpdir(), "player-"));
const cleanups = [() => rmSync(folder, { recursive: true })];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

/** Runs FFmpeg with these options, writing to the file `name` of the site; gives its path. */
export function ffmpeg(name, ...options) {
  execFileSync("ffmpeg", ["-v", "error", ...options, join(folder, name)]);
  return join(folder, name);
}

/** The path of the file `name` of the site. */
export const sitePath = (name) => join(folder, name);

/** Writes 320x180 colour bars with a tone, encoded by `options`; gives the path. The site serves it as `name`. */
export function makeClip(name, seconds, options = H264_WITH_AAC) {
  const inputs = "-f lavfi -i smptebars=s=320x180:r=10 -f lavfi -i sine=r=22050";
  return ffmpeg(name, ...`${inputs} -t ${seconds} ${options}`.split(" "));
}

/** The same, from a clip's own frames. */
export const repackage = (clip, name, options) => ffmpeg(name, "-i", clip, "-c", "copy", ...options.split(" "));

async function listening(handler) {
  const server = createServer(handler).listen(0, "127.0.0.1");
  await once(server, "listening");
  return server;
}

const reservations = [];
cleanups.push(() => Promise.all(reservations.map((reservation) => new Promise((done) => reservation.close(done)))));

/**
 * A port for veskrun to listen on. It lies below the range from which outgoing connections take theirs, where a
 * crowd of another test could take it before veskrun binds it, and apart from the ports that the other tests take
 * (12000 and up). An abstract socket named after it keeps it from the player's other tests until this process ends.
 */
export async function freePort() {
  for (let attempt = 0; attempt < 1000; ++attempt) {
    const port = 10000 + Math.floor(Math.random() * 2000);
    const reservation = createNetServer();
    const reserved = await new Promise((resolve) => {
      reservation.once("error", () => resolve(false));
      reservation.listen(`\0lumora-player-port-${port}`, () => resolve(true));
    });
    if (!reserved) continue;
    reservation.unref();
    const probe = createServer();
    const free = await new Promise((resolve) => {
      probe.once("error", () => resolve(false));
      probe.listen(port, () => resolve(true));
    });
    if (free) await new Promise((done) => probe.close(done));
    if (free) {
      reservations.push(reservation);
      return port;
    }
    await new Promise((done) => reservation.close(done));
  }
  throw new Error("no free port");
}

/** Serves the clip as the stream "film". Gives the base URL, the info document and `stop`. */
export async function startVeskrun(clip) {
  const port = await freePort();
  const child = spawn(process.env.VESKRUN, [clip, port, "film"], { stdio: ["ignore", "pipe", "ignore"] });
  process.on("exit", () => child.kill());
  await new Promise((resolve, reject) => {
    let printed = "";
    child.stdout.on("data", (text) => (printed += text).includes("index.m3u8") && resolve());
    child.on("exit", () => reject(new Error(`veskrun ended: ${printed}`)));
  });
  const url = `http://127.0.0.1:${port}`;
  // The server ends when nobody has watched for a while.
  const viewer = setInterval(
    () =>
      fetch(`${url}/hls/film/0/0_100.ts`)
        .then((answer) => answer.blob())
        .catch(() => {}),
    5000,
  );
  const stop = () => {
    clearInterval(viewer);
    child.kill();
  };
  cleanups.push(stop);
  return { url, stop, info: await (await fetch(`${url}/json_film.js`)).json() };
}

/** Answers "/?html=..." with that page, and any other path with the clip of that name. */
const siteServer = await listening((request, response) => {
  const { pathname, searchParams } = new URL(request.url, "http://site");
  const page = `<!DOCTYPE html><meta charset="utf-8"><link rel="icon" href="data:,"><body>${searchParams.get("html")}`;
  if (pathname === "/") return response.setHeader("Content-Type", "text/html").end(page);
  if (!existsSync(join(folder, pathname))) return response.writeHead(404).end();
  response.end(readFileSync(join(folder, pathname)));
});
export const site = `http://localhost:${siteServer.address().port}`;
cleanups.push(() => siteServer.close());

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: [
    "--disable-gpu",
    "--disable-software-rasterizer",
    "--autoplay-policy=document-user-activation-required",
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1",
    "--allow-loopback-in-peer-connection",
    "--disable-features=WebRtcHideLocalIpsWithMdns,LocalNetworkAccessChecks,MediaRouter",
  ],
});
cleanups.push(() => browser.close());

/** A test with a page of its own. Any error on the console fails it, unless `expectedErrors` matches it. */
export function pageTest(name, body, expectedErrors = /$^/) {
  test(name, async () => {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    const errors = [];
    page.setDefaultTimeout(40_000);
    page.on("pageerror", (error) => errors.push(`uncaught ${error.stack}`));
    page.on(
      "console",
      (line) => line.type() === "error" && !expectedErrors.test(line.text()) && errors.push(line.text()),
    );
    try {
      await body(page);
      assert.deepEqual(errors, []);
    } catch (error) {
      console.log(
        "Console:",
        errors,
        "Log:",
        await page.evaluate("window.mv?.reference.logs?.map((line) => line.text)"),
      );
      throw error;
    } finally {
      await page.close();
    }
  });
}

export const openSite = (page, html) => page.goto(`${site}/?html=${encodeURIComponent(html)}`);

/** Starts a player in a page of the site. As on the stream page, it is `mv.reference`. */
export async function playOnSite(page, server, options = {}) {
  await openSite(page, `<div id="target"></div><script src="${server.url}/player.js"></script>`);
  await page.evaluate((given) => {
    veskPlay("film", { ...given, target: document.getElementById("target"), VeskVideoObject: (window.mv = {}) });
  }, options);
}

/** Waits until the expression holds. It may use `vesk`, its `player` and that one's `api`, and the `video` element. */
export const until = (page, expression) =>
  page.waitForFunction(
    `{const vesk = window.mv?.reference, player = vesk?.player, api = player?.api, video = document.querySelector("video");
      video && (${expression})}`,
    null,
    { polling: 50 },
  );

export const valueOf = async (page, expression) => (await (await until(page, `[${expression}]`)).jsonValue())[0];

/** Waits until more of the film has been shown. */
export async function advances(page) {
  const time = "(api ?? video).currentTime";
  await until(page, "!video.paused && !video.seeking && video.readyState > 2 && video.videoWidth === 320");
  await until(page, `${time} > ${await valueOf(page, time)} + 0.3`);
}

/** Moves the pointer over the player first, which brings the controls back. */
export async function press(page, name) {
  await page.locator(".veskvideo-frame").hover({ position: { x: 200, y: 20 } });
  await page.getByRole("button", { name, exact: true }).last().click();
}

/** The next of the items that `subscribe` reports for which `isWanted` holds. */
export function nextOf(subscribe, isWanted) {
  return new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error(`Nothing came for ${isWanted}`)), 40_000).unref();
    subscribe((item) => isWanted(item) && resolve(item));
  });
}

/** Plays from the start to the end, four times as fast, then from these many seconds before the end, each time to the
 * end. */
export async function playsToTheEnd(page) {
  await page.evaluate(() => {
    const video = document.querySelector("video");
    window.endings = 0;
    video.addEventListener("ended", () => ++window.endings);
    Object.assign(video, { muted: true, playbackRate: 4 }).play();
  });
  await until(page, "window.endings === 1");
  for (const [seek, before] of [5, 2, 1, 0.3].entries()) {
    await page.evaluate(async (before) => {
      const video = document.querySelector("video");
      Object.assign(video, { playbackRate: 1, currentTime: video.duration - before });
      await video.play();
    }, before);
    await until(page, `window.endings === ${seek + 2}`);
  }
  assert.equal(await valueOf(page, "video.error"), null);
}

/** Tests that the stream page, in Chromium's own HLS and in hls.js, and a bare video element play the film to the end
 * as `playsToTheEnd` does. */
export function playsToTheEndEveryWay(what, server) {
  for (const player of ["html5", "hlsjs"])
    pageTest(`the stream page in ${player} plays ${what} to the end`, async (page) => {
      await page.goto(`${server.url}/film.html?forcePlayer=${player}`);
      await until(page, `player.combo.player === '${player}' && video.readyState > 2`);
      await playsToTheEnd(page);
    });
  pageTest(`a bare video element plays ${what} to the end`, async (page) => {
    await openSite(page, `<video src="${server.url}/hls/film/index.m3u8"></video>`);
    await playsToTheEnd(page);
  });
}

/** `playsToTheEndEveryWay` for each of `films`: a name, and the options that repackage `clip` as that film. */
export async function eachPlaysToTheEndEveryWay(clip, films) {
  for (const [name, options] of Object.entries(films))
    playsToTheEndEveryWay(
      `a film with ${name}`,
      await startVeskrun(repackage(clip, `${name.replaceAll(" ", "-")}.mp4`, options)),
    );
}

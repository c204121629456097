// The stream page, as a viewer meets it.
import assert from "node:assert/strict";
import {
  advances,
  H264_WITH_AAC,
  HLS,
  makeClip,
  nextOf,
  openSite,
  pageTest,
  press,
  startVeskrun,
  until,
  valueOf,
} from "./support.mjs";

const server = await startVeskrun(makeClip("film.mp4", 120, `-map 0 -map 1 -map 1 ${H264_WITH_AAC}`));
const openPage = (page, query) => page.goto(`${server.url}/film.html${query}`);

for (const player of ["html5", "hlsjs", "videojs"])
  pageTest(
    `${player} plays by itself from the time asked for, pauses, seeks, resumes after a reload, and ends`,
    async (page) => {
      await openPage(page, `?forcePlayer=${player}&t=0:20`);
      await advances(page);
      assert.equal(await valueOf(page, "player.combo.player"), player);
      assert.ok((await valueOf(page, "video.currentTime")) > 20 && (await valueOf(page, "video.played.start(0)")) > 19);

      await press(page, "Pause");
      await until(page, "video.paused");
      const bar = page.getByRole("slider", { name: "Position" });
      await bar.click({ position: { x: (await bar.boundingBox()).width / 2, y: 10 } });
      const isHalfway = "video.paused && !video.seeking && Math.abs(video.currentTime - 60) < 1";
      await until(page, isHalfway);
      assert.match(await page.locator(".veskvideo-time").textContent(), /^(0:59|1:00) \/ (1:59|2:00)$/);

      await page.evaluate("mv.reference.reload()");
      await until(page, isHalfway);
      await press(page, "Play");
      await advances(page);
      await page.keyboard.press("End");
      await until(page, "video.ended");
    },
  );

pageTest("starts muted where sound is refused, and reports to the server", async (page) => {
  // Running a script in the page would count as a gesture, so only the socket is watched until playback has begun.
  const reports = (take) =>
    page.on("websocket", (socket) => socket.on("framesent", ({ payload }) => take(JSON.parse(payload))));
  const expected = [
    nextOf(reports, (report) => report.player),
    nextOf(reports, (report) => report.logs),
    nextOf(reports, (report) => report.autoplay),
  ];
  await openPage(page, "");
  const [choice, { logs }, { autoplay }] = await Promise.all(expected);
  assert.deepEqual([choice.player, choice.sourceType, choice.pageUrl], ["html5", HLS, page.url()]);
  assert.deepEqual([logs[0], autoplay], ["Initializing..", "muted"]);
  await press(page, "Turn sound on");
  await until(page, "!video.muted && !video.paused");
});

pageTest("waits with a play button, and with sound, where autoplay is refused altogether", async (page) => {
  await page.addInitScript(() => {
    HTMLVideoElement.prototype.play = () => Promise.reject(new DOMException("", "NotAllowedError"));
  });
  await openPage(page, "");
  await until(page, "player.statistics.noted.autoplay === 'failed' && !video.muted");
  await page.evaluate("delete HTMLVideoElement.prototype.play");
  await page.locator(".veskvideo-large").click();
  await advances(page);
});

pageTest("obeys the keyboard, and remembers the volume", async (page) => {
  await openPage(page, "?autoplay=0&forcePlayer=hlsjs");
  await until(page, "api.isLoaded");
  for (const [key, effect] of [
    ["ArrowRight", "video.currentTime === 5 && video.paused"],
    ["5", "Math.round(video.currentTime) === 60"],
    ["j", "Math.round(video.currentTime) === 50"],
    ["ArrowDown", "video.volume === 0.9"],
    ["m", "video.muted"],
    [">", "video.playbackRate === 1.25"],
    ["f", "document.fullscreenElement?.contains(video)"],
    ["Space", "!video.paused"],
  ]) {
    await page.keyboard.press(key);
    await until(page, effect);
  }
  await page.reload();
  await until(page, "video.volume === 0.9");
});

pageTest("changes the audio track and the speed from the menu, and the player from the dev skin", async (page) => {
  await openPage(page, "?dev&forcePlayer=hlsjs&t=30");
  await advances(page);
  await press(page, "Settings");
  await page.getByLabel("Speed").selectOption("2×");
  await until(page, "video.playbackRate === 2");
  const secondAudio = page.waitForResponse(/\/0_2\/\d+_\d+\.ts/);
  await page.getByLabel("Audio").selectOption({ index: 2 });
  await secondAudio;
  await until(
    page,
    "video.currentTime > 30 && video.played.length && video.played.start(0) > 29 && video.playbackRate === 2",
  );

  await page.getByLabel("Force player").selectOption("VideoJS player");
  await page.getByRole("log").getByText("with VideoJS player").waitFor();
  await advances(page);
});

pageTest("shows the picture of a film whose sound the browser cannot decode", async (page) => {
  const surround = await startVeskrun(makeClip("surround.mp4", 20, `${H264_WITH_AAC} -c:a ac3 -ar 48000`));
  await page.goto(`${surround.url}/film.html?forcePlayer=hlsjs`);
  await advances(page);
});

pageTest("has the page's status socket answer the browser's Close in kind", async (page) => {
  await openSite(page, "");
  const closed = await page.evaluate(
    (url) =>
      new Promise((resolve) => {
        const socket = new WebSocket(url);
        socket.onmessage = () => socket.close(4000, "bye");
        socket.onclose = ({ code, wasClean }) => resolve({ code, wasClean });
      }),
    `${server.url.replace("http", "ws")}/json_film.js`,
  );
  assert.deepEqual(closed, { code: 4000, wasClean: true });
});

// Chromium's own HLS, which the stream page takes by default, with films whose sound is stamped off its frame grid: it
// plays each to its end, from seeks close to the end too.
import assert from "node:assert/strict";
import { H264_WITH_AAC, makeClip, openSite, pageTest, repackage, startVeskrun, until, valueOf } from "./support.mjs";

const steady = makeClip("steady.mp4", 60, `${H264_WITH_AAC} -ar 48000`);
const films = {
  wandering: "-t 25 -bsf:a setts=pts=PTS+floor((random(0)-0.5)*600):dts=DTS+floor((random(0)-0.5)*600)",
  "a fast clock": "-bsf:a setts=ts=N*1020",
  "a slow clock": "-bsf:a setts=ts=N*1028",
};

/** Plays from the start to the end, four times as fast, then from these many seconds before the end, each time to the
 * end. */
async function playsToTheEnd(page) {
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

for (const [name, options] of Object.entries(films)) {
  const server = await startVeskrun(repackage(steady, `${name.replaceAll(" ", "-")}.mp4`, options));
  pageTest(`the stream page plays a film with ${name} to the end`, async (page) => {
    await page.goto(`${server.url}/film.html`);
    await until(page, "player.combo.player === 'html5' && video.readyState > 2");
    await playsToTheEnd(page);
  });
  pageTest(`a bare video element plays a film with ${name} to the end`, async (page) => {
    await openSite(page, `<video src="${server.url}/hls/film/index.m3u8"></video>`);
    await playsToTheEnd(page);
  });
}

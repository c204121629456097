// Films whose sound lacks frames, as damaged files and clips joined as they stand have it, or ends before the picture:
// at holes that repeat, Chromium's own HLS would stall, so each plays to its end, from seeks close to the end too, only
// if they are filled.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import {
  H264_WITH_AAC,
  eachPlaysToTheEndEveryWay,
  ffmpeg,
  makeClip,
  openSite,
  pageTest,
  playsToTheEnd,
  playsToTheEndEveryWay,
  repackage,
  startVeskrun,
  valueOf,
} from "./support.mjs";

const steady = makeClip("gapless.mp4", 30, `${H264_WITH_AAC} -ar 48000`);
const films = {
  "a frame missing in every 50": "-bsf:a noise=drop=not(mod(n\\,50))",
  "two frames missing in every 100": "-bsf:a noise=drop=lt(mod(n\\,100)\\,2)",
  // After a seek into pictures alone, Chromium's own HLS would wait for sound for ever.
  "sound that ends 3 s before its picture": "-bsf:a noise=drop=gt(pts\\,27*48000)",
  // Without an edit list, the muxer stretches the first sound frame up to the first picture: the room after it stays.
  "its first sound frame stretched, in fragments": "-movflags frag_keyframe+empty_moov",
};
await eachPlaysToTheEndEveryWay(steady, films);

const clip = makeClip("clip.mp4", 6, `${H264_WITH_AAC} -ar 48000`);
writeFileSync(`${clip}.txt`, `file '${clip}'\n`.repeat(5));
playsToTheEndEveryWay(
  "five clips joined as they stand",
  await startVeskrun(ffmpeg("joined.mp4", "-f", "concat", "-safe", "0", "-i", `${clip}.txt`, "-c", "copy")),
);

// Sound whose frames carry band replication, as a config that names the core alone beside a sample entry of twice its
// rate says, gets frames of no channel element in its gaps, which decoders pass over: still no hole to stall at.
const replicated = makeClip("replicated.mp4", 30, `${H264_WITH_AAC} -ar 24000 -bsf:a noise=drop=not(mod(n\\,50))`);
const bytes = readFileSync(replicated);
// The rate, of 16.16 bits, after the entry's reserved fields, its reference, its channels and its sample size.
bytes.writeUInt32BE(48000 * 65536, bytes.indexOf("mp4a") + 28);
writeFileSync(replicated, bytes);
playsToTheEndEveryWay(
  "a film whose sound carries band replication, with a frame missing in every 50",
  await startVeskrun(replicated),
);

// The sound alone ends where its sound does, not where pictures that it leaves out end: no silence at its end.
const early = await startVeskrun(repackage(steady, "sound-alone.mp4", "-bsf:a noise=drop=gt(pts\\,27*48000)"));
const alone = "the sound alone of a film whose sound ends 3 s before its picture";
pageTest(`a bare video element plays ${alone} to where the sound ends`, async (page) => {
  await openSite(page, `<video src="${early.url}/hls/film/index.m3u8?video=none"></video>`);
  await playsToTheEnd(page);
  const duration = await valueOf(page, "video.duration");
  assert.ok(Math.abs(duration - 27) < 0.1, `it lasts ${duration} s`);
});

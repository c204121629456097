// Films whose sound is stamped off its frame grid: each plays to its end, from seeks close to the end too.
import { H264_WITH_AAC, eachPlaysToTheEndEveryWay, makeClip } from "./support.mjs";

const steady = makeClip("steady.mp4", 60, `${H264_WITH_AAC} -ar 48000`);
const films = {
  wandering: "-t 25 -bsf:a setts=pts=PTS+floor((random(0)-0.5)*600):dts=DTS+floor((random(0)-0.5)*600)",
  "a fast clock": "-bsf:a setts=ts=N*1020",
  "a slow clock": "-bsf:a setts=ts=N*1028",
};

await eachPlaysToTheEndEveryWay(steady, films);

// HE-AAC whose sound lacks frames: the frames that fill its gaps must leave its band replication, and the parametric
// stereo of v2, as they were, for Chromium's own HLS to play each film to its end, from seeks close to the end too.
// ffmpeg encodes no HE-AAC, so the project's own program makes it. Beside the films of sound_gaps_test, which
// would take too long with these.
import { execFileSync } from "node:child_process";
import { playsToTheEndEveryWay, sitePath, startVeskrun } from "./support.mjs";

const heAac = [
  ["v1", "mono", "implicit"],
  ["v1", "mono", "explicit"],
  ["v1", "stereo", "implicit"],
  ["v1", "stereo", "explicit"],
  ["v2", "mono", "implicit"],
  ["v2", "mono", "explicit"],
];
for (const [version, core, signalling] of heAac) {
  const film = sitePath(`he-aac-${version}-${core}-${signalling}.mp4`);
  execFileSync(process.env.HE_AAC_FILM, [film, "20", version, core, signalling, "-bsf:a", "noise=drop=not(mod(n\\,50))"]);
  playsToTheEndEveryWay(
    `HE-AAC ${version} of a ${core} core, signalled ${signalling}ly, with a frame missing in every 50`,
    await startVeskrun(film),
  );
}

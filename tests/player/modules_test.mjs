// The modules for sources that veskrun does not serve: ffmpeg makes the media, and the test plays the server.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { EventEmitter } from "node:events";
import { readFileSync } from "node:fs";
import {
  advances,
  makeClip,
  nextOf,
  pageTest,
  playOnSite,
  press,
  repackage,
  site,
  startVeskrun,
  until,
  valueOf,
} from "./support.mjs";

const SECONDS = 30;
const clip = makeClip("film.mp4", SECONDS);
const server = await startVeskrun(clip);
const CHANNEL = "ws://localhost/channel";

const playSource = (page, type, url, info = server.info) =>
  playOnSite(page, server, { streaminfo: { ...info, source: [{ type, url }] } });

/** Looks where the colour bars are red. */
const showsPicture = (page) =>
  until(
    page,
    `(() => { const context = new OffscreenCanvas(320, 180).getContext("2d"); context.drawImage(video, 0, 0);
      const [red, green, blue] = context.getImageData(250, 50, 1, 1).data; return red > 150 && green + blue < 100; })()`,
  );

pageTest("every module is registered, in the server's order", async (page) => {
  await playSource(page, "flash/11", `${site}/film.flv`);
  await page.getByText("No compatible player/source combo found.").waitFor();
  const names = "mews webrtc rawws html5 wheprtc hlsjs videojs dashjs rawwscanvas flv flash_strobe".split(" ");
  const priorities = await page.evaluate("Object.entries(veskplayers).map(([key, module]) => [key, module.priority])");
  assert.deepEqual(
    priorities,
    names.map((name, position) => [name, position + 1]),
  );
});

for (const [player, type, file, options] of [
  ["dashjs", "dash/video/mp4", "film.mpd", "-seg_duration 2"],
  ["flv", "flash/7", "film.flv", "-flvflags add_keyframe_index"],
  ["html5", "html5/video/mp4", "fast.mp4", "-movflags faststart"],
])
  pageTest(`${player} plays ${file}`, async (page) => {
    repackage(clip, file, options);
    await playSource(page, type, `${site}/${file}`);
    await advances(page);
    assert.equal(await valueOf(page, "player.combo.player"), player);
    await page.evaluate("mv.reference.unload()");
  });

/** The server's side of the control channel. `send(socket, fromMs)` sends the media; gives a wait for a command. */
async function controlChannel(page, tracks, send, handlers = {}) {
  const commands = new EventEmitter();
  await page.routeWebSocket(CHANNEL, (socket) => {
    const say = (message) => socket.send(JSON.stringify(message));
    const sendFrom = (current) => {
      say({ type: "on_time", data: { current, begin: 0, end: SECONDS * 1000, tracks } });
      send(socket, current);
    };
    commands.once("play", () => sendFrom(0));
    commands.on("seek", ({ seek_time }) => {
      say({ type: "seek", data: { pos: seek_time } });
      sendFrom(seek_time);
    });
    socket.onMessage(async (text) => {
      const command = JSON.parse(text);
      commands.emit(command.type, command);
      if (handlers[command.type]) say(await handlers[command.type](command));
    });
  });
  return (type) => nextOf((take) => commands.on(type, take), Boolean);
}

/** The clip's frames as KXSC media packets, each with its time in ms. */
function mediaPackets(path) {
  const file = readFileSync(path);
  const { packets } = JSON.parse(
    execFileSync("ffprobe", ["-v", "error", "-of", "json", "-show_packets", path], { maxBuffer: 1e8 }),
  );
  const number = (value, size) => Buffer.from(value.toString(16).padStart(size * 2, "0"), "hex");
  const member = (name, type, ...value) => [number(name.length, 2), Buffer.from(name), number(type, 1), ...value];
  return packets.map(({ stream_index, dts_time, pts_time, flags, pos, size }) => {
    const [time, shown] = [dts_time, pts_time].map((seconds) => Math.max(Math.round(seconds * 1000), 0));
    const body = Buffer.concat([
      ...[number(stream_index, 4), number(time, 8), number(0xe0, 1)],
      ...member("offset", 1, number(shown - time, 8)),
      ...(flags[0] === "K" ? member("keyframe", 1, number(1, 8)) : []),
      ...member("data", 2, number(Number(size), 4), file.subarray(Number(pos), Number(pos) + Number(size))),
      number(0xee, 3),
    ]);
    return { time, bytes: Buffer.concat([Buffer.from("KXP2"), number(body.length, 4), body]) };
  });
}

/** Sends twelve seconds at once, from a little before the time asked for. */
const sender = (packets) => (socket, from) => {
  for (const { time, bytes } of packets) if (time >= from - 500 && time < from + 12_000) socket.send(bytes);
};

async function steers(page, command) {
  await Promise.all([command("hold"), page.evaluate("mv.reference.player.api.pause()")]);
  await Promise.all([command("play"), press(page, "Play")]);
  const [{ seek_time }] = await Promise.all([
    command("seek"),
    page.evaluate("mv.reference.player.api.currentTime = 20"),
  ]);
  assert.equal(seek_time, 20_000);
  await until(page, "api.currentTime > 20.2");
  const [{ play_rate }] = await Promise.all([
    command("set_speed"),
    page.evaluate("mv.reference.player.api.playbackRate = 2"),
  ]);
  assert.equal(play_rate, 2);
  await Promise.all([command("stop"), page.evaluate("mv.reference.unload()")]);
}

pageTest("mews plays fragmented MP4 and steers the server", async (page) => {
  const media = readFileSync(repackage(clip, "pieces.mp4", "-movflags frag_keyframe+empty_moov+default_base_moof"));
  const command = await controlChannel(page, [0, 1], (socket) => socket.send(media));
  await playSource(page, "ws/video/mp4", CHANNEL);
  await advances(page);
  await steers(page, command);
});

for (const way of ["into generated tracks", "for the page to show"])
  pageTest(`rawws decodes frames in its worker, ${way}`, async (page) => {
    if (way === "for the page to show") await page.addInitScript("delete window.MediaStreamTrackGenerator");
    const command = await controlChannel(page, [0, 1], sender(mediaPackets(clip)));
    await playSource(page, "ws/video/raw", CHANNEL);
    await showsPicture(page);
    await advances(page);
    assert.equal(await valueOf(page, "video.srcObject.getTracks().length"), 2);
    await steers(page, command);
  });

pageTest("rawwscanvas decodes HEVC", async (page) => {
  const hevc = makeClip("hevc.mp4", 2, "-an -c:v libx265 -preset ultrafast -x265-params log-level=none");
  const { info } = await startVeskrun(hevc);
  await controlChannel(page, [0], sender(mediaPackets(hevc)));
  await playSource(page, "ws/video/h264", CHANNEL, info);
  await showsPicture(page);
  const [track] = Object.values(info.meta.tracks);
  assert.equal(await page.evaluate((given) => VeskUtil.tracks.codecString(given), track), track.codecstring);
});

/** Runs in the page: a second peer, which sends a red picture. */
async function answerOffer(sdp) {
  const canvas = Object.assign(document.createElement("canvas"), { width: 320, height: 180 });
  const context = Object.assign(canvas.getContext("2d"), { fillStyle: "red" });
  setInterval(() => context.fillRect(0, 0, 320, 180), 40);
  const peer = (window.peer = new RTCPeerConnection());
  await peer.setRemoteDescription({ type: "offer", sdp });
  peer.addTrack(canvas.captureStream().getTracks()[0]);
  await peer.setLocalDescription();
  while (!peer.localDescription.sdp.includes("a=candidate")) await VeskUtil.event.next(peer, "icecandidate");
  return peer.localDescription.sdp;
}

pageTest("wheprtc posts its offer, plays the answer, and ends its session", async (page) => {
  await page.route(`${site}/whep`, async (route) => {
    const body = await page.evaluate(answerOffer, route.request().postData());
    await route.fulfill({ status: 201, contentType: "application/sdp", headers: { Location: "sessions/7" }, body });
  });
  await page.route(`${site}/sessions/7`, (route) => route.fulfill());
  await playSource(page, "whep", `${site}/whep`, { type: "live" });
  await showsPicture(page);
  const [ending] = await Promise.all([
    page.waitForRequest(`${site}/sessions/7`),
    page.evaluate("mv.reference.unload()"),
  ]);
  assert.equal(ending.method(), "DELETE");
});

pageTest("webrtc exchanges its offer over the control channel", async (page) => {
  const offer = async ({ sdp }) => ({ type: "answer", sdp: await page.evaluate(answerOffer, sdp) });
  const command = await controlChannel(page, [], () => {}, { offer });
  await playSource(page, "webrtc", CHANNEL, { type: "vod" });
  await showsPicture(page);
  await steers(page, command);
});

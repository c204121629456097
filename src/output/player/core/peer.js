// The receiving end of a WebRTC connection, for the two modules that differ only in how they reach the server.
import { after, on, onAbort } from "./events.js";
import { playableTypes, tracksOf } from "./tracks.js";

const GATHERING_SECONDS = 3;
const RTP_NAMES = { HEVC: "H265", ALAW: "PCMA", ULAW: "PCMU" };

export function peerSupport(_type, source, vesk) {
  if (!globalThis.RTCPeerConnection) return false;
  const canPlay = ({ type, codec }) => {
    const wanted = `${type}/${RTP_NAMES[codec] ?? codec}`.toLowerCase();
    return RTCRtpReceiver.getCapabilities(type)?.codecs.some(({ mimeType }) => mimeType.toLowerCase() === wanted);
  };
  return tracksOf(vesk.info).length ? playableTypes(vesk.info, source, canPlay) : true;
}

export const peerScore = (name) => ({ cpu_viewer: 8, recovery: 9 })[name];

/** Plays what the server sends in the playback's video. `exchange` takes the offer's SDP and gives the answer's. */
export async function receiveFromPeer(playback, exchange) {
  const { video, source, signal } = playback;
  const peer = new RTCPeerConnection({ iceServers: source.RTCIceServers ?? [] });
  onAbort(signal, () => peer.close());
  const failed = () => peer.connectionState === "failed" && playback.fail("The WebRTC connection failed");
  on(peer, "connectionstatechange", failed, signal);
  // An element waits for every track of its stream, so it gets only those that the server will send.
  on(peer, "track", ({ track }) => (video.srcObject ??= new MediaStream()).addTrack(track), signal);
  for (const kind of ["video", "audio"]) peer.addTransceiver(kind, { direction: "recvonly" });

  const gathered = new Promise((resolve) => {
    on(peer, "icecandidate", ({ candidate }) => candidate || resolve(), signal);
    after(GATHERING_SECONDS, resolve, signal);
  });
  await peer.setLocalDescription();
  await gathered;
  await peer.setRemoteDescription({ type: "answer", sdp: await exchange(peer.localDescription.sdp) });
}

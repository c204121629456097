// Single frames from a websocket, for the modules that decode by themselves. Each message is one KXSC media packet.

const MEMBERS_AT = 21;
const INTEGER_MEMBER = 1;

/** Gives {track, timestamp, isKey, data}; the timestamp is the time of presentation in microseconds. */
export function parseFrame(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  const textAt = (at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
  if (textAt(0, 4) !== "KXP2") throw new Error("The server sent something that is not a media packet");
  const members = {};
  for (let at = MEMBERS_AT, nameLength; (nameLength = view.getUint16(at));) {
    const name = textAt(at + 2, nameLength);
    at += 2 + nameLength;
    const isInteger = view.getUint8(at++) === INTEGER_MEMBER;
    const size = isInteger ? 8 : 4 + view.getUint32(at);
    members[name] = isInteger ? Number(view.getBigInt64(at)) : bytes.subarray(at + 4, at + size);
    at += size;
  }
  const timestamp = (Number(view.getBigUint64(12)) + (members.offset ?? 0)) * 1000;
  return { track: view.getUint32(8), timestamp, isKey: Boolean(members.keyframe), data: members.data };
}

/** A video track that shows each `VideoFrame` given to `draw`, which closes it. */
export function canvasTrack() {
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d");
  const draw = (frame) => {
    const { displayWidth: width, displayHeight: height } = frame;
    if (canvas.width !== width || canvas.height !== height) Object.assign(canvas, { width, height });
    context.drawImage(frame, 0, 0);
    frame.close();
  };
  return { track: canvas.captureStream().getVideoTracks()[0], draw };
}

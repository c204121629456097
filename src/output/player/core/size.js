// How large the player is.

const MINIMUM = { width: 426, height: 240 };

/**
 * `picture` is the video's size, "audio" for a source without video, or nothing without a source. It shrinks to fit
 * the `room`, and with `fill` it grows too.
 */
export function playerSize(picture, room, fill) {
  if (!picture) return { width: 640, height: 480 };
  if (picture === "audio") return { width: 480, height: 42 };
  const { width, height } = picture;
  const fitting = Math.min(room.width / width, room.height / height, fill ? Infinity : 1);
  const scale = Math.max(fitting, MINIMUM.width / width, MINIMUM.height / height);
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

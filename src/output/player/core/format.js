// Times and sizes as a viewer reads them.

/** "1:05", or "1:02:03" from an hour on. */
export function formatTime(seconds) {
  if (!Number.isFinite(seconds)) return "--:--";
  const whole = Math.floor(Math.abs(seconds));
  const [hours, minutes] = [Math.floor(whole / 3600), Math.floor(whole / 60) % 60];
  const padded = (number) => String(number).padStart(2, "0");
  return `${seconds <= -1 ? "-" : ""}${hours ? `${hours}:${padded(minutes)}` : minutes}:${padded(whole % 60)}`;
}

function withPrefix(amount, step, units) {
  let power = 0;
  for (; amount >= step && power + 1 < units.length; ++power) amount /= step;
  return `${Number(amount.toFixed(1))} ${units[power]}`;
}

export const formatBytes = (bytes) => withPrefix(bytes, 1024, ["B", "KiB", "MiB", "GiB", "TiB"]);
export const formatBitrate = (bytesPerSecond) => withPrefix(bytesPerSecond * 8, 1000, ["bit/s", "kbit/s", "Mbit/s"]);

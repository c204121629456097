// Draws the server's icon, a green play sign on a dark disc, as an ICO file of two 32-bit images.

const SIZES = [16, 32];
const SAMPLES = 8;

const u16 = (...values) => values.flatMap((value) => [value & 255, value >> 8]);
const u32 = (...values) => values.flatMap((value) => u16(value & 0xffff, value >> 16));

/** Blue, green and red at a point, measured from the centre in radii; nothing outside the disc. */
function colourAt(x, y) {
  if (Math.hypot(x, y) > 1) return null;
  return x > -0.34 && Math.abs(y) < (0.6 - x) * 0.58 ? [0x40, 0xf0, 0x30] : [0x20, 0x1c, 0x1c];
}

function pixel(column, row, size) {
  const at = (cell, sample) => ((cell + (sample + 0.5) / SAMPLES) / size) * 2 - 1;
  const sampled = (_, n) => colourAt(at(column, n % SAMPLES), at(row, Math.floor(n / SAMPLES)));
  const covered = Array.from({ length: SAMPLES ** 2 }, sampled).filter(Boolean);
  const mean = (channel) => covered.reduce((sum, colour) => sum + colour[channel] / covered.length, 0);
  return [mean(0), mean(1), mean(2), (255 * covered.length) / SAMPLES ** 2].map(Math.round);
}

function bitmap(size) {
  const pixels = Array.from({ length: size * size }, (_, n) => pixel(n % size, Math.floor(n / size), size)).flat();
  // The height counts the one-bit mask too, which stays empty since the pixels carry their own transparency.
  const mask = new Array(size * 4).fill(0);
  return [...u32(40, size, size * 2), ...u16(1, 32), ...u32(0, pixels.length, 0, 0, 0, 0), ...pixels, ...mask];
}

export function icon() {
  const bitmaps = SIZES.map(bitmap);
  const entries = SIZES.flatMap((size, n) => {
    const offset = 6 + 16 * SIZES.length + bitmaps.slice(0, n).flat().length;
    return [size, size, 0, 0, ...u16(1, 32), ...u32(bitmaps[n].length, offset)];
  });
  return [...u16(0, 1, SIZES.length), ...entries, ...bitmaps.flat()];
}

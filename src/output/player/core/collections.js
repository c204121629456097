// Arrays and objects.

export const unique = (items) => [...new Set(items)];

/** A copy, sorted by the first of the `keys` functions that tells two items apart, lowest first. Ties keep order. */
export function sortedBy(items, ...keys) {
  const compare = (a, b) => (a > b) - (a < b);
  return [...items].sort((a, b) => keys.reduce((order, key) => order || compare(key(a), key(b)), 0));
}

/** The members of `now` that differ from those of `before`. */
export const changedMembers = (before, now) =>
  Object.fromEntries(Object.entries(now).filter(([name, value]) => value !== before[name]));

// The options of `veskPlay`. docs/player.md describes them.

const DEFAULTS = {
  skin: "default",
  autoplay: true,
  controls: true,
  useDateTime: true,
  liveCatchup: true,
  ABR_bitrate: true,
  ABR_resize: true,
  monitor: {},
};

/** Those given hold over the page's `veskoptions`, and those over the defaults. */
export function completeOptions(given) {
  const options = { ...DEFAULTS, ...globalThis.veskoptions, ...given };
  options.reloadDelay ||= 10;
  if (options.reloadDelay > 3600) options.reloadDelay /= 1000;
  if (options.liveCatchup === true) options.liveCatchup = 60;
  // A player among other things must not take the keys that scroll the page.
  options.keyControls ??= options.fillSpace ? true : "focus";
  return options;
}

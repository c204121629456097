// What a viewer can do, whether by a control or by a key.

const VOLUME_KEY = "veskVolume";

export function togglePlay(api) {
  if (!api.paused) api.pause();
  else api.play().catch((error) => api.vesk.log(`Could not play: ${error.message}`));
}

export function seekTo(api, seconds) {
  const { start, end } = api.range;
  api.currentTime = Math.min(Math.max(seconds, start), end);
}

/** Storage is forbidden in some frames, and the player works without. */
function withStorage(use) {
  try {
    return use(localStorage);
  } catch {
    return null;
  }
}

export function restoreVolume(api) {
  const volume = parseFloat(withStorage((storage) => storage.getItem(VOLUME_KEY)));
  if (volume >= 0 && volume <= 1) api.volume = volume;
}

export function setVolume(api, volume) {
  api.volume = Math.round(Math.min(Math.max(volume, 0), 1) * 100) / 100;
  api.muted = false;
  withStorage((storage) => storage.setItem(VOLUME_KEY, api.volume));
}

export const isSilent = (api) => api.muted || api.volume === 0;

export function toggleMute(api) {
  if (isSilent(api)) setVolume(api, api.volume || 0.5);
  else api.muted = true;
}

export const isFullscreen = (api) => document.fullscreenElement === api.vesk.view.frame;

export function toggleFullscreen(api) {
  // Phones without the Fullscreen API can still enlarge the video itself.
  if (!document.fullscreenEnabled) return api.video.webkitEnterFullscreen?.();
  const change = isFullscreen(api) ? document.exitFullscreen() : api.vesk.view.frame.requestFullscreen();
  change.catch((error) => api.vesk.log(error.message));
}

// Starting without a click, as far as the browser lets us.

async function isRefused(api) {
  try {
    await api.play();
    return false;
  } catch (error) {
    // Any other failure is a pause or a fault of the media, and is heard of through its own event.
    return error.name === "NotAllowedError";
  }
}

/** Gives "success", "muted" or "failed". */
export async function autoplay(api) {
  const wasMuted = api.muted;
  if (!(await isRefused(api))) return wasMuted ? "muted" : "success";
  api.muted = true;
  if (!wasMuted && !(await isRefused(api))) return "muted";
  api.muted = wasMuted;
  return "failed";
}

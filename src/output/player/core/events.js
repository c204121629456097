// Listeners and timers that end when their AbortSignal does, so that nothing outlives its owner.

/** `types` is one event type, or several between blanks. */
export function on(target, types, listener, signal) {
  for (const type of types.split(" ")) target.addEventListener(type, listener, { signal });
}

/** The next such event; never, once `signal` has ended. */
export const next = (target, type, signal) =>
  new Promise((resolve) => target.addEventListener(type, resolve, { once: true, signal }));

export const send = (target, type, detail) => target.dispatchEvent(new CustomEvent(type, { detail }));

export function onAbort(signal, action) {
  if (signal.aborted) action();
  else signal.addEventListener("abort", action, { once: true });
}

export function after(seconds, action, signal) {
  const timer = setTimeout(action, seconds * 1000);
  onAbort(signal, () => clearTimeout(timer));
}

export function every(seconds, action, signal) {
  const timer = setInterval(action, seconds * 1000);
  onAbort(signal, () => clearInterval(timer));
}

// Making elements, and loading scripts and stylesheets.
import { httpGet } from "./http.js";

/**
 * An attribute that is a function becomes a listener. Classes get the prefix "veskvideo-". A child that is a string
 * becomes text, never markup; children that are false, null or undefined are left out.
 */
export function el(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (typeof value === "function") element.addEventListener(name, value);
    else element.setAttribute(name, name === "class" ? value.replace(/\S+/g, "veskvideo-$&") : value);
  }
  element.append(...children.flat().filter((child) => child !== false && child != null));
  return element;
}

export const setClass = (element, name, isSet) => element.classList.toggle(`veskvideo-${name}`, Boolean(isSet));
export const hasClass = (element, name) => element.classList.contains(`veskvideo-${name}`);

/** Runs `load` once for each URL, however many ask for it. After a failure the next one to ask tries again. */
function shared(load) {
  const loads = new Map();
  return (url) => {
    if (!loads.has(url)) {
      loads.set(url, load(url));
      loads.get(url).catch(() => loads.delete(url));
    }
    return loads.get(url);
  };
}

export const loadScript = shared(
  (src) =>
    new Promise((load, reject) => {
      const error = () => reject(new Error(`Could not load ${src}`));
      document.head.append(el("script", { src, charset: "utf-8", load, error }));
    }),
);

/** The text of a stylesheet. */
export const loadCss = shared(httpGet);

/** Replaces each placeholder such as "$accent" by that member of `colors`. */
export const applyColors = (css, colors) => css.replace(/\$(\w+)/g, (placeholder, name) => colors[name] ?? placeholder);

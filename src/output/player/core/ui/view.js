// What stands on the page: the frame with the picture, its controls and its messages, and the skin's panels.
import { applyColors, el, hasClass, loadCss, setClass } from "../dom.js";
import { on } from "../events.js";
import { playerSize } from "../size.js";
import { tracksOf, trackTypes } from "../tracks.js";
import { restoreVolume, toggleFullscreen, toggleMute, togglePlay } from "./actions.js";
import { playButton } from "./buttons.js";
import { icon } from "./icons.js";
import { listenToKeys } from "./keyboard.js";
import { resolveSkin } from "./skins.js";

const IDLE_MS = 2500;

let viewCount = 0;

export class View {
  #vesk;
  #skin;
  #life = new AbortController();
  #stage = el("div", { class: "stage" });
  #message = el("div");
  #picture = null;
  #idleTimer;
  #styling = null;
  #ignoresWarnings = false;

  constructor(vesk) {
    const { target, skin, rotate } = vesk.options;
    const { signal } = this.#life;
    this.#vesk = vesk;
    this.#skin = resolveSkin(skin);
    const attributes = { class: "frame", tabindex: 0, role: "region", "aria-label": "Video player" };
    this.frame = el("div", attributes, this.#stage, el("div", { class: "spinner" }), this.#message);
    this.frame.dataset.turns = (Number(rotate) || 0) & 3;
    const panels = this.#skin.panels.map((build) => build(vesk, signal));
    target.classList.add("veskvideo");
    target.replaceChildren(this.frame, el("div", { class: "panels" }, panels));
    on(this.frame, "pointermove pointerup focusin", () => this.#wake());
    on(window, "resize", () => this.#resize(), signal);
    this.#resize();
  }

  remove() {
    this.#life.abort();
    clearTimeout(this.#idleTimer);
    this.#vesk.options.target.replaceChildren();
  }

  showLoading() {
    this.#styling ??= this.#addStyle();
    this.#fill(this.#stage);
    this.#fill(this.#message);
    this.#setLoading(true);
  }

  showPlayer(api) {
    const { controls, poster, keyControls } = this.#vesk.options;
    const types = trackTypes(tracksOf(this.#vesk.info, api.source));
    const { width, height } = this.#vesk.info;
    this.#picture = types.length && !types.includes("video") ? "audio" : { width: width || 640, height: height || 480 };
    this.#ignoresWarnings = false;
    this.showLoading();
    this.#resize();
    restoreVolume(api);
    if (poster) api.video.poster = poster;
    api.video.controls = controls === "stock";
    const hasSkinControls = controls && !api.video.controls && !api.hasOwnControls;
    this.#stage.append(api.element, ...(hasSkinControls ? this.#controls(api) : []));
    if (keyControls && hasSkinControls)
      listenToKeys(api, keyControls === "focus" ? this.frame : document.documentElement, () => this.#wake());
    const refresh = () => {
      setClass(this.frame, "paused", api.paused);
      setClass(this.frame, "waiting", api.isStalled);
    };
    refresh();
    on(api.video, "play pause playing waiting canplay timeupdate", refresh, api.signal);
  }

  /** `mutedByUs` says that playback could start only without sound. */
  showStarted(mutedByUs) {
    const { api } = this.#vesk.player;
    this.#setLoading(false);
    this.#wake();
    if (api.paused && !api.hasOwnControls && !this.#vesk.options.controls) this.#stage.append(playButton(api, "large"));
    if (!mutedByUs) return;
    const hint = el(
      "button",
      { type: "button", class: "hint", click: () => toggleMute(api) },
      icon("muted"),
      "Turn sound on",
    );
    on(api.video, "volumechange", () => api.muted || hint.remove(), api.signal);
    this.#stage.append(hint);
  }

  /** Covers the picture. `reloadSeconds`, when given, is shown running out. */
  showError(text, reloadSeconds) {
    if (!this.#vesk.player) this.#fill(this.#stage);
    const box = this.#messageBox("error", text);
    if (reloadSeconds) box.appendChild(el("div", { class: "countdown" })).style.animationDuration = `${reloadSeconds}s`;
    this.#fill(this.#message, box);
    this.#setLoading(false);
    setClass(this.frame, "waiting", false);
  }

  /** A message that leaves the picture playing; without `text` it goes away. */
  showWarning(text) {
    const shown = this.#message.firstChild;
    if (shown && !hasClass(shown, "warning")) return;
    if (!text || this.#ignoresWarnings) return this.#fill(this.#message);
    if (shown) return shown.firstChild.replaceChildren(text);
    const ignore = () => {
      this.#ignoresWarnings = true;
      this.#fill(this.#message);
    };
    this.#fill(this.#message, this.#messageBox("warning", text, ["Ignore", ignore]));
  }

  #messageBox(kind, text, ...more) {
    const vesk = this.#vesk;
    const actions = [
      ["Reload player", () => vesk.reload()],
      vesk.player && ["Next source", () => vesk.nextCombo()],
      ...more,
    ];
    const buttons = actions.filter(Boolean).map(([label, click]) => el("button", { type: "button", click }, label));
    const role = kind === "error" ? "alert" : "status";
    return el(
      "div",
      { class: `message ${kind}` },
      el("p", { role }, String(text)),
      el("div", { class: "actions" }, buttons),
    );
  }

  #controls(api) {
    // On a touch screen the first tap only brings the controls back.
    let wakesOnly = false;
    const wouldCloseMenu = () => this.frame.querySelector("[aria-expanded=true]");
    on(api.element, "pointerdown", ({ pointerType }) => {
      wakesOnly = pointerType === "touch" && hasClass(this.frame, "idle") && !api.paused;
    });
    on(api.element, "click", () => wakesOnly || wouldCloseMenu() || togglePlay(api));
    on(api.element, "dblclick", () => toggleFullscreen(api));
    return [
      playButton(api, "large"),
      el(
        "div",
        { class: "controls" },
        this.#skin.controls.map((build) => build(api)),
      ),
    ];
  }

  /** Keeps the keyboard's focus in the player when the element that had it goes. */
  #fill(parent, ...children) {
    if (parent.contains(document.activeElement)) this.frame.focus({ preventScroll: true });
    parent.replaceChildren(...children);
  }

  #setLoading(isLoading) {
    setClass(this.#vesk.options.target, "loading", isLoading);
    this.frame.setAttribute("aria-busy", isLoading);
  }

  #wake() {
    setClass(this.frame, "idle", false);
    clearTimeout(this.#idleTimer);
    this.#idleTimer = setTimeout(() => setClass(this.frame, "idle", true), IDLE_MS);
  }

  #resize() {
    const { target, fillSpace, maxwidth, maxheight } = this.#vesk.options;
    const across = Math.min(innerWidth, (fillSpace && target.clientWidth) || Infinity);
    let picture = this.#picture;
    if (picture?.width && this.frame.dataset.turns % 2) picture = { width: picture.height, height: picture.width };
    const { width, height } = playerSize(
      picture,
      { width: maxwidth || across, height: maxheight || innerHeight },
      fillSpace,
    );
    setClass(this.frame, "audio", picture === "audio");
    setClass(this.frame, "centred", fillSpace);
    // On a screen narrower than the smallest size, the screen wins.
    Object.assign(this.frame.style, { width: `min(${width}px, 100vw)`, aspectRatio: `${width} / ${height}` });
  }

  /** The rules are bound to this player, so that players on one page can differ in colour. */
  async #addStyle() {
    const { host, options } = this.#vesk;
    const scope = `.veskvideo[data-vesk-view="${(options.target.dataset.veskView = ++viewCount)}"]`;
    this.frame.style.visibility = "hidden";
    try {
      const css = applyColors(await loadCss(host + this.#skin.css), this.#skin.colors);
      this.frame.after(el("style", {}, css.replace(/\.veskvideo(?![\w-])/g, scope)));
    } catch (error) {
      this.#vesk.log(`Could not load the skin: ${error.message}`);
      this.#styling = null;
    }
    this.frame.style.visibility = "";
  }
}

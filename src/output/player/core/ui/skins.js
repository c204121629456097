// The skin registry, `VeskSkins`. A skin is a stylesheet, its colours, and the parts that the player is built from.
import { castButton, fullscreenButton, liveButton, pictureInPictureButton, playButton } from "./buttons.js";
import { forcePanel, logPanel, statisticsPanel } from "./dev_panels.js";
import { settingsMenu } from "./settings.js";
import { progressBar, timeDisplay } from "./timeline.js";
import { volumeControl } from "./volume.js";

/** `controls` are built for each playback, from its api; `panels` stand below the player and are built once. */
export const VeskSkins = {
  default: {
    css: "/skins/default.css",
    colors: {
      fill: "#fff",
      semiFill: "rgba(255,255,255,0.5)",
      stroke: "#fff",
      strokeWidth: 1.5,
      background: "rgba(0,0,0,0.8)",
      progressBackground: "#333",
      accent: "#0f0",
    },
    controls: [
      progressBar,
      playButton,
      volumeControl,
      timeDisplay,
      liveButton,
      settingsMenu,
      castButton,
      pictureInPictureButton,
      fullscreenButton,
    ],
    panels: [],
  },
  dev: { inherit: "default", css: "/skins/dev.css", panels: [forcePanel, statisticsPanel, logPanel] },
};

/** From a skin's name, or from an object with what differs from the skin that its `inherit` names. */
export function resolveSkin(choice) {
  const skin = typeof choice === "string" ? VeskSkins[choice] : choice;
  if (!skin || skin === VeskSkins.default) return VeskSkins.default;
  const parent = resolveSkin(skin.inherit);
  return { ...parent, ...skin, colors: { ...parent.colors, ...skin.colors } };
}

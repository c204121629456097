// The icons, as outlines on a 24 by 24 grid. The second path of a pair is filled.

const SPEAKER = "M4 9.5h3l4.5-4v13L7 14.5H4z";
const ICONS = {
  play: ["", "M8 5.5v13L18.5 12z"],
  pause: ["", "M7 6h2.5v12H7zM14.5 6H17v12h-2.5z"],
  replay: ["M5.2 13.5a7 7 0 1 0 1.6-6.2L5 9.3M5 5v4.3h4.3"],
  sound: ["M15 9.2a4 4 0 0 1 0 5.6M17.7 6.5a7.8 7.8 0 0 1 0 11", SPEAKER],
  muted: ["M15.5 9.5l5 5m0-5l-5 5", SPEAKER],
  settings: ["M4 8h8m4 0h4M4 16h4m4 0h8M14 6a2 2 0 1 0 0 4 2 2 0 0 0 0-4M10 14a2 2 0 1 0 0 4 2 2 0 0 0 0-4"],
  cast: ["M3.5 8V5.5h17v13H14M3.5 11.5a7 7 0 0 1 7 7M3.5 15a3.5 3.5 0 0 1 3.5 3.5"],
  pictureInPicture: ["M3.5 5.5h17v13h-17z", "M12.5 12.5h5v3h-5z"],
  fullscreen: ["M4.5 9V4.5H9M15 4.5h4.5V9M19.5 15v4.5H15M9 19.5H4.5V15"],
  leaveFullscreen: ["M9 4.5V9H4.5M19.5 9H15V4.5M15 19.5V15h4.5M4.5 15H9v4.5"],
};

function svgElement(tag, attributes) {
  const element = document.createElementNS("http://www.w3.org/2000/svg", tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  return element;
}

export function icon(name) {
  const [outline, solid = ""] = ICONS[name];
  const svg = svgElement("svg", { viewBox: "0 0 24 24", class: "veskvideo-icon", "aria-hidden": true });
  svg.append(svgElement("path", { d: outline }), svgElement("path", { d: solid, class: "veskvideo-solid" }));
  return svg;
}

// node tools/embed.js OUTPUT: writes every file of the player as a row of the table in assets.cpp.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { Script } from "node:vm";
import { icon } from "./icon.js";

const text = (path) => readFileSync(path, "utf8");
const library = (path) => text(`node_modules/${path}`).replace(/^\/\/# sourceMappingURL=.*$/m, "");
const notice = (path) => `/*\n${library(path)}\n*/\n`;

/** A file after all that it imports. They come to share one scope, so imports must be plain lists of names. */
function withImports(path, seen = new Set()) {
  if (seen.has(path)) return "";
  seen.add(path);
  let imported = "";
  const body = text(path).replace(/^import \{[^}]*\} from "(.+)";\n/gm, (_, relative) => {
    imported += withImports(join(dirname(path), relative), seen);
    return "";
  });
  return imported + body.replace(/^export /gm, "");
}

/** Gives a script its own scope. In a strict block, a name that is declared twice is a syntax error, found here. */
function enclosed(path, condition = "") {
  const script = `(() => {\n"use strict";\n${condition}{\n${withImports(path)}}\n})();\n`;
  new Script(script, { filename: path });
  return script;
}

/** One ES module, since the decoder has only one URL: its WebAssembly is the export `wasmBase64`. */
function hevcDecoder() {
  const folder = "@yume-chan/libde265";
  const wasm = readFileSync(`node_modules/${folder}/libde265.wasm`, "base64");
  return `/*
libde265, Copyright (c) 2013-2014 Struktur AG and 2013-2025 Dirk Farin, as built by Simon Chan.
Licensed under the GNU Lesser General Public License, version 3 <https://www.gnu.org/licenses/lgpl-3.0.html>.
Source: <https://github.com/yume-chan/libde265>
*/
${library(`${folder}/libde265.mjs`)}
export const wasmBase64 = "${wasm}";
`;
}

const dash = "dashjs/dist/modern/umd/dash.all.min.js";
const assets = {
  // A page with several embed scripts gets the core several times.
  core: enclosed("core/main.js", "if (!globalThis.VeskVideo) "),
  "/webcodecsworker.js": enclosed("worker/main.js"),
  "/skins/default.css": text("skins/default.css"),
  "/skins/dev.css": text("skins/default.css") + text("skins/dev.css"),
  "/skins/videojs.css":
    notice("video.js/LICENSE") + library("video.js/dist/video-js.min.css").replace(/@charset.*?;/, ""),
  "/videojs.js": library("video.js/dist/video.min.js"),
  "/hlsjs.js": notice("hls.js/LICENSE") + library("hls.js/dist/hls.min.js"),
  "/flv.js": notice("flv.js/LICENSE") + library("flv.js/dist/flv.min.js"),
  "/dashjs.js": notice("dashjs/LICENSE.md") + library(`${dash}.LICENSE.txt`) + library(dash),
  "/libde265.js": hevcDecoder(),
  "/favicon.ico": icon(),
};
for (const file of readdirSync("modules").filter((name) => name.endsWith(".js")))
  assets[`module/${basename(file, ".js")}`] = enclosed(`modules/${file}`);

/** Compilers read a string literal far faster than a list of numbers. */
function row([name, contents]) {
  const bytes = Buffer.from(contents);
  const octal = (byte) => "\\" + byte.charCodeAt(0).toString(8).padStart(3, "0");
  const pieces = bytes.toString("latin1").match(/.{1,2000}/gs);
  const literal = pieces.map((piece) => `"${piece.replace(/[^ -~]|["\\?]/g, octal)}"`).join("\n");
  return `{"${name}", {\n${literal}, ${bytes.length}}},\n`;
}

writeFileSync(process.argv[2], Object.entries(assets).map(row).join(""));

// The player core's globals.
import { canvasTrack, parseFrame } from "./frames.js";
import { peerScore, peerSupport, receiveFromPeer } from "./peer.js";
import { Playback } from "./playback.js";
import { HLS_TYPES, hlsLibraryScore, mediaSourceSupport, registerPlayer, veskplayers } from "./registry.js";
import { SocketPlayback } from "./socket_playback.js";
import { VeskSkins } from "./ui/skins.js";
import { VeskUtil } from "./util.js";
import { VeskVideo } from "./vesk_video.js";

/** What modules are made of. They are separate scripts, since the server chooses which of them to send. */
VeskVideo.kit = {
  registerPlayer,
  Playback,
  SocketPlayback,
  HLS_TYPES,
  hlsLibraryScore,
  mediaSourceSupport,
  parseFrame,
  canvasTrack,
  peerScore,
  peerSupport,
  receiveFromPeer,
};

const veskPlay = (stream, options) => new VeskVideo(stream, options);

Object.assign(globalThis, { VeskUtil, VeskSkins, veskplayers, VeskVideo, veskPlay });

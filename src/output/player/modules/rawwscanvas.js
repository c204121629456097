// Plays HEVC frames from the control channel in a browser without a decoder for them: libde265 decodes, without sound.
const { registerPlayer, SocketPlayback, canvasTrack, parseFrame } = VeskVideo.kit;
const { event, tracks } = VeskUtil;

const isHevc = (track) => track.codec === "HEVC";

/** `count` NAL units from `at` on, each behind its length. Gives them, and where they end. */
function nalUnits(bytes, lengthSize, at = 0, count = Infinity) {
  const units = [];
  while (units.length < count && at + lengthSize <= bytes.length) {
    const length = bytes.subarray(at, (at += lengthSize)).reduce((sum, byte) => sum * 256 + byte, 0);
    units.push(bytes.subarray(at, (at += length)));
  }
  return [units, at];
}

/** The parameter sets of an hvcC record. */
function parameterSets(record) {
  const sets = [];
  for (let arrays = record[22], at = 23, units; arrays > 0; --arrays) {
    [units, at] = nalUnits(record, 2, at + 3, record[at + 1] * 256 + record[at + 2]);
    sets.push(...units);
  }
  return sets;
}

function videoFrame(picture, { Chroma }) {
  const format = { [Chroma[420]]: "I420", [Chroma[422]]: "I422", [Chroma[444]]: "I444" }[picture.chromaFormat];
  const depth = picture.getBitsPerPixel(0);
  const planes = [0, 1, 2].map((channel) => picture.getImagePlane(channel));
  // The planes lie in the decoder's memory, from which the frame copies them.
  return new VideoFrame(planes[0].bytes.buffer, {
    format: depth > 8 ? `${format}P${depth}` : format,
    codedWidth: planes[0].width,
    codedHeight: planes[0].height,
    timestamp: Number(picture.pts),
    layout: planes.map(({ bytes, stride }) => ({ offset: bytes.byteOffset, stride })),
  });
}

class HevcPlayback extends SocketPlayback {
  #library;
  #decoder;
  #canvas = canvasTrack();
  #track;

  async attach() {
    const { default: initialize, wasmBase64 } = await import(`${this.vesk.host}/libde265.js`);
    this.#library = await initialize({ wasmBinary: Uint8Array.from(atob(wasmBase64), (byte) => byte.charCodeAt(0)) });
    if (this.signal.aborted) return;
    this.#decoder = new this.#library.Decoder();
    event.onAbort(this.signal, () => this.#decoder.delete());
    this.video.srcObject = new MediaStream([this.#canvas.track]);
    await this.connect();
    this.command("play");
  }

  onTracks(selected) {
    const track = selected.findLast(isHevc);
    if (track && this.#track && tracks.index(track) === tracks.index(this.#track)) return;
    this.#track = track;
    this.onSeek();
  }

  onSeek() {
    this.#decoder.reset();
    if (this.#track) for (const unit of parameterSets(tracks.initData(this.#track))) this.#decoder.pushNal(unit, 0n);
  }

  onMedia(bytes) {
    const { track, timestamp, data } = parseFrame(bytes);
    if (!this.#track || track !== tracks.index(this.#track)) return;
    for (const unit of nalUnits(data, 4)[0]) this.#decoder.pushNal(unit, BigInt(timestamp));
    this.#decoder.pushEndOfFrame();
    for (let more = true; more;) {
      const result = this.#decoder.decode();
      this.#drawPictures();
      if (result.error === this.#library.Error.ERROR_WAITING_FOR_INPUT_DATA) return;
      if (!this.#library.isOk(result.error)) return this.vesk.log(this.#library.getErrorText(result.error));
      more = result.more;
    }
  }

  #drawPictures() {
    for (let picture; (picture = this.#decoder.getNextPicture()); picture.delete())
      this.#canvas.draw(videoFrame(picture, this.#library));
  }
}

registerPlayer("rawwscanvas", {
  name: "RAW to Canvas",
  mimes: ["ws/video/h264"],
  isBrowserSupported: (_, source, vesk) =>
    ["WebSocket", "WebAssembly", "VideoFrame"].every((name) => name in globalThis) &&
    tracks.playableTypes(vesk.info, source, isHevc),
  getScore: (name) => (name === "recovery" ? 9 : 0),
  player: HevcPlayback,
});

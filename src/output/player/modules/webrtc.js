// Plays WebRTC that is set up and steered over the control channel. The offer and the answer are each {type, sdp}.
const { registerPlayer, SocketPlayback, peerScore, peerSupport, receiveFromPeer } = VeskVideo.kit;

class WebRtcPlayback extends SocketPlayback {
  #takeAnswer;

  async attach() {
    await this.connect();
    await receiveFromPeer(this, (sdp) => {
      this.command("offer", { sdp });
      return new Promise((resolve) => (this.#takeAnswer = resolve));
    });
  }

  onMessage(message) {
    if (message.type !== "answer") return super.onMessage(message);
    if (message.error) return this.fail(message.error);
    this.#takeAnswer(message.sdp);
  }
}

registerPlayer("webrtc", {
  name: "WebRTC player (WS)",
  mimes: ["webrtc"],
  isBrowserSupported: (...combo) => "WebSocket" in globalThis && peerSupport(...combo),
  getScore: peerScore,
  player: WebRtcPlayback,
});

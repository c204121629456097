// Plays WebRTC that is set up by the WebRTC-HTTP Egress Protocol.
const { registerPlayer, Playback, peerScore, peerSupport, receiveFromPeer } = VeskVideo.kit;
const { event, http } = VeskUtil;

class WhepPlayback extends Playback {
  attach() {
    return receiveFromPeer(this, async (offer) => {
      const headers = { "Content-Type": "application/sdp" };
      const response = await http.request(this.url, { method: "POST", headers, body: offer });
      const session = response.headers.get("Location");
      if (session) event.onAbort(this.signal, () => this.#end(new URL(session, response.url)));
      return response.text();
    });
  }

  #end(session) {
    http.request(session, { method: "DELETE", keepalive: true }).catch((error) => this.vesk.log(error.message));
  }
}

registerPlayer("wheprtc", {
  name: "WebRTC player (WHEP)",
  mimes: ["whep"],
  isBrowserSupported: peerSupport,
  getScore: peerScore,
  player: WhepPlayback,
});

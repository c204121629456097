// Follows a stream's info document over the info websocket, or fetches it once where that cannot be had.
import { after, on, onAbort } from "./events.js";
import { httpGet, withQuery } from "./http.js";

const OPEN_TIMEOUT_SECONDS = 5;
const REOPEN_DELAY_SECONDS = 2;
export const RECONNECT_SECONDS = 30;

export class InfoFeed {
  #url;
  #signal;
  #handlers;
  #socket;

  /** `handlers` are `info(document)`, `failure(error)` and `log(text)`; none is called once `signal` has ended. */
  constructor({ host, stream, query }, handlers, signal) {
    this.#url = withQuery(`${host}/json_${encodeURIComponent(stream)}.js`, query, { metaeverywhere: 1, inclzero: 1 });
    this.#handlers = handlers;
    this.#signal = signal;
    this.#open();
  }

  /** Whether changes will be heard of. */
  get isOpen() {
    return this.#socket?.readyState === 1;
  }

  /** False when there is no socket to carry the report. */
  report(members) {
    if (this.isOpen) this.#socket.send(JSON.stringify(members));
    return this.isOpen;
  }

  #open() {
    let socket;
    try {
      socket = this.#socket = new WebSocket(this.#url.replace(/^http/, "ws"));
    } catch {
      this.#fetch();
      return;
    }
    let hasSpoken = false;
    const receive = ({ data }) => {
      hasSpoken = true;
      this.#deliver(data);
    };
    const closed = () => (hasSpoken ? after(REOPEN_DELAY_SECONDS, () => this.#open(), this.#signal) : this.#fetch());
    on(socket, "message", receive, this.#signal);
    on(socket, "close", closed, this.#signal);
    after(OPEN_TIMEOUT_SECONDS, () => socket.readyState === socket.CONNECTING && socket.close(), this.#signal);
    onAbort(this.#signal, () => socket.close());
  }

  #fetch() {
    this.#handlers.log("No info websocket, fetching the stream info once");
    httpGet(this.#url, this.#signal).then(
      (text) => this.#signal.aborted || this.#deliver(text),
      (error) => this.#signal.aborted || this.#fail(error),
    );
  }

  #fail(error) {
    this.#handlers.failure(error);
    after(RECONNECT_SECONDS, () => this.#open(), this.#signal);
  }

  #deliver(text) {
    let info;
    try {
      info = { ...JSON.parse(text) };
    } catch (error) {
      return this.#fail(error);
    }
    this.#handlers.info(info);
  }
}

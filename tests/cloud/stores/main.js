// Stand-ins for the object stores: node main.js SCHEME PORT FOLDER.
//
// They run in Node.js so that each vendor's own signer can judge every request. Listings come two items to a page.
// Each request is printed, and /later/SECONDS sets the store's clock ahead, which makes tokens and signed URLs lapse.
const http = require('http');
const {clock, load} = require('./store');

const [scheme, port, folder] = process.argv.slice(2);
load(folder);
const answer = require(`./${scheme}`);

function parse(message, body) {
  const [target, search] = message.url.split('?');
  const {method, headers} = message;
  const fields = text => Object.fromEntries(new URLSearchParams(text));
  return {method, headers, body, target, url: `http://${headers.host}${message.url}`, path: decodeURIComponent(target),
          query: fields(search), form: fields(body), origin: `http://127.0.0.1:${port}`};
}

http.createServer(async (message, response) => {
  const request = parse(message, Buffer.concat(await message.toArray()).toString());
  console.log(request.method, request.url);
  if (request.path.startsWith('/later/')) {
    clock.ahead += Number(request.path.slice('/later/'.length));
    return response.end();
  }
  const {status = 200, headers = {}, body = ''} = await answer(request);
  const bytes = Buffer.from(body);
  response.writeHead(status, {'content-length': bytes.length, ...headers}).end(bytes);
}).listen(port, '127.0.0.1');

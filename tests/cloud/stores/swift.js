// The container "films" of the account /v1/AUTH_a, behind a proxy at /store. The folder "films" has a marker object.
const {execFileSync} = require('child_process');
const {allKeys, clock, download, isFolder, isLive, json, page, secretOf} = require('./store');

const client = `
import sys, swiftclient.utils
print(swiftclient.utils.generate_temp_url(*sys.argv[1:4], 'GET', absolute=True, digest=sys.argv[4]), end='')`;

function isTemporaryUrl(path, {temp_url_sig: signature = '', temp_url_expires: expiry}) {
  const digest = {40: 'sha1', 64: 'sha256', 128: 'sha512'}[signature.length];
  if (!digest || clock.now() > expiry) return false;
  const url = execFileSync('/usr/bin/python3', ['-c', client, path, expiry, secretOf('OWN'), digest]).toString();
  const [, expected, base64] = url.match(/temp_url_sig=(sha512:(.*)|.*)&/);
  return signature === (base64 ? Buffer.from(base64, 'base64url').toString('hex') : expected);
}

function list({prefix, marker, limit}) {
  const {items} = page(prefix, marker, limit, [...allKeys(), ...(isFolder('films') ? ['films'] : [])]);
  const typeOf = key => key === 'films' ? 'application/directory' : 'video/mp4';
  return json(
      items.map(({key, dir, size}) => dir ? {subdir: key} : {name: key, bytes: size, content_type: typeOf(key)}));
}

module.exports = request => {
  const path = request.path.replace('/store', ''), key = path.replace(/^\/v1\/AUTH_a\/films\/?/, '');
  if (!isLive(request.headers['x-auth-token']) && !(key && isTemporaryUrl(path, request.query)))
    return {status: 401, body: '<html><h1>Unauthorized</h1></html>'};
  if (key === 'films') return {headers: {'content-type': 'application/directory'}};
  return key ? download(request, key) ?? {status: 404} : list(request.query);
};

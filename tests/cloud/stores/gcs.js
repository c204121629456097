// The bucket "films", the token endpoint and the metadata service. The service account's key is in $ACCOUNT_KEY.
const crypto = require('crypto');
const {clock, compactSeconds, fault, grantIf, hasLiveBearer, serveBucket} = require('./store');

const account = {client_email: 'player@example.com', private_key: process.env.ACCOUNT_KEY};
const scope = 'https://www.googleapis.com/auth/devstorage.read_write';

function isAssertion(jwt) {
  const [head, claims, signature] = jwt.split('.'), decode = part => JSON.parse(Buffer.from(part, 'base64url'));
  const expected = crypto.sign('sha256', Buffer.from(`${head}.${claims}`), account.private_key).toString('base64url');
  const {iss, aud, iat, exp, scope: asked} = decode(claims);
  return signature === expected && decode(head).alg === 'RS256' && iss === account.client_email && asked === scope &&
         aud === 'https://oauth2.googleapis.com/token' && Math.abs(iat - Date.now() / 1000) < 900 && exp - iat === 3600;
}

function deservesToken(form) {
  if (form.grant_type === 'urn:ietf:params:oauth:grant-type:jwt-bearer') return isAssertion(form.assertion);
  return form.grant_type === 'refresh_token' && form.refresh_token === 'lasting' && form.client_secret === 'hush';
}

async function isSignedUrl({headers, query}, key) {
  if (!query['X-Goog-Signature']) return false;
  const {Storage} = require('@google-cloud/storage');
  const start = compactSeconds(query['X-Goog-Date']), end = start + Number(query['X-Goog-Expires']);
  const bucket = new Storage({credentials: account}).bucket('films');
  const {URLSigner} = require(require.resolve('@google-cloud/storage').replace('index', 'signer'));
  const signer = new URLSigner(bucket.storage.authClient, bucket, {name: key}, bucket.storage);
  // The package leaves the port out of the host, and signs no URL that has lapsed.
  signer.getCanonicalHeaders = () => `host:${headers.host}\n`;
  if (clock.now() >= end) return false;
  const url =
      await signer.getSignedUrl({version: 'v4', method: 'GET', accessibleAt: start * 1000, expires: end * 1000});
  return new URL(url).searchParams.get('X-Goog-Signature') === query['X-Goog-Signature'];
}

module.exports = async request => {
  const {path, headers} = request, key = path.replace(/^\/films\/?/, '');
  if (path === '/token') return grantIf(deservesToken(request.form));
  if (path.startsWith('/computeMetadata/v1/instance/service-accounts/'))
    return grantIf(headers['metadata-flavor'] === 'Google' && /\/(default|player@example.com)\/token$/.test(path));
  return hasLiveBearer(request) || await isSignedUrl(request, key) ? serveBucket(request, key)
                                                                   : fault(401, 'AuthenticationRequired');
};

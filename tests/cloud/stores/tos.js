const fs = require('fs');
const {createRequire} = require('module');
const {bucketListing, clock, compactSeconds, download, json, secretOf} = require('./store');

// The package keeps its signer to itself.
const bundle = require.resolve('@volcengine/tos-sdk/dist/tos.cjs.development.js');
const {SignersV4, ISigV4Credentials, getSortedQueryString} = new Function('require', 'exports', `
  ${fs.readFileSync(bundle)}
  return {SignersV4, ISigV4Credentials, getSortedQueryString};`)(createRequire(bundle), {});

function isSigned({method, headers, path, query: {'X-Tos-Signature': signature, ...query}}) {
  const id = (query['X-Tos-Credential'] ?? headers.authorization?.split('=')[1])?.split('/')[0];
  const token = query['X-Tos-Security-Token'] ?? headers['x-tos-security-token'];
  const key = new ISigV4Credentials(token, secretOf(id, token), id);
  const signer = new SignersV4({algorithm: 'TOS4-HMAC-SHA256', region: 'cn-beijing', serviceName: 'tos'}, key);
  const datetime = query['X-Tos-Date'] ?? headers['x-tos-date'] ?? '';
  const signed = {method, headers, datetime, path: signer.getEncodePath(encodeURIComponent(path)),
                  query: getSortedQueryString(query)};
  if (signature)
    return signature === signer.authorization(signed, key) &&
           clock.now() < compactSeconds(datetime) + Number(query['X-Tos-Expires']);
  signer.hexEncodedBodyHash = () => headers['x-tos-content-sha256'];
  return headers.authorization === signer.signature(signed);
}

module.exports = request => {
  if (!isSigned(request)) return json({Code: 'SignatureDoesNotMatch', Message: 'No.'}, 403);
  const key = request.path.replace(request.headers.host.startsWith('127.') ? /^\/films\/?/ : /^\//, '');
  return key ? download(request, key) ?? json({Code: 'NoSuchKey'}, 404) : json(bucketListing(request.query));
};

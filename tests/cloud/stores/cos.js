const {getAuth} = require('cos-nodejs-sdk-v5/sdk/util');
const {clock, fault, secretOf, serveBucket} = require('./store');

module.exports = request => {
  const {method, headers, query, path} = request;
  const inUrl = Object.entries(query).filter(([name]) => name.startsWith('q-')).map(pair => pair.join('=')).join('&');
  const given = headers.authorization ?? inUrl, fields = Object.fromEntries(new URLSearchParams(given));
  const expected = getAuth({
    SecretId: fields['q-ak'] ?? 'none',
    SecretKey: secretOf(fields['q-ak'], (inUrl ? query : headers)['x-cos-security-token']),
    KeyTime: fields['q-key-time'], Method: method, Pathname: path, Headers: headers, Query: inUrl ? {} : query,
  });
  if (given !== expected) return fault(403, 'SignatureDoesNotMatch');
  const [start, end] = fields['q-key-time'].split(';');
  return start <= clock.now() && clock.now() < end ? serveBucket(request, path.slice(1)) : fault(403, 'AccessDenied');
};

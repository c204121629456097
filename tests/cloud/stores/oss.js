// The bucket "films" in cn-beijing, and the token service.
const sdk = require('ali-oss/lib/common/signUtils');
const {clock, compactSeconds, fault, files, isFreshHttpDate, json, secretOf, serveBucket} = require('./store');

function signedV4({method, headers, query}, key) {
  const {'x-oss-signature': signature, ...queries} = query;
  const fields = signature ? query : headers;
  const id = (query['x-oss-credential'] ?? headers.authorization.split('=')[1]).split('/')[0];
  const expected = sdk.authorizationV4(id, secretOf(id, fields['x-oss-security-token']), 'cn-beijing', method,
                                       {headers, queries}, 'films', key);
  if (!signature) return headers.authorization === expected && headers['x-oss-content-sha256'] === 'UNSIGNED-PAYLOAD';
  const given = `${query['x-oss-signature-version']} Credential=${query['x-oss-credential']},Signature=${signature}`;
  return given === expected &&
         clock.now() < compactSeconds(query['x-oss-date']) + Number(query['x-oss-expires']);
}

function signedV1({method, headers, query}, key) {
  const resource = `/films/${key}`;
  if (query.Signature) {
    const token = query['security-token'], options = {method, ...(token && {'security-token': token})};
    const secret = secretOf(query.OSSAccessKeyId, token);
    return query.Signature === sdk._signatureForURL(secret, options, resource, query.Expires).Signature &&
           clock.now() < query.Expires;
  }
  const id = headers.authorization?.match(/ (.*):/)?.[1];
  const text = sdk.buildCanonicalString(method, resource, {headers}, headers.date);
  return headers.authorization === sdk.authorization(id, secretOf(id, headers['x-oss-security-token']), text) &&
         isFreshHttpDate(headers.date);
}

function assumeRole({Signature, ...form}) {
  const signer = require('ali-oss/lib/sts').prototype;
  const proven = form.Action === 'AssumeRoleWithOIDC'
      ? form.OIDCProviderArn === 'provider' && form.OIDCToken === 'identity'
      : form.ExternalId === 'x y*' && Signature === signer._getSignature('POST', form, secretOf(form.AccessKeyId));
  if (!proven || form.RoleArn !== 'acs:ram::1:role/r' || !form.RoleSessionName)
    return json({Code: 'NoPermission'}, 400);
  return json({Credentials: {AccessKeyId: 'LENT', AccessKeySecret: 'lent-secret', SecurityToken: 'to/ken+=',
                             Expiration: '2999-01-01T00:00:00Z'}});
}

module.exports = request => {
  const {headers, query} = request;
  if (request.method === 'POST') return assumeRole(request.form);
  const key = request.path.replace(headers.host.startsWith('127.') ? /^\/films\/?/ : /^\//, '');
  const v4 = query['x-oss-signature'] || headers.authorization?.startsWith('OSS4');
  if (!v4 && headers.host.includes('cn-beijing')) return fault(403, 'AccessDenied');
  if (!(v4 ? signedV4 : signedV1)(request, key)) return fault(403, 'SignatureDoesNotMatch');
  if (headers['x-oss-range-behavior'] !== 'standard' && headers.range?.split('-')[1] >= files.get(key)?.length)
    delete headers.range;
  return serveBucket(request, key);
};

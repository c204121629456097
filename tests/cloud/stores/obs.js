// The bucket "films", under its regional host or under any other as its own domain.
const Utils = require('esdk-obs-nodejs/lib/utils');
const {at, clock, fault, isFreshHttpDate, secretOf, serveBucket} = require('./store');

const context = {signature: 'obs', headerPrefix: 'x-obs-', headerMetaPrefix: 'x-obs-meta-', authPrefix: 'OBS'};

function isSigned({method, headers, query, path}) {
  const host = headers.host.split(':')[0], isCname = !host.endsWith('.myhuaweicloud.com'), key = path.slice(1);
  const ak = query.AccessKeyId ?? headers.authorization?.match(/ (.*):/)?.[1];
  const signer = Object.assign(new Utils({isLevelEnabled: () => false}), {
    ak, sk: secretOf(ak), isCname, server: host.replace('films.', ''), port: 443, signatureContext: context,
  });
  if (query.Signature) {
    const {SignedUrl} =
        at(query.Expires - 1, () => signer.createV2SignedUrlSync({Bucket: 'films', Key: key, Expires: 1}));
    return new URL(SignedUrl).searchParams.get('Signature') === query.Signature && clock.now() < query.Expires;
  }
  const uri = `${isCname ? '' : '/films'}/${signer.encodeURIWithSafe(key, '/')}`;
  const signed = {method, uri, headers: {Host: host, Date: headers.date}};
  signer.doAuth(signed, '', context);
  return signed.headers.Authorization === headers.authorization && isFreshHttpDate(headers.date);
}

module.exports = request =>
    isSigned(request) ? serveBucket(request, request.path.slice(1)) : fault(403, 'SignatureDoesNotMatch');

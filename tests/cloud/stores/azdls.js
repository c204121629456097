// Also the tenant's token endpoint, and the Blob service's delegation keys.
const blobSas = require('azurite/dist/src/blob/authentication/IBlobSASSignatureValues');
const {accountKey, hasGivenSas, hasSharedKey, isUnexpired} = require('./azure');
const {download, grantIf, hasLiveBearer, isFolder, json, page, seal, secretOf, unseal, xml} = require('./store');

const refuse = (status, code) => json({error: {code, message: 'No.\nRequestId:1'}}, status);
const delegationKey = Buffer.from('delegated');

function hasBlobSas(request, blobName) {
  const {query} = request;
  if (!isUnexpired(request) || query.sp !== 'r') return false;
  const values = {
    version: query.sv, expiryTime: query.se, permissions: query.sp, containerName: 'films', blobName,
    signedResource: query.sr,
    signedObjectId: query.skoid, signedTenantId: query.sktid, signedStartsOn: query.skt, signedExpiresOn: query.ske,
    signedService: query.sks, signedVersion: query.skv,
  };
  const [expected] = query.skoid ? blobSas.generateBlobSASSignatureWithUDK(values, query.sr, 'ann', delegationKey)
                                 : blobSas.generateBlobSASSignature(values, query.sr, 'ann', accountKey);
  return query.sig === expected;
}

function delegate(wish) {
  const [, SignedStart, SignedExpiry] = wish.match(/<KeyInfo><Start>(.*)<\/Start><Expiry>(.*)<\/Expiry>/);
  return {body: xml({UserDelegationKey: {SignedOid: 'o', SignedTid: 't', SignedStart, SignedExpiry, SignedService: 'b',
                                         SignedVersion: '2020-12-06', Value: delegationKey.toString('base64')}})};
}

function list({directory, continuation, maxResults}) {
  if (!isFolder(directory)) return refuse(404, 'PathNotFound');
  const {items, last} = page(directory && `${directory}/`, unseal(continuation), maxResults);
  const paths = items.filter(({name}) => name).map(({key, dir, size}) => (
      {name: key.replace(/\/$/, ''), contentLength: String(size), ...(dir && {isDirectory: 'true'})}));
  return json({paths}, 200, last ? {'x-ms-continuation': seal(last)} : {});
}

module.exports = request => {
  const {path, query, form} = request, key = path.replace(/^\/films\/?/, '');
  if (path === '/tenant/oauth2/v2.0/token')
    return grantIf(form.grant_type === 'client_credentials' && form.client_secret === secretOf(form.client_id) &&
                   form.scope === 'https://storage.azure.com/.default');
  if (request.headers.authorization?.startsWith('Bearer')) {
    if (!hasLiveBearer(request)) return refuse(401, 'InvalidAuthenticationInfo');
    if (query.comp === 'userdelegationkey' && !request.headers.host.includes('.dfs.')) return delegate(request.body);
  } else if (!hasSharedKey(request) && !hasGivenSas(request) && !hasBlobSas(request, key)) {
    return refuse(403, 'AuthenticationFailed');
  }
  if (query.resource === 'filesystem' && query.recursive === 'false') return list(query);
  if (isFolder(key)) return {headers: {'x-ms-resource-type': 'directory'}};
  return download(request, key, {'x-ms-resource-type': 'file'}) ?? refuse(404, 'PathNotFound');
};

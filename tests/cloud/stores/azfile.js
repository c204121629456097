const {credential, hasGivenSas, hasSharedKey, isUnexpired, sdk} = require('./azure');
const {download, fault, isFolder, page, seal, unseal, xml} = require('./store');

function hasFileSas(request, filePath) {
  if (!isUnexpired(request)) return false;
  const {sv, se, sp, sr, sig} = request.query;
  const wish = {version: sv, expiresOn: new Date(se), permissions: sdk.FileSASPermissions.parse(sp),
                shareName: 'films', filePath};
  return sp === 'r' && sr === 'f' && sig === sdk.generateFileSASQueryParameters(wish, credential).signature;
}

module.exports = request => {
  const {query} = request, key = request.path.replace(/^\/films\/?/, '');
  if (!hasSharedKey(request) && !hasGivenSas(request) && !hasFileSas(request, key))
    return fault(403, 'AuthenticationFailed');
  if (query.restype !== 'directory' || query.comp !== 'list')
    return download(request, key) ?? fault(404, 'ResourceNotFound');
  if (!isFolder(key)) return fault(404, 'ResourceNotFound');

  const {folders, objects, last} = page(key && `${key}/`, unseal(query.marker), query.maxresults);
  const Entries = {Directory: folders.filter(({name}) => name).map(({name}) => ({Name: name})),
                   File: objects.map(({name, size}) => ({Name: name, Properties: {'Content-Length': size}}))};
  return {body: xml({EnumerationResults: {Entries, NextMarker: seal(last) ?? ''}})};
};

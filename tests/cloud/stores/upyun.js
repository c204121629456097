const sdk = require('upyun');
const {download, files, isFolder, isFreshHttpDate, json, page, seal, secretOf, unseal} = require('./store');

const owner = new sdk.Service('films', 'OWN', secretOf('OWN'));

module.exports = request => {
  const {method, headers} = request, key = request.path.replace(/^\/films\/?/, '');
  const expected = sdk.sign.genSign(owner, {method, path: request.target, date: headers.date});
  if (headers.authorization !== expected || !isFreshHttpDate(headers.date))
    return json({msg: 'signature error', code: 40100005}, 401);
  if (files.has(key)) {
    const facts = {'x-upyun-file-type': 'file', 'x-upyun-file-size': files.get(key).length};
    return method === 'HEAD' ? {headers: facts} : download(request, key);
  }
  if (!isFolder(key)) return json({msg: 'file or directory not found', code: 40400001}, 404);
  if (method === 'HEAD') return {headers: {'x-upyun-file-type': 'folder'}};

  const {items, last} = page(key && key.replace(/\/?$/, '/'), unseal(headers['x-list-iter']), headers['x-list-limit']);
  const iter = seal(last) ?? 'g2gCZAAEbmV4dGQAA2VvZg', more = {'x-upyun-list-iter': iter};
  if (headers.accept !== 'application/json') return {headers: more, body: items.map(item => item.name).join('\n')};
  const listed = items.map(({name, dir, size}) => ({name, type: dir ? 'folder' : 'video/mp4', length: size}));
  return json({files: listed, iter}, 200, more);
};

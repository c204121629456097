// One host authorises; another takes calls, and a third downloads.
const {allKeys, download, isLive, issueToken, json, page, secretOf} = require('./store');

const refuse = (status, code) => json({status, code, message: 'No.'}, status);
/** The prefixes that download tokens are good for. */
const prefixes = new Map();

const calls = {
  b2_list_file_names({prefix = '', startFileName = '', maxFileCount}) {
    const {items, last} = page(prefix, '', maxFileCount, allKeys().filter(key => key >= startFileName));
    const files =
        items.map(({key, dir, size}) => ({fileName: key, action: dir ? 'folder' : 'upload', contentLength: size}));
    return json({files, nextFileName: last ? page(prefix, last).items[0].key : null});
  },
  b2_get_download_authorization({fileNamePrefix, validDurationInSeconds}) {
    const authorizationToken = issueToken(validDurationInSeconds);
    prefixes.set(authorizationToken, fileNamePrefix);
    return json({authorizationToken});
  },
};

module.exports = request => {
  const {headers, query, path, origin} = request, host = headers.host.split(':')[0];
  if (host === 'api.backblazeb2.com' && path === '/b2api/v2/b2_authorize_account') {
    if (headers.authorization !== `Basic ${btoa(`OWN:${secretOf('OWN')}`)}`) return refuse(401, 'unauthorized');
    return json({authorizationToken: issueToken(86400), apiUrl: origin,
                 downloadUrl: origin.replace('127.0.0.1', 'localhost')});
  }
  const token = headers.authorization ?? query.Authorization;
  if (!isLive(token)) return refuse(401, 'expired_auth_token');
  if (host === '127.0.0.1')
    return query.bucketId === 'b1' ? calls[path.replace('/b2api/v2/', '')](query) : refuse(400, 'bad_bucket_id');
  const key = path.replace('/file/films/', '');
  if (query.Authorization && !key.startsWith(prefixes.get(token))) return refuse(401, 'unauthorized');
  return download(request, key) ?? refuse(404, 'not_found');
};

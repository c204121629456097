// What all stand-ins share: the files, the clock, keys and tokens.
const fs = require('fs');

const files = new Map();
/** Folders without files, which only some stores can have. */
const emptyFolders = [];

function load(folder, prefix = '') {
  const items = fs.readdirSync(folder, {withFileTypes: true});
  if (!items.length) emptyFolders.push(prefix);
  for (const item of items) {
    if (item.isDirectory()) load(`${folder}/${item.name}`, `${prefix}${item.name}/`);
    else files.set(prefix + item.name, fs.readFileSync(`${folder}/${item.name}`));
  }
}

const allKeys = () => [...files.keys(), ...emptyFolders];
const isFolder = path => !path || allKeys().some(key => key.startsWith(path.replace(/\/?$/, '/')));

/** One page of the level below `prefix`, with the keys beyond `after`. A folder's key ends in "/". */
function page(prefix = '', after = '', limit = 1000, keys = allKeys()) {
  const level = keys.filter(key => key.startsWith(prefix))
                    .map(key => prefix + key.slice(prefix.length).replace(/\/.*/, '/'));
  const rest = [...new Set(level)].sort().filter(key => key > after);
  const items = rest.slice(0, Math.min(limit, 2)).map(key => ({
    key, name: key.slice(prefix.length).replace('/', ''), dir: key.endsWith('/'), size: files.get(key)?.length ?? 0,
  }));
  const last = rest.length > items.length ? items.at(-1).key : undefined;
  return {folders: items.filter(item => item.dir), objects: items.filter(item => !item.dir), items, last};
}

/** Positions in a listing, as opaque as the real ones. */
const seal = key => key && `+/${Buffer.from(key).toString('base64')}`;
const unseal = token => token && Buffer.from(token.slice(2), 'base64').toString();

/** The file, or the range of it that was asked for; nothing when there is none. */
function download(request, key, headers = {}) {
  const bytes = files.get(key);
  if (!bytes || !request.headers.range) return bytes && {headers, body: bytes};
  const [first, wanted] = request.headers.range.match(/\d+/g).map(Number);
  if (first >= bytes.length) return {status: 416};
  const last = Math.min(wanted, bytes.length - 1);
  return {status: 206, headers: {...headers, 'content-range': `bytes ${first}-${last}/${bytes.length}`},
          body: bytes.subarray(first, last + 1)};
}

const escape = text => String(text).replace(/[&<>']/g, c => `&#${c.charCodeAt(0)};`);
/** An array repeats its element. */
const xml = value => typeof value !== 'object' ? escape(value) : Object.entries(value).map(
    ([name, inner]) => [inner ?? []].flat().map(item => `<${name}>${xml(item)}</${name}>`).join('')).join('');
const json = (value, status = 200, headers = {}) => ({status, headers, body: JSON.stringify(value)});
const fault = (status, Code) => ({status, body: xml({Error: {Code, Message: 'No.'}})});

/** A listing as S3 has it, paged by marker or by token. */
function bucketListing(query) {
  if (query.delimiter !== '/') throw Error('the listing is not of one level');
  const byToken = query['list-type'] === '2';
  const {folders, objects, last} =
      page(query.prefix, byToken ? unseal(query['continuation-token']) : query.marker, query['max-keys']);
  return {IsTruncated: !!last, ...(byToken ? {NextContinuationToken: seal(last)} : {NextMarker: last}),
          Contents: objects.map(({key, size}) => ({Key: key, Size: size})),
          CommonPrefixes: folders.map(({key}) => ({Prefix: key}))};
}

const serveBucket = (request, key) => key ? download(request, key) ?? fault(404, 'NoSuchKey')
                                          : {body: xml({ListBucketResult: bucketListing(request.query)})};

const clock = {ahead: 0, now: () => Date.now() / 1000 + clock.ahead};
/** Of "20240131T235959Z". */
const compactSeconds = text => Date.parse(text?.replace(/(....)(..)(..T..)(..)/, '$1-$2-$3:$4:')) / 1000;
const isFreshHttpDate = text => new Date(text).toUTCString() === text && Math.abs(Date.parse(text) - Date.now()) < 9e5;

/** Runs a signer that reads the time itself. */
function at(seconds, sign) {
  const RealDate = Date;
  globalThis.Date = class extends RealDate {
    constructor(...time) { super(...(time.length ? time : [seconds * 1000])); }
  };
  try {
    return sign();
  } finally {
    globalThis.Date = RealDate;
  }
}

/** The secret of a known key that comes with its token, if it has one; else one that fits no signature. */
const secretOf = (id, token = '') => ({'OWN:': 'se/cr+et', 'LENT:to/ken+=': 'lent-secret'})[`${id}:${token}`] ?? 'none';

const tokens = new Map([['given-token', Infinity]]);
function issueToken(seconds = 3600) {
  const token = `issued-${tokens.size}`;
  tokens.set(token, clock.now() + Number(seconds));
  return token;
}
const isLive = token => tokens.get(token) > clock.now();
const hasLiveBearer = request => isLive(request.headers.authorization?.match(/^Bearer (.*)/)?.[1]);
/** The answer of an OAuth token endpoint. */
const grantIf = deserved =>
    deserved ? json({access_token: issueToken(), expires_in: 3600}) : json({error: 'invalid_grant'}, 400);

module.exports = {allKeys, at, bucketListing, clock, compactSeconds, download, fault, files, grantIf, hasLiveBearer,
                  isFolder, isFreshHttpDate, isLive, issueToken, json, load, page, seal, secretOf, serveBucket, unseal,
                  xml};

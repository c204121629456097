// The account "ann", whose container or share is "films".
const sdk = require('@azure/storage-file-share');
const {at, clock, isFreshHttpDate, secretOf} = require('./store');

const accountKey = Buffer.from(secretOf('OWN'));
const credential = new sdk.StorageSharedKeyCredential('ann', accountKey.toString('base64'));

function hasSharedKey({method, url, headers}) {
  const copy = {...headers};
  const view = {
    get: name => copy[name.toLowerCase()],
    set: (name, value) => { copy[name.toLowerCase()] = value; },
    headersArray: () => Object.entries(copy).map(([name, value]) => ({name, value})),
  };
  at(Date.parse(headers['x-ms-date']) / 1000, () => credential.create().signRequest({method, url, headers: view}));
  return copy.authorization === headers.authorization && isFreshHttpDate(headers['x-ms-date']) &&
         headers['x-ms-version'];
}

const hasGivenSas = ({query}) => query.sig === 'gi/ven+sig=';
const isUnexpired = ({query}) => clock.now() < Date.parse(query.se) / 1000;

module.exports = {accountKey, credential, hasGivenSas, hasSharedKey, isUnexpired, sdk};

// Run as a program, it prints a SAS token for all blobs of the account.
if (require.main === module) {
  const wish = {version: '2020-12-06', services: 'b', resourceTypes: 'co', expiresOn: new Date('2999-01-01'),
                permissions: sdk.AccountSASPermissions.parse('rwlc')};
  process.stdout.write(sdk.generateAccountSASQueryParameters(wish, credential).toString());
}

// Writes unreadable_encrypted.xlsx: students.xlsx saved with the opening
// password "1234" in Office's agile encryption (a compound file holding
// EncryptionInfo and EncryptedPackage), as Excel writes it, by the npm
// package officecrypto-tool (0.0.19), and checks that it decrypts back.
// Run, in a scratch folder:
//   npm install officecrypto-tool@0.0.19
//   node PATH/TO/tests/data/app/make_encrypted_xlsx.js
const fs = require('fs');
const path = require('path');
const officeCrypto = require(require.resolve('officecrypto-tool', {paths: [process.cwd()]}));

(async () => {
  const here = __dirname;
  const plain = fs.readFileSync(path.join(here, 'students.xlsx'));
  const sealed = await officeCrypto.encrypt(plain, {password: '1234'});
  const back = await officeCrypto.decrypt(sealed, {password: '1234'});
  if (Buffer.compare(back, plain) !== 0) throw new Error('does not decrypt back');
  fs.writeFileSync(path.join(here, 'unreadable_encrypted.xlsx'), sealed);
})();

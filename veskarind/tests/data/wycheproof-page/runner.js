// Runs Wycheproof's ECDH and ECDSA test files through crypto.subtle and hands one result per case
// to the test host (the web-platform-tests runner's report function), as
// {"status": 0, "message": null, "tests": [{"name": "FILE tcId N", "status": 0|1, "message": ...}]}.
// The files to run come from the query: ?files=a.json,b.json. "valid" cases must give the listed
// shared secret or a true verification, "invalid" ones a refusal (a rejected import or derivation,
// a false verification); "acceptable" ones pass either way, with what happened in the message.
"use strict";

const subtle = crypto.subtle;
const Curves = {
  secp256r1: { name: "P-256", bytes: 32, oid: "06082a8648ce3d030107" },
  secp384r1: { name: "P-384", bytes: 48, oid: "06052b81040022" },
  secp521r1: { name: "P-521", bytes: 66, oid: "06052b81040023" },
};
// The JSON Web Key files name their curves as Web Crypto does.
Curves["P-256"] = Curves.secp256r1;
Curves["P-384"] = Curves.secp384r1;
Curves["P-521"] = Curves.secp521r1;

function hexToBytes(hex) {
  const bytes = new Uint8Array(hex.length >> 1);
  for (let i = 0; i < bytes.length; ++i)
    bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}

function bytesToHex(buffer) {
  const bytes = new Uint8Array(buffer);
  let hex = "";
  for (const byte of bytes)
    hex += (byte < 16 ? "0" : "") + byte.toString(16);
  return hex;
}

// DER: a tag, its length and content, all in hex.
function der(tag, contentHex) {
  const length = contentHex.length / 2;
  let lengthHex;
  if (length < 128)
    lengthHex = length.toString(16).padStart(2, "0");
  else if (length < 256)
    lengthHex = "81" + length.toString(16).padStart(2, "0");
  else
    lengthHex = "82" + length.toString(16).padStart(4, "0");
  return tag + lengthHex + contentHex;
}

// The PKCS#8 form of a bare private scalar (the public key left out: the importer derives it).
// Wycheproof writes scalars as signed big-endian integers, sometimes with a leading zero byte.
function pkcs8OfScalar(curve, scalarHex) {
  let hex = scalarHex.replace(/^(00)+/, "");
  if (hex.length > curve.bytes * 2)
    return null;
  hex = hex.padStart(curve.bytes * 2, "0");
  const ecPrivateKey = der("30", "020101" + der("04", hex));
  const algorithm = der("30", "06072a8648ce3d0201" + curve.oid);
  return hexToBytes(der("30", "020100" + algorithm + der("04", ecPrivateKey)));
}

function describe(error) {
  return error && error.name ? error.name + ": " + error.message : String(error);
}

// The ECDH case's private key and the peer's public key, each imported in the file's form.
async function ecdhKeys(schema, curve, test, privateKeys) {
  const algorithm = { name: "ECDH", namedCurve: curve.name };
  let privateKey;
  if (schema.startsWith("ecdh_webcrypto")) {
    privateKey = await subtle.importKey("jwk", test.private, algorithm, false, ["deriveBits"]);
  } else {
    privateKey = privateKeys.get(test.private);
    if (privateKey === undefined) {
      const pkcs8 = pkcs8OfScalar(curve, test.private);
      if (pkcs8 === null)
        throw new Error("the private scalar is too long for the curve");
      privateKey = await subtle.importKey("pkcs8", pkcs8, algorithm, false, ["deriveBits"]);
      privateKeys.set(test.private, privateKey);
    }
  }
  let publicKey;
  if (schema.startsWith("ecdh_webcrypto"))
    publicKey = await subtle.importKey("jwk", test.public, algorithm, true, []);
  else if (schema.startsWith("ecdh_ecpoint"))
    publicKey = await subtle.importKey("raw", hexToBytes(test.public), algorithm, true, []);
  else
    publicKey = await subtle.importKey("spki", hexToBytes(test.public), algorithm, true, []);
  return { privateKey, publicKey };
}

// What the case did: { accepted, message }.
async function runEcdhCase(schema, curve, test, privateKeys) {
  try {
    const { privateKey, publicKey } = await ecdhKeys(schema, curve, test, privateKeys);
    const bits = await subtle.deriveBits({ name: "ECDH", public: publicKey }, privateKey, curve.bytes * 8);
    const shared = bytesToHex(bits);
    if (shared !== test.shared)
      return { accepted: true, wrong: true, message: "derived " + shared + ", expected " + test.shared };
    return { accepted: true, message: "derived the shared secret" };
  } catch (error) {
    return { accepted: false, message: describe(error) };
  }
}

async function runEcdsaGroup(group, curve, results, fileName) {
  const algorithm = { name: "ECDSA", namedCurve: curve.name };
  let key;
  let importError = null;
  try {
    key = await subtle.importKey("spki", hexToBytes(group.publicKeyDer), algorithm, false, ["verify"]);
  } catch (error) {
    importError = error;
  }
  for (const test of group.tests) {
    let outcome;
    if (importError !== null) {
      outcome = { accepted: false, message: "the group's key was refused: " + describe(importError) };
    } else {
      try {
        const verified = await subtle.verify({ name: "ECDSA", hash: group.sha }, key, hexToBytes(test.sig),
                                             hexToBytes(test.msg));
        outcome = { accepted: verified, message: verified ? "verified" : "not verified" };
      } catch (error) {
        // A signature verify cannot use is a false result, never a rejection.
        outcome = { accepted: false, rejected: true, message: describe(error) };
      }
    }
    results.push(judge(fileName, test, outcome));
  }
}

function judge(fileName, test, outcome) {
  let passed;
  if (test.result === "acceptable")
    passed = !outcome.wrong;
  else if (test.result === "valid")
    passed = outcome.accepted && !outcome.wrong;
  else
    passed = !outcome.accepted && !outcome.rejected;
  const message = test.result + " (" + test.comment + "): " + outcome.message;
  return { name: fileName + " tcId " + test.tcId, status: passed ? 0 : 1, message: passed ? null : message };
}

async function runFile(fileName, results) {
  const response = await fetch(fileName);
  if (!response.ok)
    throw new Error(fileName + " could not be read (" + response.status + ")");
  const file = await response.json();
  for (const group of file.testGroups) {
    const curveName = group.curve || (group.publicKey && group.publicKey.curve);
    const curve = Curves[curveName];
    if (curve === undefined)
      throw new Error(fileName + " names an unknown curve " + curveName);
    if (file.schema.startsWith("ecdsa_p1363")) {
      await runEcdsaGroup(group, curve, results, fileName);
    } else if (file.schema.startsWith("ecdh")) {
      const privateKeys = new Map();
      for (const test of group.tests)
        results.push(judge(fileName, test, await runEcdhCase(file.schema, curve, test, privateKeys)));
    } else {
      throw new Error(fileName + " has a schema this page does not run: " + file.schema);
    }
  }
}

async function main() {
  const files = (new URLSearchParams(location.search).get("files") || "").split(",").filter(name => name);
  const results = [];
  let status = 0;
  let message = null;
  try {
    for (const fileName of files)
      await runFile(fileName, results);
  } catch (error) {
    status = 1;
    message = describe(error);
  }
  const failed = results.filter(result => result.status !== 0).length;
  document.getElementById("status").textContent =
    (status === 0 ? "Done: " : "Stopped (" + message + "): ") + (results.length - failed) + " of " + results.length + " pass";
  const report = JSON.stringify({ status, message, tests: results });
  if (typeof window.__veskarindWptReport === "function")
    window.__veskarindWptReport(report);
}

main();

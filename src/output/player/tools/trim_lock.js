// Keeps only the libraries themselves in the lock file: their ready-made bundles already hold what they depend on.
import { readFileSync, writeFileSync } from "node:fs";

const lock = JSON.parse(readFileSync("package-lock.json"));
const packages = { "": lock.packages[""] };
for (const name of Object.keys(packages[""].dependencies)) {
  const { version, integrity, license } = lock.packages[`node_modules/${name}`];
  packages[`node_modules/${name}`] = { version, integrity, license };
}
writeFileSync("package-lock.json", JSON.stringify({ ...lock, packages }, null, 2) + "\n");

// Times @garmin/fitsdk's Decoder on one FIT file, the reference the FIT import benchmark compares with.
// Run by hand where node and the package are present (no network needed once installed):
//   node bench/fit_sdk_decode.mjs <dir>/node_modules/@garmin/fitsdk/src/index.js FILE.fit [RUNS]
// Prints the median and best decode times in milliseconds of RUNS decodes after two warm-up runs.
// RUNS 0 decodes once without warm-up and prints the record count: the whole process as a user runs it.
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const { Decoder, Stream } = await import(pathToFileURL(process.argv[2]).href);
const bytes = readFileSync(process.argv[3]);
const runs = Number(process.argv[4] ?? 10);

function decodeOnce() {
  const stream = Stream.fromBuffer(bytes);
  const decoder = new Decoder(stream);
  const { messages, errors } = decoder.read();
  if (errors.length > 0) throw new Error(`decode failed: ${errors[0]}`);
  return messages.recordMesgs?.length ?? 0;
}

if (runs === 0) {
  console.log(JSON.stringify({ file: process.argv[3], records: decodeOnce() }));
  process.exit(0);
}
let records = 0;
for (let i = 0; i < 2; ++i) records = decodeOnce();
const times = [];
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  decodeOnce();
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({ file: process.argv[3], bytes: bytes.length, records, runs,
                             medianMs: times[Math.floor(runs / 2)], bestMs: times[0] }));

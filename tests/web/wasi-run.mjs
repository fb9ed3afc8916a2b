// Runs a WASI command module under node: wasi-run.mjs [--dir PATH]... PROGRAM.wasm [ARG]...
// Each --dir folder is opened to the program under its own path. The exit
// status is the program's.
import { readFile } from "node:fs/promises";
import { resolve } from "node:path";
import { WASI } from "node:wasi";

const args = process.argv.slice(2);
const preopens = {};
while (args[0] === "--dir") {
    preopens[resolve(args[1])] = resolve(args[1]);
    args.splice(0, 2);
}
if (args.length === 0) {
    console.error("usage: wasi-run.mjs [--dir PATH]... PROGRAM.wasm [ARG]...");
    process.exit(2);
}
const wasi = new WASI({ version: "preview1", args, env: { TERM: "dumb" }, preopens, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(args[0]));
// Node 18 (Debian 12's) has no getImportObject: its imports are wasiImport.
const imports =
    typeof wasi.getImportObject === "function"
        ? wasi.getImportObject()
        : { wasi_snapshot_preview1: wasi.wasiImport };
const instance = await WebAssembly.instantiate(module, imports);
process.exitCode = wasi.start(instance);

// The display tick in WebAssembly under node against the native build:
//   node ratio.mjs NATIVE_TICK_BENCH WASM_TICK_BENCH FIXTURES
// Runs both, then prints each case's µs per frame and wasm / native.
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [native, wasm, fixtures] = process.argv.slice(2);
if (!fixtures) {
    console.error("usage: ratio.mjs NATIVE_TICK_BENCH WASM_TICK_BENCH FIXTURES");
    process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));

const nativeRun = JSON.parse(execFileSync(native, ["--benchmark_format=json", "--benchmark_min_time=2"],
                                          { encoding: "utf8" }));
const nativeUs = new Map(nativeRun.benchmarks.map((b) => [b.name, b]));

// Debian 12's node 18 has WASI behind the flag; later ones take it and ignore it.
const wasmRun = execFileSync(process.execPath, ["--experimental-wasi-unstable-preview1", "--no-warnings",
                                                join(here, "../../tests/web/wasi-run.mjs"),
                                                "--dir", fixtures, "--dir", "/usr/share/spectrum-roms", wasm],
                             { encoding: "utf8" });
let failed = false;
console.log("case                              wasm tick_us  native tick_us  wasm cpu_us  native cpu_us  tick ratio");
for (const line of wasmRun.trim().split("\n")) {
    const [name, ...fields] = line.split(/\s+/);
    const values = Object.fromEntries(fields.map((f) => f.split("=")).map(([k, v]) => [k, Number(v)]));
    const other = nativeUs.get(name);
    if (!other || !(values.tick_us > 0)) {
        console.log(line);
        failed = true;
        continue;
    }
    const ratio = values.tick_us / other.tick_us;
    console.log(`${name.padEnd(34)}${values.tick_us.toFixed(1).padStart(12)}${other.tick_us.toFixed(1).padStart(16)}` +
                `${values.cpu_us.toFixed(1).padStart(13)}${other.cpu_us.toFixed(1).padStart(15)}${ratio.toFixed(2).padStart(12)}`);
}
process.exitCode = failed ? 1 : 0;

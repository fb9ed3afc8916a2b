// The page: the core in the browser, drawn on a canvas, heard through an
// audio worklet, typed on with the keyboard as on the desktop.
//
// URL parameters: file=NAME (fetched beside the page and opened, as a file
// opened by the button), machine=spectrum|c64, model=48|128, embed (the
// picture alone, no controls).
import { Core } from "./core.js";

const DISPLAY_HZ = 60;     // the core's display ticks (50 Hz frames mapped onto 60)
const MAX_CATCH_UP = 4;    // ticks run at most for one animation frame
const RUSH_BUDGET_MS = 8;  // fast loading's share of a tick
const ROMS = { spectrum48: "roms/spectrum-48.rom" };

const canvas = document.getElementById("picture");
const statusLine = document.getElementById("status");
const params = new URLSearchParams(location.search);
if (params.has("embed")) document.body.classList.add("embed");

function tell(message) {
    statusLine.textContent = message;
    if (message) console.log(`tovrel: ${message}`);
}

async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
}

// The picture on a 2D canvas, one canvas pixel per frame pixel (the CSS
// scales it without smoothing).
class CanvasPicture {
    constructor(element) {
        this.context = element.getContext("2d");
        this.element = element;
    }
    draw({ width, height, rgba }) {
        if (width === 0) return;
        if (this.element.width !== width || this.element.height !== height) {
            this.element.width = width;
            this.element.height = height;
            this.element.style.aspectRatio = `${width} / ${height}`;
        }
        this.context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
    }
}

// Sound: an AudioContext at the core's rate, started by the first key or
// click (browsers let a page make sound only after one).
class Speaker {
    constructor() {
        this.node = null;
        this.received = 0;
        this.starting = null;
    }
    start() {
        if (this.starting) return this.starting;
        this.starting = (async () => {
            const context = new AudioContext({ sampleRate: 48000 });
            await context.audioWorklet.addModule("audio.js");
            this.node = new AudioWorkletNode(context, "tovrel-speaker", { outputChannelCount: [2] });
            this.node.port.onmessage = (event) => { this.received = event.data.received; };
            this.node.connect(context.destination);
            await context.resume();
        })().catch((error) => tell(`No sound: ${error.message}`));
        return this.starting;
    }
    push(samples) {
        if (this.node && samples.length > 0) this.node.port.postMessage(samples.slice());
    }
}

const core = await Core.instantiate(await fetchBytes("tovrel.wasm"), () => performance.now());
const picture = new CanvasPicture(canvas);
const speaker = new Speaker();
let running = false;

async function boot(machine) {
    if (machine === "spectrum48") {
        core.bootSpectrum(await fetchBytes(ROMS.spectrum48), false);
    } else if (machine === "spectrum128") {
        throw new Error("The Spectrum 128K needs its ROM: open a 32 KB 128K ROM file first");
    } else {
        throw new Error("The C64 needs its KERNAL, BASIC and character ROMs");
    }
    running = true;
}

// A file as File → Open takes it: into the running machine, or the machine
// it needs started afresh first.
async function openFile(name, bytes) {
    try {
        const needs = core.open(name, bytes);
        if (!running || !core.fits()) await boot(needs);
        core.load();
        tell(name);
    } catch (error) {
        tell(error.message);
    }
}

document.getElementById("open").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    if (file) await openFile(file.name, new Uint8Array(await file.arrayBuffer()));
    event.target.value = "";
    canvas.focus();
});
document.getElementById("reset").addEventListener("click", () => { core.reset(); canvas.focus(); });

document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dropping");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dropping"));
document.addEventListener("drop", async (event) => {
    event.preventDefault();
    document.body.classList.remove("dropping");
    const file = event.dataTransfer.files[0];
    if (file) await openFile(file.name, new Uint8Array(await file.arrayBuffer()));
});

// Keys by position (KeyboardEvent.code), as the desktop maps them (Control
// is SYMBOL SHIFT); the browser keeps its shortcuts with Meta.
const held = new Set();
function onKey(event, down) {
    if (event.target instanceof HTMLInputElement || (down && event.metaKey)) return;
    speaker.start();
    if (!event.repeat) {
        if (down) held.add(event.code); else held.delete(event.code);
        core.key(event.code, down);
    }
    event.preventDefault();
}
window.addEventListener("keydown", (event) => onKey(event, true));
window.addEventListener("keyup", (event) => onKey(event, false));
window.addEventListener("blur", () => {
    for (const code of held) core.key(code, false);
    held.clear();
});
canvas.addEventListener("pointerdown", () => speaker.start());

// Display ticks at 60 a second, paced by the animation frames.
let ticksDone = 0;
let startedAt = null;
function frame(now) {
    requestAnimationFrame(frame);
    if (!running) return;
    if (startedAt === null) startedAt = now;
    const due = Math.floor(((now - startedAt) * DISPLAY_HZ) / 1000);
    if (due - ticksDone > MAX_CATCH_UP) ticksDone = due - MAX_CATCH_UP;  // a page in the background
    let ticked = false;
    try {
        for (; ticksDone < due; ++ticksDone) {
            core.tick(RUSH_BUDGET_MS);
            speaker.push(core.samples());
            ticked = true;
        }
    } catch (error) {
        running = false;
        tell(`The machine stopped: ${error.message}`);
    }
    if (ticked) picture.draw(core.picture());
}

// What the page shows for tests: the newest picture, the ticks and the
// samples the worklet has taken.
window.tovrel = {
    core,
    ticks: () => ticksDone,
    samplesReceived: () => speaker.received,
    openFile,
};

try {
    const model = params.get("model") === "128" ? "spectrum128" : "spectrum48";
    await boot(params.get("machine") === "c64" ? "c64" : model);
    if (params.has("file")) {
        const name = params.get("file");
        await openFile(name.split("/").pop(), await fetchBytes(name));
    }
} catch (error) {
    tell(error.message);
}
canvas.focus();
requestAnimationFrame(frame);

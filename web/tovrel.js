// The page: the core in the browser, drawn on a canvas, heard through an
// audio worklet, typed on with the keyboard as on the desktop.
//
// URL parameters: file=NAME (fetched beside the page and opened, as a file
// opened by the button), machine=spectrum|c64, model=48|128, embed (the
// picture alone, no controls), look=sharp|soft|temporal, renderer=2d (the
// canvas without WebGL2). The settings (look, machine, symbolic typing) and
// save states are kept in the browser (store.js); the URL's parameters
// come before the settings.
import { Core } from "./core.js";
import { Pacer } from "./pacing.js";
import { FRAGMENT_SHADER, VERTEX_SHADER } from "./shaders.js";
import { store } from "./store.js";

const RUSH_BUDGET_MS = 48;  // fast loading's time in one animation frame, as the window's
const WARP_BUDGET_MS = 12;  // warp's ticks in one animation frame, leaving time to draw (the window's)
const WARP_MAX_TICKS = 600;
const REWIND_SPEED = 2;     // display ticks stepped back for each one while rewinding, as the window
const SECOND = 60;          // display ticks
const SLOTS = 4;            // save states for each machine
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

// The picture on a 2D canvas in the Sharp look, one canvas pixel per frame
// pixel (the CSS scales it without smoothing): where WebGL2 is missing.
class CanvasPicture {
    constructor(element) {
        this.context = element.getContext("2d");
        this.element = element;
    }
    draw(core) {
        const { width, height, rgba } = core.picture();
        if (width === 0) return;
        size(this.element, width, height);
        this.context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
    }
    pixels() {
        const { width, height } = this.element;
        return { width, height, rgba: this.context.getImageData(0, 0, width, height).data };
    }
}

function size(element, width, height) {
    if (element.width !== width || element.height !== height) {
        element.width = width;
        element.height = height;
        element.style.aspectRatio = `${width} / ${height}`;
    }
}

// The picture through the window's shader in one of its three looks: the
// frame's planes as two integer textures, its size, look, placement and
// palette in the uniform block, one triangle over the canvas.
class WebGlPicture {
    static create(element) {
        const gl = element.getContext("webgl2", { antialias: false, preserveDrawingBuffer: true });
        if (!gl) return null;
        const compile = (kind, source) => {
            const shader = gl.createShader(kind);
            gl.shaderSource(shader, source);
            gl.compileShader(shader);
            if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
            return shader;
        };
        const program = gl.createProgram();
        gl.attachShader(program, compile(gl.VERTEX_SHADER, VERTEX_SHADER));
        gl.attachShader(program, compile(gl.FRAGMENT_SHADER, FRAGMENT_SHADER));
        gl.linkProgram(program);
        if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
        return new WebGlPicture(element, gl, program);
    }

    constructor(element, gl, program) {
        this.element = element;
        this.gl = gl;
        this.program = program;
        this.look = 0;
        this.uniforms = new Uint32Array(8 + 16 * 4);
        this.buffer = gl.createBuffer();
        gl.bindBuffer(gl.UNIFORM_BUFFER, this.buffer);
        gl.bufferData(gl.UNIFORM_BUFFER, this.uniforms.byteLength, gl.DYNAMIC_DRAW);
        gl.uniformBlockBinding(program, gl.getUniformBlockIndex(program, "Uniforms"), 0);
        this.textures = [gl.createTexture(), gl.createTexture()];
        gl.useProgram(program);
        gl.uniform1i(gl.getUniformLocation(program, "planes"), 0);
        gl.uniform1i(gl.getUniformLocation(program, "extra"), 1);
        this.targetHeight = gl.getUniformLocation(program, "target_height");
        this.vertices = gl.createVertexArray();
    }

    draw(core) {
        const { width, height, planes, palette } = core.planes();
        if (width === 0) return;
        size(this.element, width, height);
        const gl = this.gl;
        const u = this.uniforms;
        u.set([width, height, this.look, width, 0, 0, height, 0]);
        for (let c = 0; c < 16; ++c) u.set([palette[3 * c], palette[3 * c + 1], palette[3 * c + 2], 255], 8 + 4 * c);
        gl.bindBuffer(gl.UNIFORM_BUFFER, this.buffer);
        gl.bufferSubData(gl.UNIFORM_BUFFER, 0, u);
        gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
        for (let t = 0; t < 2; ++t) {
            gl.activeTexture(gl.TEXTURE0 + t);
            gl.bindTexture(gl.TEXTURE_2D, this.textures[t]);
            gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
            gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
            gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8UI, width, height, 0, gl.RGBA_INTEGER, gl.UNSIGNED_BYTE,
                          planes.subarray(4 * width * height * t, 4 * width * height * (t + 1)));
        }
        gl.viewport(0, 0, width, height);
        gl.useProgram(this.program);
        gl.uniform1i(this.targetHeight, height);
        gl.bindBufferBase(gl.UNIFORM_BUFFER, 0, this.buffer);
        gl.bindVertexArray(this.vertices);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
    }

    // The canvas top row first, as the 2D canvas gives it.
    pixels() {
        const { width, height } = this.element;
        const gl = this.gl;
        const rows = new Uint8Array(4 * width * height);
        gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rows);
        const rgba = new Uint8Array(rows.length);
        for (let y = 0; y < height; ++y) {
            rgba.set(rows.subarray(4 * width * (height - 1 - y), 4 * width * (height - y)), 4 * width * y);
        }
        return { width, height, rgba };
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
let running = false;
let machine = null;  // "spectrum48", "spectrum128" or "c64" once one runs
const LOOKS = ["sharp", "soft", "temporal"];

// The settings kept across visits; one that cannot be read or kept leaves
// the page as it starts.
const settings = { look: "sharp", machine: "spectrum48", symbolic: false };
try {
    Object.assign(settings, await store.get("settings", "settings"));
} catch (error) {
    console.log(`tovrel: no settings kept here (${error.message})`);
}
function keepSettings(changed) {
    Object.assign(settings, changed);
    store.put("settings", "settings", { ...settings }).catch((error) => tell(`Settings cannot be kept: ${error.message}`));
}

function makePicture() {
    if (params.get("renderer") !== "2d") {
        try {
            const gl = WebGlPicture.create(canvas);
            if (gl) return gl;
        } catch (error) {
            console.log(`tovrel: no WebGL2 picture (${error.message}), drawing on a 2D canvas`);
        }
    }
    return new CanvasPicture(canvas);
}
const picture = makePicture();
const lookChoice = document.getElementById("look");
function setLook(look) {
    if (!(picture instanceof WebGlPicture)) return;
    picture.look = look;
    lookChoice.value = LOOKS[look];
    if (running) picture.draw(core);
}
function chooseLook(look) {
    setLook(look);
    keepSettings({ look: LOOKS[look] });
}
if (picture instanceof WebGlPicture) {
    lookChoice.hidden = false;
    lookChoice.addEventListener("change", () => { chooseLook(LOOKS.indexOf(lookChoice.value)); canvas.focus(); });
    const look = params.get("look") ?? settings.look;
    if (LOOKS.includes(look)) setLook(LOOKS.indexOf(look));
}
const speaker = new Speaker();

const ROM_SLOTS = {
    spectrum128: "Spectrum 128K ROM", kernal: "C64 KERNAL", basic: "C64 BASIC ROM", chargen: "C64 character ROM",
};

async function storedRoms(slots) {
    const roms = await Promise.all(slots.map((slot) => store.get("roms", slot)));
    const missing = slots.filter((_, i) => !roms[i]).map((slot) => ROM_SLOTS[slot]);
    if (missing.length > 0) throw new Error(`Missing ${missing.join(", ")}: choose it under ROMs…`);
    return roms;
}

// A machine started afresh; one that cannot start leaves the running one.
async function boot(wanted) {
    if (wanted === "spectrum48") {
        core.bootSpectrum(await fetchBytes(ROMS.spectrum48), false);
    } else if (wanted === "spectrum128") {
        core.bootSpectrum(...await storedRoms(["spectrum128"]), true);
    } else {
        core.bootC64(...await storedRoms(["kernal", "basic", "chargen"]));
    }
    showMachine(wanted);
    running = true;
    setPaused(false);
}

const machineChoice = document.getElementById("machine");
function showMachine(running) {
    const kind = (m) => (m === "c64" ? "c64" : "spectrum");
    const otherKind = machine === null || kind(machine) !== kind(running);
    machine = running;
    machineChoice.value = running;
    if (otherKind) showSlots();
}
machineChoice.addEventListener("change", async () => {
    try {
        await boot(machineChoice.value);
        keepSettings({ machine: machineChoice.value });
        tell("");
    } catch (error) {
        machineChoice.value = machine ?? "spectrum48";
        tell(error.message);
    }
    canvas.focus();
});

const romsPanel = document.getElementById("roms");
const romsButton = document.getElementById("roms-button");
romsButton.addEventListener("click", () => {
    romsPanel.hidden = !romsPanel.hidden;
    romsButton.setAttribute("aria-expanded", String(!romsPanel.hidden));
});
async function showRomStates() {
    for (const slot of Object.keys(ROM_SLOTS)) {
        const rom = await store.get("roms", slot);
        document.querySelector(`[data-state="${slot}"]`).textContent = rom ? `kept, ${rom.length} bytes` : "none";
    }
}
for (const input of document.querySelectorAll("#roms input[type=file]")) {
    input.addEventListener("change", async () => {
        const file = input.files[0];
        if (!file) return;
        await store.put("roms", input.dataset.slot, new Uint8Array(await file.arrayBuffer()));
        input.value = "";
        await showRomStates();
        tell(`${ROM_SLOTS[input.dataset.slot]}: ${file.name}`);
    });
}
showRomStates().catch((error) => tell(`ROMs cannot be kept here: ${error.message}`));

// A file as File → Open takes it: into the running machine, or the machine
// it needs started afresh first.
async function openFile(name, bytes) {
    try {
        const needs = core.open(name, bytes);
        if (!running || !core.fits()) await boot(needs);
        core.load();
        setPaused(false);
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
document.getElementById("reset").addEventListener("click", () => {
    core.reset();
    setPaused(false);
    canvas.focus();
});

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

// Pause, warp (switched on, or while Tab is held) and rewind (while its key
// is held), told beside the buttons and in the title as the window tells them.
let paused = false;
let warp = false;
let warpHeld = false;
let rewindHeld = false;
const modeLine = document.getElementById("mode");
const pauseButton = document.getElementById("pause");
const warpButton = document.getElementById("warp");
function showMode() {
    const mode = rewindHeld ? "Rewind" : paused ? "Paused" : warp || warpHeld ? "Warp" : "";
    modeLine.textContent = mode;
    document.title = mode && !rewindHeld ? `Tovrel \u2014 ${mode}` : "Tovrel";
    pauseButton.setAttribute("aria-pressed", String(paused));
    warpButton.setAttribute("aria-pressed", String(warp));
}
function setPaused(on) {
    paused = on;
    showMode();
}
function setWarp(on) {
    warp = on;
    showMode();
}
function setRewinding(on) {
    rewindHeld = on;
    showMode();
}
// Steps back `ticks` display ticks, the picture redrawn; returns the ticks stepped.
function stepBack(ticks) {
    const stepped = core.rewind(ticks);
    if (stepped > 0) picture.draw(core);
    return stepped;
}
pauseButton.addEventListener("click", () => { setPaused(!paused); canvas.focus(); });
warpButton.addEventListener("click", () => { setWarp(!warp); canvas.focus(); });
document.getElementById("rewind").addEventListener("click", () => {
    if (running && stepBack(SECOND) === 0) tell("Nothing to rewind to");
    canvas.focus();
});

// Full screen: the picture alone in the whole screen (F10, or the button;
// Escape leaves it as the browser has it).
const screenArea = document.getElementById("screen");
function toggleFullScreen() {
    if (document.fullscreenElement) {
        document.exitFullscreen();
    } else {
        screenArea.requestFullscreen().catch((error) => tell(`No full screen: ${error.message}`));
    }
}
document.getElementById("full-screen").addEventListener("click", () => { toggleFullScreen(); canvas.focus(); });

// Save states: four slots for each machine, kept in the browser with the
// time each was saved, as the window keeps them in files.
const slotChoice = document.getElementById("slot");
slotChoice.addEventListener("change", () => canvas.focus());
const slotKey = (slot) => `${machine === "c64" ? "c64" : "spectrum"}-${slot}`;
async function showSlots() {
    for (let slot = 1; slot <= SLOTS; ++slot) {
        const kept = await store.get("states", slotKey(slot)).catch(() => undefined);
        const when = kept ? new Date(kept.saved) : null;
        const pad = (n) => String(n).padStart(2, "0");
        slotChoice.options[slot - 1].textContent = `Slot ${slot} \u2014 ` + (when
            ? `${when.getFullYear()}-${pad(when.getMonth() + 1)}-${pad(when.getDate())} ${pad(when.getHours())}:${pad(when.getMinutes())}`
            : "empty");
    }
}
async function saveState(slot) {
    if (!running) return;
    try {
        await store.put("states", slotKey(slot), { saved: Date.now(), bytes: core.saveState() });
        tell(`State saved to slot ${slot}`);
    } catch (error) {
        tell(`The state could not be kept: ${error.message}`);
    }
    await showSlots();
}
async function loadState(slot) {
    if (!running) return;
    try {
        const kept = await store.get("states", slotKey(slot));
        if (!kept) {
            tell(`no state saved in slot ${slot}`);
            return;
        }
        const brought = core.loadState(kept.bytes);
        if (brought !== machine) keepSettings({ machine: brought });  // a state brings its model
        showMachine(brought);
        picture.draw(core);
        tell(`State loaded from slot ${slot}`);
    } catch (error) {
        tell(error.message);
    }
}
document.getElementById("save-state").addEventListener("click", async () => {
    await saveState(Number(slotChoice.value));
    canvas.focus();
});
document.getElementById("load-state").addEventListener("click", async () => {
    await loadState(Number(slotChoice.value));
    canvas.focus();
});

// Symbolic typing: keys type the character they show (a setting).
const symbolicChoice = document.getElementById("symbolic");
function setSymbolic(on) {
    symbolicChoice.checked = on;
    core.symbolic(on);
    held.clear();
}
symbolicChoice.addEventListener("change", () => {
    setSymbolic(symbolicChoice.checked);
    keepSettings({ symbolic: symbolicChoice.checked });
    canvas.focus();
});

// The window's shortcuts, on Alt as there: what each does, given the key
// going down (null: none of them).
function shortcut(event) {
    const digit = /^Digit([1-4])$/.exec(event.code);
    if (event.altKey && digit) {
        const slot = Number(digit[1]);
        return () => (event.shiftKey ? saveState(slot) : loadState(slot));
    }
    if (event.altKey && event.code === "KeyP") return () => setPaused(!paused);
    if (event.code === "F10") return toggleFullScreen;
    return null;
}

// Keys by position (KeyboardEvent.code), as the desktop maps them (Control
// is SYMBOL SHIFT); the browser keeps its shortcuts with Meta.
const held = new Set();
function onKey(event, down) {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement ||
        (down && event.metaKey)) {
        return;
    }
    speaker.start();
    event.preventDefault();
    // F1–F3 choose the look, as in the window; on the C64 they are its keys
    // and the looks are on Alt.
    const look = ["F1", "F2", "F3"].indexOf(event.code);
    if (look >= 0 && (machine !== "c64" || event.altKey)) {
        if (down) chooseLook(look);
        return;
    }
    // Held: Tab warps, ` rewinds (Alt+` on the C64, whose ← key it is).
    if (event.code === "Tab") {
        warpHeld = down;
        showMode();
        return;
    }
    if (event.code === "Backquote" && (machine !== "c64" || event.altKey || rewindHeld)) {
        setRewinding(down);
        return;
    }
    const command = down ? shortcut(event) : null;
    if (command) {
        if (!event.repeat) command();
        return;
    }
    if (!event.repeat) {
        if (down) held.add(event.code); else held.delete(event.code);
        core.key(event.code, down, event.key);
    }
}
window.addEventListener("keydown", (event) => onKey(event, true));
window.addEventListener("keyup", (event) => onKey(event, false));
window.addEventListener("blur", () => {
    for (const code of held) core.key(code, false);
    held.clear();
    warpHeld = false;
    setRewinding(false);
});
canvas.addEventListener("pointerdown", () => speaker.start());

// The first gamepad as the joystick, read once an animation frame by the
// standard mapping's button order.
let gamepadShown = null;
function pollGamepad() {
    const pad = [...(navigator.getGamepads?.() ?? [])].find((p) => p && p.connected) ?? null;
    if ((pad?.id ?? null) !== gamepadShown) {
        gamepadShown = pad?.id ?? null;
        if (gamepadShown !== null) tell(`Gamepad: ${gamepadShown}`);
    }
    let buttons = 0;
    pad?.buttons.forEach((button, i) => { if (i < 32 && button.pressed) buttons |= 1 << i; });
    return core.gamepad(buttons >>> 0, pad?.axes[0] ?? 0, pad?.axes[1] ?? 0);
}

// Display ticks at 60 a second whatever the display's rate (pacing.js);
// while warping as many as WARP_BUDGET_MS takes, muted; while rewinding
// stepping back instead, silently.
const pacer = new Pacer();
let ticksDone = 0;
let rewindOwed = 0;
function frame(now) {
    requestAnimationFrame(frame);
    if (!running) return;
    pollGamepad();
    if (paused) {
        pacer.restart();
        return;
    }
    const began = performance.now();
    const due = pacer.ticksAt(now);
    let ticked = false;
    try {
        if (rewindHeld) {
            rewindOwed += REWIND_SPEED * due;
            const stepped = stepBack(rewindOwed);
            rewindOwed = core.rewindReach() > 0 ? rewindOwed - stepped : 0;
        } else if (warp || warpHeld) {
            for (let n = 0; n < WARP_MAX_TICKS && (n === 0 || performance.now() - began < WARP_BUDGET_MS); ++n, ++ticksDone) {
                core.tick(Math.max(0, WARP_BUDGET_MS - (performance.now() - began)));
                ticked = true;
            }
        } else {
            for (let n = 0; n < due; ++n, ++ticksDone) {
                core.tick(Math.max(0, RUSH_BUDGET_MS - (performance.now() - began)));
                speaker.push(core.samples());
                ticked = true;
            }
        }
    } catch (error) {
        running = false;
        tell(`The machine stopped: ${error.message}`);
    }
    if (ticked) picture.draw(core);
}

// What the page shows for tests: the newest picture, the ticks and the
// samples the worklet has taken.
window.tovrel = {
    core,
    ticks: () => ticksDone,
    renderer: picture instanceof WebGlPicture ? "webgl2" : "2d",
    pixels: () => picture.pixels(),
    samplesReceived: () => speaker.received,
    rewindReach: () => core.rewindReach(),
    gamepad: pollGamepad,
    openFile,
};

// The machine the URL asks for, else the one last chosen; the 48K when its
// ROMs are missing.
function startingMachine() {
    const model = { 48: "spectrum48", 128: "spectrum128" }[params.get("model")];
    if (params.get("machine") === "c64") return "c64";
    if (params.get("machine") === "spectrum" || model) {
        return model ?? (settings.machine === "c64" ? "spectrum48" : settings.machine);
    }
    return settings.machine;
}
setSymbolic(settings.symbolic === true);
try {
    await boot(startingMachine());
} catch (error) {
    tell(error.message);
    await boot("spectrum48");
}
try {
    if (params.has("file")) {
        const name = params.get("file");
        await openFile(name.split("/").pop(), await fetchBytes(name));
    }
} catch (error) {
    tell(error.message);
}
canvas.focus();
requestAnimationFrame(frame);

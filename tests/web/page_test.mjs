// The web page in headless Chromium:
//   node --test page_test.mjs   with WEB_BUILD (the web build) and TOVREL_RUN (the native runner)
// The picture is compared pixel for pixel with tovrel-run's of the same screen.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";

import { Browser, serve } from "./browser.mjs";
import { decodePng } from "./png.mjs";

const WEB_BUILD = resolve(process.env.WEB_BUILD ?? "build-web");
const TOVREL_RUN = resolve(process.env.TOVREL_RUN ?? "build/tovrel-run");
const FIXTURES = join(WEB_BUILD, "tests/web/fixtures");
const OPENSE_ROM = "/usr/share/spectrum-roms/opense.rom";

let site;
let browser;
let scratch;

before(async () => {
    site = await serve({ "/": WEB_BUILD, "/fixtures/": FIXTURES });
    browser = await Browser.launch();
    scratch = mkdtempSync(join(tmpdir(), "tovrel-page-"));
});

after(async () => {
    await browser?.close();
    site?.close();
    rmSync(scratch, { recursive: true, force: true });
});

// tovrel-run's picture of the frame its arguments end in, as RGBA.
function runnerPicture(...args) {
    const png = join(scratch, "shot.png");
    execFileSync(TOVREL_RUN, [...args, "--screenshot", png]);
    return decodePng(readFileSync(png));
}

// The page's picture as base64 RGBA, to compare with `expected`.
const CANVAS_PIXELS = `(() => {
    const { width, height, rgba } = tovrel.pixels();
    let text = "";
    for (let i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode(...rgba.subarray(i, i + 0x8000));
    return { width, height, rgba: btoa(text) };
})()`;

// Waits until the canvas shows `expected` exactly; fails with the last difference.
async function untilCanvasShows(page, expected, seconds = 30) {
    const want = Buffer.from(expected.rgba).toString("base64");
    const end = Date.now() + seconds * 1000;
    let shown;
    while (Date.now() < end) {
        shown = await page.evaluate(CANVAS_PIXELS);
        if (shown.width === expected.width && shown.height === expected.height && shown.rgba === want) return;
        await new Promise((done) => setTimeout(done, 100));
    }
    const got = Buffer.from(shown.rgba, "base64");
    const differing = got.findIndex((byte, i) => byte !== expected.rgba[i]);
    assert.fail(`the canvas (${shown.width}×${shown.height}) differs from tovrel-run's picture ` +
                `(${expected.width}×${expected.height}) from byte ${differing}\n${browser.log.join("\n")}`);
}

// Holds the keys together for a few ticks, then lets them go; "Digit8=*"
// is Digit8 typing "*".
async function press(page, codes) {
    const keys = codes.map((entry) => {
        const [code, key = code] = entry.split("=");
        return { code, key };
    });
    for (const { code, key } of keys) await page.key(code, true, { key });
    await page.until(`tovrel.ticks() > ${await page.evaluate("tovrel.ticks()") + 4}`);
    for (const { code, key } of [...keys].reverse()) await page.key(code, false, { key });
    await page.until(`tovrel.ticks() > ${await page.evaluate("tovrel.ticks()") + 4}`);
}

// OpenSE BASIC takes keywords letter by letter; SYMBOL SHIFT (Control) with B is *.
const PRINT_6_TIMES_7 = [..."PRINT"].map((letter) => [`Key${letter}`])
    .concat([["Space"], ["Digit6"], ["ControlLeft", "KeyB"], ["Digit7"], ["Enter"]]);
async function type(page, presses) {
    for (const codes of presses) await press(page, codes);
}

for (const { renderer, query } of [{ renderer: "webgl2", query: "" }, { renderer: "2d", query: "?renderer=2d" }]) {
    test(`the BASIC prompt drawn by ${renderer} is tovrel-run's picture of it, pixel for pixel`, async () => {
        const page = await browser.open(`${site.url}/index.html${query}`);
        await page.until("window.tovrel && tovrel.ticks() > 60");
        assert.equal(await page.evaluate("tovrel.renderer"), renderer);
        await untilCanvasShows(page, runnerPicture("--rom", OPENSE_ROM, "--frames", "100"));
    });
}

test("Soft edge softens the prompt's letters, and F1 goes back to Sharp", async () => {
    const page = await browser.open(`${site.url}/index.html?look=soft`);
    await page.until("window.tovrel && tovrel.ticks() > 60");
    const sharp = runnerPicture("--rom", OPENSE_ROM, "--frames", "100");
    const soft = Buffer.from((await page.evaluate(CANVAS_PIXELS)).rgba, "base64");
    assert.equal(soft.length, sharp.rgba.length);
    const changed = soft.filter((byte, i) => byte !== sharp.rgba[i]).length;
    assert.ok(changed > 0 && changed < soft.length / 20, `${changed} bytes differ from Sharp`);
    await page.key("F1", true);
    await page.key("F1", false);
    await untilCanvasShows(page, sharp);
});

test("PRINT 6*7 typed on the keyboard shows 42", async () => {
    const page = await browser.open(`${site.url}/index.html`);
    await page.until("window.tovrel && tovrel.ticks() > 60");
    await type(page, PRINT_6_TIMES_7);
    const answer = runnerPicture("--rom", OPENSE_ROM, "--frames", "300", "--type", "PRINT 6*7\n");
    const prompt = runnerPicture("--rom", OPENSE_ROM, "--frames", "100");
    assert.notDeepEqual(answer.rgba, prompt.rgba);
    await untilCanvasShows(page, answer);
});

// A tape given in the URL, and one dropped on the page as the browser hands
// a dropped file over (a DataTransfer with one File).
const DROP_BORDER_TAP = `(async () => {
    const bytes = await (await fetch("fixtures/border.tap")).arrayBuffer();
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], "border.tap"));
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
})()`;
for (const { way, query, action } of [
    { way: "named in the URL", query: "?file=fixtures/border.tap", action: null },
    { way: "dropped on the page", query: "", action: DROP_BORDER_TAP },
]) {
    test(`a TAP file ${way} loads and runs`, async () => {
        const page = await browser.open(`${site.url}/index.html${query}`);
        await page.until("window.tovrel && tovrel.ticks() > 60");
        if (action) await page.evaluate(action);
        await page.until(`document.getElementById("status").textContent === "border.tap"`);
        const loaded = runnerPicture("--rom", OPENSE_ROM, "--tap", join(FIXTURES, "border.tap"), "--fast",
                                     "--frames", "1500");
        assert.notDeepEqual(loaded.rgba, runnerPicture("--rom", OPENSE_ROM, "--frames", "100").rgba);
        await untilCanvasShows(page, loaded, 60);
    });
}

test("a damaged file dropped on the page is told, and BASIC runs on", async () => {
    const page = await browser.open(`${site.url}/index.html`);
    await page.until("window.tovrel && tovrel.ticks() > 60");
    await page.evaluate(`(() => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array([1, 2, 3])], "junk.tap"));
        document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    })()`);
    await page.until(`document.getElementById("status").textContent === "junk.tap: tape length 3 is not a supported image"`);
    const ticks = await page.evaluate("tovrel.ticks()");
    await page.until(`tovrel.ticks() > ${ticks + 10}`);
    await untilCanvasShows(page, runnerPicture("--rom", OPENSE_ROM, "--frames", "100"));
});

test("the C64 boots with ROMs chosen under ROMs…, and again from those kept when the page comes back", async () => {
    const ready = runnerPicture("--machine", "c64", "--kernal", join(FIXTURES, "kernal.bin"),
                                "--basic", join(FIXTURES, "basic.bin"), "--chargen", join(FIXTURES, "chargen.bin"),
                                "--frames", "200");
    const page = await browser.open(`${site.url}/index.html`);
    await page.until("window.tovrel && tovrel.ticks() > 10");
    await page.evaluate(`(() => {
        const choice = document.getElementById("machine");
        choice.value = "c64";
        choice.dispatchEvent(new Event("change"));
    })()`);
    await page.until(`document.getElementById("status").textContent.startsWith("Missing C64 KERNAL, C64 BASIC ROM")`);
    assert.equal(await page.evaluate(`document.getElementById("machine").value`), "spectrum48");
    await untilCanvasShows(page, runnerPicture("--rom", OPENSE_ROM, "--frames", "100"));
    for (const [slot, file] of [["kernal", "kernal.bin"], ["basic", "basic.bin"], ["chargen", "chargen.bin"]]) {
        await page.chooseFiles(`input[data-slot="${slot}"]`, [join(FIXTURES, file)]);
        await page.until(`document.querySelector('[data-state="${slot}"]').textContent.startsWith("kept")`);
    }
    await page.evaluate(`(() => {
        const choice = document.getElementById("machine");
        choice.value = "c64";
        choice.dispatchEvent(new Event("change"));
    })()`);
    await untilCanvasShows(page, ready);

    const again = await browser.open(`${site.url}/index.html?machine=c64`);
    await again.until("window.tovrel && tovrel.ticks() > 10");
    await untilCanvasShows(again, ready);
});

test("a machine in the URL whose ROMs are missing is told, and the 48K starts instead", async () => {
    const page = await browser.open(`${site.url}/index.html?model=128`);
    await page.until("window.tovrel && tovrel.ticks() > 60");
    assert.match(await page.evaluate(`document.getElementById("status").textContent`), /^Missing Spectrum 128K ROM/);
    await untilCanvasShows(page, runnerPicture("--rom", OPENSE_ROM, "--frames", "100"));
});

// The machine chosen last is kept: tests after one that chose the C64 ask for the 48K.
const SPECTRUM = "?machine=spectrum&model=48";

test("the audio worklet receives the machine's samples", async () => {
    const page = await browser.open(`${site.url}/index.html${SPECTRUM}`);
    await page.until("window.tovrel && tovrel.ticks() > 10");
    await page.key("KeyP", true);  // the first key starts the sound
    await page.key("KeyP", false);
    await page.until("tovrel.samplesReceived() > 48000");
});

const click = (page, id) => page.evaluate(`document.getElementById("${id}").click()`);
const statusIs = (page, text) => page.until(`document.getElementById("status").textContent === ${JSON.stringify(text)}`);
// Resolves after `count` animation frames of the page.
const framesPass = (page, count) => page.evaluate(`new Promise((done) => {
    let left = ${count};
    const next = () => (--left <= 0 ? done(true) : requestAnimationFrame(next));
    requestAnimationFrame(next);
})`);
const samePixels = async (page, than) => (await page.evaluate(CANVAS_PIXELS)).rgba === than;

test("a state saved in a slot comes back after the screen changed, and in the page opened anew", async () => {
    const answer = runnerPicture("--rom", OPENSE_ROM, "--frames", "300", "--type", "PRINT 6*7\n");
    const page = await browser.open(`${site.url}/index.html${SPECTRUM}`);
    await page.until("window.tovrel && tovrel.ticks() > 60");
    await untilCanvasShows(page, runnerPicture("--rom", OPENSE_ROM, "--frames", "100"));
    await type(page, PRINT_6_TIMES_7);
    await untilCanvasShows(page, answer);
    await click(page, "save-state");
    await statusIs(page, "State saved to slot 1");
    await page.until(`/^Slot 1 — \\d{4}-/.test(document.getElementById("slot").options[0].textContent)`);
    await press(page, ["KeyP"]);
    const saved = Buffer.from(answer.rgba).toString("base64");
    await page.until(`(${CANVAS_PIXELS}).rgba !== ${JSON.stringify(saved)}`);
    await click(page, "load-state");
    await statusIs(page, "State loaded from slot 1");
    await untilCanvasShows(page, answer);

    // A damaged state is refused and the machine runs on as it was.
    const refused = await page.evaluate(`(() => {
        try { tovrel.core.loadState(new Uint8Array(64)); return "loaded"; } catch (error) { return error.message; }
    })()`);
    assert.match(refused, /state file/);
    const ticks = await page.evaluate("tovrel.ticks()");
    await page.until(`tovrel.ticks() > ${ticks + 10}`);
    await untilCanvasShows(page, answer);

    const again = await browser.open(`${site.url}/index.html${SPECTRUM}`);
    await again.until("window.tovrel && tovrel.ticks() > 60");
    await untilCanvasShows(again, runnerPicture("--rom", OPENSE_ROM, "--frames", "100"));
    await again.key("Digit1", true, { modifiers: 1 });  // Alt+1 loads slot 1, as in the window
    await again.key("Digit1", false, { modifiers: 1 });
    await statusIs(again, "State loaded from slot 1");
    await untilCanvasShows(again, answer);
    await again.evaluate(`document.getElementById("slot").value = "2"`);
    await click(again, "load-state");
    await statusIs(again, "no state saved in slot 2");
});

test("Pause stops the ticks and Alt+P starts them again; Warp runs many a frame", async () => {
    const page = await browser.open(`${site.url}/index.html${SPECTRUM}`);
    await page.until("window.tovrel && tovrel.ticks() > 10");
    await click(page, "pause");
    await page.until(`document.getElementById("mode").textContent === "Paused"`);
    assert.equal(await page.evaluate("document.title"), "Tovrel — Paused");
    const paused = await page.evaluate("tovrel.ticks()");
    await framesPass(page, 30);
    assert.equal(await page.evaluate("tovrel.ticks()"), paused);
    await page.key("KeyP", true, { modifiers: 1 });
    await page.key("KeyP", false, { modifiers: 1 });
    await page.until(`tovrel.ticks() > ${paused + 10}`);
    assert.equal(await page.evaluate("document.getElementById('mode').textContent"), "");

    await click(page, "warp");
    await page.until(`document.getElementById("mode").textContent === "Warp"`);
    const before = await page.evaluate("tovrel.ticks()");
    await framesPass(page, 30);
    const warped = (await page.evaluate("tovrel.ticks()")) - before;
    assert.ok(warped > 60, `${warped} ticks in 30 animation frames of warp`);
    await click(page, "warp");
    await page.until(`document.getElementById("mode").textContent === ""`);
});

test("F10 and the Full screen button put the picture in the whole screen and take it out again", async () => {
    const page = await browser.open(`${site.url}/index.html${SPECTRUM}`);
    await page.until("window.tovrel && tovrel.ticks() > 10");
    await page.key("F10", true);
    await page.key("F10", false);
    await page.until(`document.fullscreenElement?.id === "screen"`);
    await click(page, "full-screen");
    await page.until("document.fullscreenElement === null");
    const ticks = await page.evaluate("tovrel.ticks()");
    await page.until(`tovrel.ticks() > ${ticks + 10}`);
});

test("Rewind steps back a second at a time to the screen before the typing, and ` held rewinds", async () => {
    const prompt = runnerPicture("--rom", OPENSE_ROM, "--frames", "100");
    const page = await browser.open(`${site.url}/index.html${SPECTRUM}`);
    await page.until("window.tovrel && tovrel.ticks() > 60");
    await untilCanvasShows(page, prompt);
    // Two and a half seconds of records of the prompt before the first key.
    const reach = await page.evaluate("tovrel.rewindReach()");
    await page.until(`tovrel.rewindReach() >= ${reach + 150}`);
    await type(page, PRINT_6_TIMES_7);
    await untilCanvasShows(page, runnerPicture("--rom", OPENSE_ROM, "--frames", "300", "--type", "PRINT 6*7\n"));
    const want = Buffer.from(prompt.rgba).toString("base64");
    await click(page, "pause");  // paused, the picture stays the rewound one to be compared
    for (let clicks = 0; !(await samePixels(page, want)); ++clicks) {
        assert.ok(clicks < 20, "Rewind never reached the prompt");
        await click(page, "rewind");
    }
    await click(page, "pause");
    // The machine runs on from there.
    const ticks = await page.evaluate("tovrel.ticks()");
    await page.until(`tovrel.ticks() > ${ticks + 30}`);
    await untilCanvasShows(page, prompt);

    const held = await page.evaluate("tovrel.rewindReach()");
    await page.key("Backquote", true);
    await page.until(`document.getElementById("mode").textContent === "Rewind"`);
    await page.until(`tovrel.rewindReach() < ${held - 30}`);
    await page.key("Backquote", false);
    await page.until(`document.getElementById("mode").textContent === ""`);
    const after = await page.evaluate("tovrel.ticks()");
    await page.until(`tovrel.ticks() > ${after + 10}`);
});

// The browser's gamepads as the page reads them, replaced by one the test holds.
const FAKE_GAMEPAD = `(() => {
    const pad = { id: "Test pad", connected: true, axes: [0, 0, 0, 0],
                  buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    navigator.getGamepads = () => [null, pad];
    window.testPad = pad;
})()`;
const holdPad = (page, { buttons = [], axes = [0, 0] }) => page.evaluate(`(() => {
    testPad.buttons.forEach((button, i) => { button.pressed = ${JSON.stringify(buttons)}.includes(i); });
    testPad.axes[0] = ${axes[0]}; testPad.axes[1] = ${axes[1]};
    return tovrel.gamepad();
})()`);

test("a gamepad is the Kempston joystick: PRINT IN 31 with fire held shows 16", async () => {
    const page = await browser.open(`${site.url}/index.html${SPECTRUM}`);
    await page.until("window.tovrel && tovrel.ticks() > 60");
    await page.evaluate(FAKE_GAMEPAD);
    await statusIs(page, "Gamepad: Test pad");
    for (const { held, bits } of [
        { held: {}, bits: 0 },
        { held: { buttons: [12] }, bits: 0x08 },
        { held: { buttons: [15, 0] }, bits: 0x11 },
        { held: { buttons: [1], axes: [-0.5, 0.5] }, bits: 0x16 },
        { held: { axes: [0.3, -0.3] }, bits: 0 },   // within the stick's dead zone
        { held: { axes: [0.4, -0.4] }, bits: 0x09 },
    ]) {
        assert.equal(await holdPad(page, held), bits, JSON.stringify(held));
    }
    await holdPad(page, { buttons: [0] });
    await type(page, [..."PRINT"].map((letter) => [`Key${letter}`])
        .concat([["Space"], ["KeyI"], ["KeyN"], ["Space"], ["Digit3"], ["Digit1"], ["Enter"]]));
    await untilCanvasShows(page, runnerPicture("--rom", OPENSE_ROM, "--frames", "300", "--type", "PRINT 16\n"));
    await holdPad(page, {});
});

// A control of the page set as the user sets it.
const choose = (page, id, value) => page.evaluate(`(() => {
    const control = document.getElementById("${id}");
    if (control.type === "checkbox") control.checked = ${JSON.stringify(value)}; else control.value = ${JSON.stringify(value)};
    control.dispatchEvent(new Event("change"));
})()`);
const valueOf = (page, id) => page.evaluate(`(() => {
    const control = document.getElementById("${id}");
    return control.type === "checkbox" ? control.checked : control.value;
})()`);

test("symbolic typing types * as Shift+8 types it, and the settings come back with the page", async () => {
    const page = await browser.open(`${site.url}/index.html${SPECTRUM}`);
    await page.until("window.tovrel && tovrel.ticks() > 60");
    await choose(page, "machine", "spectrum48");
    await choose(page, "symbolic", true);
    await untilCanvasShows(page, runnerPicture("--rom", OPENSE_ROM, "--frames", "100"));
    await type(page, [..."PRINT"].map((letter) => [`Key${letter}=${letter}`])
        .concat([["Space= "], ["Digit6=6"], ["ShiftLeft=Shift", "Digit8=*"], ["Digit7=7"], ["Enter"]]));
    await untilCanvasShows(page, runnerPicture("--rom", OPENSE_ROM, "--frames", "300", "--type", "PRINT 6*7\n"));

    const again = await browser.open(`${site.url}/index.html`);
    await again.until("window.tovrel && tovrel.ticks() > 10");
    assert.equal(await valueOf(again, "symbolic"), true);
    assert.equal(await valueOf(again, "machine"), "spectrum48");
    await choose(again, "symbolic", false);
    await choose(again, "look", "temporal");
    const third = await browser.open(`${site.url}/index.html`);
    await third.until("window.tovrel && tovrel.ticks() > 10");
    assert.equal(await valueOf(third, "symbolic"), false);
    assert.equal(await valueOf(third, "look"), "temporal");
    await choose(third, "look", "sharp");
});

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

async function press(page, codes) {
    for (const code of codes) await page.key(code, true);
    await page.until(`tovrel.ticks() > ${await page.evaluate("tovrel.ticks()") + 4}`);
    for (const code of [...codes].reverse()) await page.key(code, false);
    await page.until(`tovrel.ticks() > ${await page.evaluate("tovrel.ticks()") + 4}`);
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
    // OpenSE BASIC takes keywords letter by letter; SYMBOL SHIFT (Control) with B is *.
    const letters = [..."PRINT"].map((letter) => [`Key${letter}`]);
    for (const codes of [...letters, ["Space"], ["Digit6"], ["ControlLeft", "KeyB"], ["Digit7"], ["Enter"]]) {
        await press(page, codes);
    }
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

test("the audio worklet receives the machine's samples", async () => {
    const page = await browser.open(`${site.url}/index.html`);
    await page.until("window.tovrel && tovrel.ticks() > 10");
    await page.key("KeyP", true);  // the first key starts the sound
    await page.key("KeyP", false);
    await page.until("tovrel.samplesReceived() > 48000");
});

// The page's pacing of display ticks on displays of several refresh rates:
//   node --test pacing_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";

import { MAX_CATCH_UP, Pacer } from "../../web/pacing.js";

// The ticks of each animation frame over `seconds`, the frames stamped at
// `hz` with up to ±`jitter` ms of noise (a fixed sequence).
function ticksPerFrame(pacer, hz, seconds, jitter, start = 1000) {
    let seed = 7;
    const noise = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648 - 0.5) * 2 * jitter;
    const counts = [];
    for (let k = 0; k <= Math.round(hz * seconds); ++k) counts.push(pacer.ticksAt(start + (k * 1000) / hz + noise()));
    return counts;
}
const sum = (counts) => counts.reduce((a, b) => a + b, 0);

test("60 ticks a second at any refresh rate, never bunched beyond the rate's share", () => {
    for (const { hz, most } of [
        { hz: 30, most: 2 }, { hz: 50, most: 2 }, { hz: 59.94, most: 1 }, { hz: 60, most: 1 }, { hz: 75, most: 1 },
        { hz: 90, most: 1 }, { hz: 120, most: 1 }, { hz: 144, most: 1 }, { hz: 165, most: 1 }, { hz: 240, most: 1 },
    ]) {
        const counts = ticksPerFrame(new Pacer(), hz, 10, 1);
        assert.ok(Math.abs(sum(counts) - 600) <= 1, `${hz} Hz ran ${sum(counts)} ticks in 10 s`);
        assert.equal(Math.max(...counts), most, `${hz} Hz`);
    }
});

test("a display at a multiple of 60 Hz ticks evenly though its frames jitter by a sixth of a frame", () => {
    for (const { hz, pattern } of [{ hz: 60, pattern: [1] }, { hz: 120, pattern: [0, 1] }, { hz: 240, pattern: [0, 0, 0, 1] },
                                   { hz: 30, pattern: [2] }]) {
        const counts = ticksPerFrame(new Pacer(), hz, 5, 1000 / hz / 6).slice(1 + pattern.length);  // past the first measures
        const phase = counts.findIndex((n) => n === Math.max(...pattern)) - pattern.indexOf(Math.max(...pattern));
        counts.forEach((n, i) => assert.equal(n, pattern[(i - phase + pattern.length) % pattern.length],
                                              `${hz} Hz frame ${i}: ${counts.slice(0, 20)}`));
    }
});

test("frames that come late are owed their ticks, a long absence at most MAX_CATCH_UP", () => {
    const pacer = new Pacer();
    ticksPerFrame(pacer, 60, 1, 0);
    assert.equal(pacer.ticksAt(2000 + (3 * 1000) / 60), 3);   // two frames missed
    assert.equal(pacer.ticksAt(3000 + (3 * 1000) / 60), MAX_CATCH_UP);
    assert.equal(pacer.ticksAt(3000 + (4 * 1000) / 60), 1);
    pacer.restart();                                           // after a pause
    assert.equal(pacer.ticksAt(9000), 0);
    assert.equal(pacer.ticksAt(9000 + 1000 / 60), 1);
});

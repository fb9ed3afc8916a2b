// Pacing: the core's 60 display ticks a second spread over the browser's
// animation frames, whatever the display's refresh rate.
//
// The frame interval is measured over the last frames as they come. On a display whose
// rate is a whole multiple or fraction of 60 Hz (30, 60, 120, 240 …) each
// frame on time is worth exactly its share of ticks, so that timestamps
// jittering around a tick's edge never run two ticks in one frame and none
// in the next: 60 Hz runs one a frame, 120 Hz one every second frame. Any
// other rate (50, 75, 144 Hz …) is paced by the time that passed. A frame
// that comes late by whole intervals is worth as many shares; more than
// MAX_CATCH_UP ticks owed (a page in the background) are dropped.
//
//   const pacer = new Pacer();
//   function frame(now) { for (let n = pacer.ticksAt(now); n > 0; --n) core.tick(…); }
//   pacer.restart();                  // after a pause: the time away is not owed
export const DISPLAY_HZ = 60;
export const MAX_CATCH_UP = 4;

const SHARES = [1 / 4, 1 / 3, 1 / 2, 1, 2, 3, 4];  // ticks a frame the display's rate makes exact
const SHARE_TOLERANCE = 0.03;                      // of a share, for the rate measured
const ON_TIME = 0.4;                               // of an interval, for a frame counted whole
const MEASURED = 30;                               // last frames the interval is measured over

export class Pacer {
    constructor() {
        this.recent = [];     // the last frames: ms since the one before, display frames it took
        this.interval = null; // ms a display frame, measured
        this.restart();
    }

    restart() {
        this.last = null;
        this.owed = 0.5;  // ticks fall mid-way between a share's frames
    }

    // The ticks to run at an animation frame stamped `now` (ms).
    ticksAt(now) {
        if (this.last === null) {
            this.last = now;
            return 0;
        }
        const delta = now - this.last;
        this.last = now;
        if (!(delta > 0)) return 0;
        this.measure(delta);
        this.owed += this.worth(delta);
        const due = Math.floor(this.owed);
        this.owed -= due;
        return Math.min(due, MAX_CATCH_UP);
    }

    // The interval over the last frames, a late one counted as the display
    // frames it stood for: their time span over their count, which a
    // timestamp's jitter moves by little.
    measure(delta) {
        const frames = this.interval === null ? 1 : Math.max(1, Math.round(delta / this.interval));
        this.recent.push({ delta, frames });
        if (this.recent.length > MEASURED) this.recent.shift();
        const total = (key) => this.recent.reduce((sum, frame) => sum + frame[key], 0);
        this.interval = total("delta") / total("frames");
    }

    // The ticks a frame `delta` ms after the last one is worth.
    worth(delta) {
        const perFrame = (this.interval * DISPLAY_HZ) / 1000;
        const share = SHARES.find((s) => Math.abs(perFrame - s) < s * SHARE_TOLERANCE);
        const frames = Math.round(delta / this.interval);
        if (share !== undefined && frames >= 1 && Math.abs(delta / this.interval - frames) < ON_TIME) {
            return share * frames;
        }
        return (delta * DISPLAY_HZ) / 1000;
    }
}

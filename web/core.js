// The emulation core (tovrel.wasm) as a JavaScript object, for the page and
// for node alike. The module is a WASI reactor that only writes to stderr, so
// the few WASI calls it makes are answered here.
//
//   const core = await Core.instantiate(bytes, () => performance.now());
//   core.bootSpectrum(romBytes, false);
//   core.tick(4);                      // a display tick, fast loading for ≤ 4 ms
//   const { width, height, rgba } = core.picture();

const WASI_EBADF = 8;
// The machines as the module numbers them.
const MACHINES = ["spectrum48", "spectrum128", "c64"];

function wasiCalls(memory) {
    const decoder = new TextDecoder();
    let line = "";
    return {
        fd_write(fd, iovs, count, written) {
            const view = new DataView(memory().buffer);
            let total = 0;
            for (let i = 0; i < count; ++i) {
                const base = view.getUint32(iovs + 8 * i, true);
                const length = view.getUint32(iovs + 8 * i + 4, true);
                line += decoder.decode(new Uint8Array(memory().buffer, base, length));
                total += length;
            }
            const lines = line.split("\n");
            line = lines.pop();
            for (const l of lines) console.error(l);
            view.setUint32(written, total, true);
            return fd === 1 || fd === 2 ? 0 : WASI_EBADF;
        },
        fd_close() { return WASI_EBADF; },
        fd_seek() { return WASI_EBADF; },
        proc_exit(code) { throw new Error(`tovrel.wasm exited with ${code}`); },
    };
}

export class Core {
    static async instantiate(bytes, nowMs) {
        let instance = null;
        const memory = () => instance.exports.memory;
        const imports = {
            wasi_snapshot_preview1: wasiCalls(memory),
            tovrel: { now_ms: nowMs },
        };
        ({ instance } = await WebAssembly.instantiate(bytes, imports));
        instance.exports._initialize();
        return new Core(instance.exports);
    }

    constructor(exports) {
        this.x = exports;
    }

    // Copies bytes into the module for the length of `use`.
    withBytes(list, use) {
        const pointers = list.map((bytes) => {
            const at = this.x.tovrel_alloc(bytes.length);
            new Uint8Array(this.x.memory.buffer, at, bytes.length).set(bytes);
            return at;
        });
        try {
            return use(pointers);
        } finally {
            for (const at of pointers) this.x.tovrel_free(at);
        }
    }

    checked(result) {
        if (result < 0) {
            const at = this.x.tovrel_error();
            const bytes = new Uint8Array(this.x.memory.buffer, at);
            throw new Error(new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0))));
        }
        return result;
    }

    bootSpectrum(rom, model128) {
        this.withBytes([rom], ([at]) =>
            this.checked(this.x.tovrel_boot_spectrum(at, rom.length, model128 ? 1 : 0)));
    }

    bootC64(kernal, basic, chargen) {
        this.withBytes([kernal, basic, chargen], ([k, b, c]) =>
            this.checked(this.x.tovrel_boot_c64(k, kernal.length, b, basic.length, c, chargen.length)));
    }

    // Checks a file and keeps it: what it needs, "spectrum48", "spectrum128" or "c64".
    open(name, bytes) {
        const nameBytes = new TextEncoder().encode(name);
        const needs = this.withBytes([nameBytes, bytes], ([n, b]) =>
            this.checked(this.x.tovrel_open(n, nameBytes.length, b, bytes.length)));
        return MACHINES[needs];
    }

    // Whether the running machine takes the opened file without a fresh start.
    fits() { return this.x.tovrel_fits() === 1; }
    load() { this.checked(this.x.tovrel_load()); }

    // A display tick; returns the frames fast loading ran after it.
    tick(budgetMs) { return this.checked(this.x.tovrel_tick(budgetMs)); }

    // The newest picture, Sharp look, 4 bytes a pixel (a view into the module).
    picture() {
        const width = this.x.tovrel_width();
        const height = this.x.tovrel_height();
        const at = this.x.tovrel_rgba();  // first: painting may grow the memory, which detaches its buffer
        const rgba = new Uint8ClampedArray(this.x.memory.buffer, at, 4 * width * height);
        return { width, height, rgba };
    }

    // The newest frame's planes for the looks' shader (two RGBA planes) and
    // its palette (16 × R, G, B), views into the module.
    planes() {
        const width = this.x.tovrel_width();
        const height = this.x.tovrel_height();
        const at = this.x.tovrel_planes();
        const buffer = this.x.memory.buffer;
        return {
            width, height,
            planes: new Uint8Array(buffer, at, 8 * width * height),
            palette: new Uint8Array(buffer, at + 8 * width * height, 48),
        };
    }

    // The last tick's samples, mono at 48 kHz (a view into the module).
    samples() {
        const at = this.x.tovrel_samples();
        return new Float32Array(this.x.memory.buffer, at, this.x.tovrel_sample_count());
    }

    // A host key by its KeyboardEvent.code, mapped as the desktop maps it;
    // `typed` is the character it types (KeyboardEvent.key), for symbolic typing.
    key(code, down, typed = "") {
        const name = new TextEncoder().encode(code);
        const character = [...typed].length === 1 ? typed.codePointAt(0) : 0;
        this.withBytes([name], ([at]) => this.x.tovrel_key(at, name.length, down ? 1 : 0, character));
    }
    // Keys type the character they show (on) or are the machine's by position.
    symbolic(on) { this.x.tovrel_symbolic(on ? 1 : 0); }
    // The gamepad (standard mapping) as the joystick; returns the Kempston bits held.
    gamepad(buttons, x, y) { return this.x.tovrel_gamepad(buttons, x, y); }
    reset() { this.x.tovrel_reset(); }

    // The running machine's state as a state file (a copy).
    saveState() {
        const size = this.checked(this.x.tovrel_state_save());
        return new Uint8Array(this.x.memory.buffer, this.x.tovrel_state_data(), size).slice();
    }
    // The machine a state file needs, as open() names it.
    stateMachine(bytes) {
        const needs = this.withBytes([bytes], ([at]) => this.checked(this.x.tovrel_state_machine(at, bytes.length)));
        return MACHINES[needs];
    }
    // The state put into the running machine; returns the machine now running.
    loadState(bytes) {
        const running = this.withBytes([bytes], ([at]) => this.checked(this.x.tovrel_state_load(at, bytes.length)));
        return MACHINES[running];
    }
    // Steps back `ticks` display ticks in whole records; returns the ticks stepped back.
    rewind(ticks) { return this.checked(this.x.tovrel_rewind(ticks)); }
    // The display ticks the rewind records reach back.
    rewindReach() { return this.x.tovrel_rewind_reach(); }
}

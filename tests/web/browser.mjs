// Headless Chromium driven over its DevTools pipe, and the built page served
// from 127.0.0.1, for the page's tests.
//
//   const site = await serve({ "/": "build-web", "/fixtures/": "build-web/tests/web/fixtures" });
//   const browser = await Browser.launch();
//   const page = await browser.open(`${site.url}/index.html`);
//   await page.until("window.tovrel && tovrel.ticks() > 100");
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

const TYPES = {
    ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
    ".wasm": "application/wasm",
};

// Static files from folders by URL prefix, on a free port of 127.0.0.1.
export async function serve(folders) {
    const server = createServer((request, response) => {
        const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
        const prefix = Object.keys(folders).filter((p) => path.startsWith(p)).sort((a, b) => b.length - a.length)[0];
        const file = prefix && join(folders[prefix], normalize(path.slice(prefix.length)).replace(/^(\.\.[/\\])+/, ""));
        try {
            if (!file || !statSync(file).isFile()) throw new Error("not a file");
            response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
            response.end(readFileSync(file));
        } catch {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

export class Browser {
    static async launch() {
        const profile = mkdtempSync(join(tmpdir(), "tovrel-chromium-"));
        const child = spawn("chromium", [
            "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--no-first-run",
            "--enable-unsafe-swiftshader", "--autoplay-policy=no-user-gesture-required",
            `--user-data-dir=${profile}`, "about:blank",
        ], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
        const browser = new Browser(child, profile);
        await browser.send("Target.setDiscoverTargets", { discover: true });
        return browser;
    }

    constructor(child, profile) {
        this.child = child;
        this.profile = profile;
        this.nextId = 1;
        this.waiting = new Map();
        this.log = [];
        let pending = "";
        child.stdio[4].on("data", (chunk) => {
            pending += chunk.toString("utf8");
            for (let end; (end = pending.indexOf("\0")) >= 0;) {
                const message = JSON.parse(pending.slice(0, end));
                pending = pending.slice(end + 1);
                this.receive(message);
            }
        });
        child.stderr.on("data", () => {});
        // A browser that ends fails every call still waiting for it.
        child.once("exit", (code, signal) => {
            for (const { reject } of this.waiting.values()) {
                reject(new Error(`chromium ended (${signal ?? code})`));
            }
            this.waiting.clear();
        });
    }

    receive(message) {
        if (message.id && this.waiting.has(message.id)) {
            const { resolve, reject } = this.waiting.get(message.id);
            this.waiting.delete(message.id);
            if (message.error) reject(new Error(message.error.message));
            else resolve(message.result);
        } else if (message.method === "Runtime.consoleAPICalled") {
            this.log.push(message.params.args.map((a) => a.value ?? a.description).join(" "));
        } else if (message.method === "Runtime.exceptionThrown") {
            this.log.push(`exception: ${message.params.exceptionDetails.exception?.description}`);
        }
    }

    send(method, params = {}, sessionId = undefined) {
        const id = this.nextId++;
        this.child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
        return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
    }

    async open(url) {
        const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
        const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
        const page = new Page(this, sessionId);
        await page.send("Runtime.enable");
        await page.send("Page.enable");
        await page.send("Page.navigate", { url });
        return page;
    }

    async close() {
        const exited = new Promise((done) => this.child.once("exit", done));
        this.child.kill();
        await exited;
        // Its helper processes may still be writing to the profile for a moment.
        rmSync(this.profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    }
}

class Page {
    constructor(browser, sessionId) {
        this.browser = browser;
        this.sessionId = sessionId;
    }

    send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

    // The value of a JavaScript expression in the page, awaited.
    async evaluate(expression) {
        const { result, exceptionDetails } = await this.send("Runtime.evaluate", {
            expression, awaitPromise: true, returnByValue: true,
        });
        if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
        return result.value;
    }

    // Waits until the expression is true in the page, checking every 50 ms.
    async until(expression, seconds = 30) {
        const end = Date.now() + seconds * 1000;
        for (;;) {
            let value = false;
            try { value = await this.evaluate(expression); } catch { value = false; }
            if (value) return value;
            if (Date.now() > end) {
                throw new Error(`timed out waiting for ${expression}\n${this.browser.log.join("\n")}`);
            }
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    }

    // Chooses files on disk in the page's file input that `selector` finds.
    async chooseFiles(selector, paths) {
        const { root } = await this.send("DOM.getDocument");
        const { nodeId } = await this.send("DOM.querySelector", { nodeId: root.nodeId, selector });
        await this.send("DOM.setFileInputFiles", { nodeId, files: paths });
    }

    // A key by its code; `key` is the character it types (the code itself
    // by default), `modifiers` CDP's bits (1 Alt, 2 Control, 4 Meta, 8 Shift).
    async key(code, down, { key = code, modifiers = 0 } = {}) {
        await this.send("Input.dispatchKeyEvent", { type: down ? "rawKeyDown" : "keyUp", code, key, modifiers });
    }
}

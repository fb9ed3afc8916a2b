// Decodes the PNG files tovrel-run writes (8-bit RGB or RGBA, not
// interlaced) into RGBA pixels, with node's zlib.
import { inflateSync } from "node:zlib";

export function decodePng(file) {
    let width = 0, height = 0, channels = 0;
    const data = [];
    for (let at = 8; at < file.length;) {
        const length = file.readUInt32BE(at);
        const type = file.toString("latin1", at + 4, at + 8);
        const body = file.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const [depth, colour, , , interlace] = body.subarray(8, 13);
            if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) {
                throw new Error("only 8-bit RGB or RGBA PNGs without interlacing");
            }
            channels = colour === 2 ? 3 : 4;
        } else if (type === "IDAT") {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const rows = new Uint8Array(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? rows[y * stride + x - channels] : 0;
            const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
            const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
            const p = a + b - c;
            const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
                        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
            const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
            rows[y * stride + x] = (line[x] + predicted) & 255;
        }
    }
    const rgba = new Uint8Array(width * height * 4);
    for (let i = 0; i < width * height; ++i) {
        for (let k = 0; k < 3; ++k) rgba[4 * i + k] = rows[channels * i + k];
        rgba[4 * i + 3] = channels === 4 ? rows[channels * i + 3] : 255;
    }
    return { width, height, rgba };
}

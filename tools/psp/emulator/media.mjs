// The run's files: PNG screens as the host's dumps write them (8-bit RGB, no
// filter, one zlib stream) and 16-bit stereo WAV; and reading them back.
import zlib from "node:zlib";

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// zlib's own crc32 is missing from Node 18 (Debian 12's).
const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c >>> 0;
    }
    return table;
})();

function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
}

// RGBA pixels (alpha dropped) as a PNG file's bytes.
export function encodePng(width, height, rgba) {
    const rowBytes = 1 + width * 3;
    const raw = Buffer.alloc(rowBytes * height);
    for (let y = 0; y < height; y++) {
        raw[y * rowBytes] = 0;
        for (let x = 0; x < width; x++) {
            const from = (y * width + x) * 4;
            const to = y * rowBytes + 1 + x * 3;
            raw[to] = rgba[from];
            raw[to + 1] = rgba[from + 1];
            raw[to + 2] = rgba[from + 2];
        }
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 2, 0, 0, 0], 8);
    return Buffer.concat([
        PNG_SIGNATURE,
        chunk("IHDR", header),
        chunk("IDAT", zlib.deflateSync(raw, { level: 6 })),
        chunk("IEND", Buffer.alloc(0)),
    ]);
}

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// A PNG's pixels as {width, height, rgb}: 8-bit RGB or RGBA, not interlaced
// (what the host and this runner write, and what most tools write).
export function decodePng(bytes) {
    if (bytes.length < 8 || !bytes.subarray(0, 8).equals(PNG_SIGNATURE)) throw new Error("not a PNG file");
    let at = 8, width = 0, height = 0, channels = 0;
    const data = [];
    while (at + 8 <= bytes.length) {
        const length = bytes.readUInt32BE(at);
        const type = bytes.toString("ascii", at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const depth = body[8], color = body[9], interlace = body[12];
            if (depth !== 8 || (color !== 2 && color !== 6) || interlace !== 0)
                throw new Error(`unsupported PNG (depth ${depth}, colour type ${color}, interlace ${interlace})`);
            channels = color === 2 ? 3 : 4;
        } else if (type === "IDAT") {
            data.push(body);
        } else if (type === "IEND") {
            break;
        }
        at += 12 + length;
    }
    if (!channels) throw new Error("PNG without a header");
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const pixels = Buffer.alloc(stride * height);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const out = pixels.subarray(y * stride, (y + 1) * stride);
        const up = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : null;
        for (let x = 0; x < stride; x++) {
            const a = x >= channels ? out[x - channels] : 0;
            const b = up ? up[x] : 0;
            const c = up && x >= channels ? up[x - channels] : 0;
            let value = line[x];
            if (filter === 1) value += a;
            else if (filter === 2) value += b;
            else if (filter === 3) value += (a + b) >> 1;
            else if (filter === 4) value += paeth(a, b, c);
            out[x] = value & 255;
        }
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let i = 0, o = 0; i < pixels.length; i += channels, o += 3) {
        rgb[o] = pixels[i];
        rgb[o + 1] = pixels[i + 1];
        rgb[o + 2] = pixels[i + 2];
    }
    return { width, height, rgb };
}

// Interleaved 16-bit stereo samples as a WAV file's bytes.
export function encodeWav(samples, rate) {
    const bytes = samples.length * 2;
    const header = Buffer.alloc(44);
    header.write("RIFF", 0, "ascii");
    header.writeUInt32LE(36 + bytes, 4);
    header.write("WAVEfmt ", 8, "ascii");
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20);  // PCM
    header.writeUInt16LE(2, 22);
    header.writeUInt32LE(rate, 24);
    header.writeUInt32LE(rate * 4, 28);
    header.writeUInt16LE(4, 32);
    header.writeUInt16LE(16, 34);
    header.write("data", 36, "ascii");
    header.writeUInt32LE(bytes, 40);
    return Buffer.concat([header, Buffer.from(samples.buffer, samples.byteOffset, bytes)]);
}

// A 16-bit stereo PCM WAV file's rate and samples (Int16Array, interleaved).
export function decodeWav(bytes) {
    if (bytes.toString("ascii", 0, 4) !== "RIFF" || bytes.toString("ascii", 8, 12) !== "WAVE")
        throw new Error("not a WAV file");
    let at = 12, rate = 0, format = null;
    while (at + 8 <= bytes.length) {
        const id = bytes.toString("ascii", at, at + 4);
        const size = bytes.readUInt32LE(at + 4);
        if (id === "fmt ") {
            format = { tag: bytes.readUInt16LE(at + 8), channels: bytes.readUInt16LE(at + 10), bits: bytes.readUInt16LE(at + 22) };
            rate = bytes.readUInt32LE(at + 12);
        } else if (id === "data") {
            if (!format || format.tag !== 1 || format.channels !== 2 || format.bits !== 16)
                throw new Error("not a 16-bit stereo PCM WAV file");
            const end = Math.min(bytes.length, at + 8 + size);
            const copy = Buffer.from(bytes.subarray(at + 8, end - ((end - at - 8) % 4)));
            return { rate, samples: new Int16Array(copy.buffer, copy.byteOffset, copy.length / 2) };
        }
        at += 8 + size + (size & 1);
    }
    throw new Error("WAV file without data");
}

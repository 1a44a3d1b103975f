// The runner's own parts, without a browser: the script language, the
// files it writes, the sound comparison and the page's server.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import zlib from "node:zlib";

import { alignedSnr, comparePngs, filteredSnr, findLag, fitFilter, matchTracks, readFont, screenText } from "../compare.mjs";
import { isLoopback, parseArguments, stdoutOf, UsageError } from "../emulate.mjs";
import { decodePng, decodeWav, encodePng, encodeWav } from "../media.mjs";
import { BUTTONS, parseScript, screenPath } from "../script.mjs";
import { listTree, startServer } from "../server.mjs";

const temp = () => fs.mkdtempSync(path.join(os.tmpdir(), "sonavel-emulate-test-"));

test("script lines become events in vblank order, same-vblank lines in file order", () => {
    const events = parseScript(
        "# start\n40 screen list.png\n20 press DOWN CROSS   # two at once\n\n20 release DOWN\n30 quit\r\n", "s.txt");
    assert.deepEqual(events.map((e) => [e.vblank, e.action, e.line]), [
        [20, "press", 3], [20, "release", 5], [30, "quit", 6], [40, "screen", 2],
    ]);
    assert.deepEqual(events[0].buttons, [BUTTONS.DOWN, BUTTONS.CROSS]);
    assert.equal(events[3].file, "list.png");
});

test("a bad or unrunnable script line is refused with its place", () => {
    const cases = [
        ["x press CROSS", "s:1: expected a vblank number, found 'x'"],
        ["12", "s:1: missing command after the vblank number"],
        ["1 press", "s:1: press needs at least one button"],
        ["1 press HOME", "s:1: unknown button 'HOME'"],
        ["1 quit now", "s:1: quit takes nothing after it"],
        ["1 screen a.jpg", "s:1: screen needs one file ending in .txt or .png"],
        ["1 screen a.txt", "s:1: the emulator has no text grid"],
        ["\n1 remote PLAYPAUSE", "s:2: the emulator has no remote control"],
        ["1 home", "s:1: the emulator cannot raise the exit request"],
        ["1 jump", "s:1: unknown command 'jump'"],
        ["1234567890123456789 quit", "s:1: expected a vblank number"],
    ];
    for (const [text, message] of cases)
        assert.throws(() => parseScript(text, "s"), (error) => error.message.startsWith(message), text);
});

test("screens land inside the output folder", () => {
    assert.equal(screenPath("/o", "a/b.png"), "/o/a/b.png");
    assert.equal(screenPath("/o", "/tmp/x/list.png"), "/o/list.png");
    assert.equal(screenPath("/o", "../b.png"), null);
});

test("arguments: what is needed, and what is wrong with them", () => {
    const dir = temp();
    const program = path.join(dir, "p.elf");
    fs.writeFileSync(program, "x");
    const script = path.join(dir, "s.txt");
    fs.writeFileSync(script, "10 quit\n");
    const base = [program, "--ms0", dir, "--script", script, "--seconds", "5", "--out", path.join(dir, "out")];
    const options = parseArguments(base);
    assert.equal(options.seconds, 5);
    assert.equal(options.timeout, 160);
    assert.equal(options.blocksFile, "sonavel-blocks.raw");
    assert.deepEqual(options.screenWindow, { before: 0, after: 0 });
    assert.deepEqual(parseArguments([...base, "--screen-window", "10:70"]).screenWindow, { before: 10, after: 70 });
    assert.equal(options.events.length, 1);
    assert.deepEqual(parseArguments([...base, "--core-option", "ppsspp_locked_cpu_speed=333MHz"]).coreOptions,
        { ppsspp_locked_cpu_speed: "333MHz" });
    const refused = [
        [base.slice(1), "no program given"],
        [base.slice(0, 3), "--script is needed"],
        [[program, ...base.slice(3)], "give one of --ms0 DIR and --music DIR"],
        [[...base, "--music", dir], "give one of --ms0 DIR and --music DIR"],
        [[...base, "--seconds", "0"], "--seconds takes"],
        [[...base, "--frame-offset", "1.5"], "--frame-offset takes"],
        [[...base, "--blocks-file", "a/b.raw"], "--blocks-file takes"],
        [[...base, "--bogus"], "unknown option --bogus"],
        [[...base, "--screen-window", "5"], "--screen-window takes BEFORE:AFTER"],
        [[...base, "--core-option", "audio=1"], "--core-option takes ppsspp_NAME=VALUE"],
        [[...base, "--core-option", "ppsspp_psp_model=psp_2000_3000"], "ppsspp_psp_model stays psp_1000"],
        [[path.join(dir, "p.txt"), ...base.slice(1)], "the program must be"],
        [[path.join(dir, "none.elf"), ...base.slice(1)], "no such program"],
        [[...base, "--ms0", path.join(dir, "none")], "no such folder"],
    ];
    for (const [argv, message] of refused)
        assert.throws(() => parseArguments(argv), (e) => e instanceof UsageError && e.message.includes(message), message);
    assert.equal(parseArguments([program, "--music", dir, ...base.slice(3)]).music, dir);
    fs.writeFileSync(script, "10 remote BACK\n");
    assert.throws(() => parseArguments(base), (e) => e instanceof UsageError && e.message.startsWith(`${script}:1:`));
});

test("only loopback addresses pass the request filter", () => {
    for (const url of ["http://127.0.0.1:8000/data/loader.js", "blob:http://127.0.0.1:8000/x", "http://[::1]/"])
        assert.ok(isLoopback(url), url);
    for (const url of ["https://cdn.example.org/x.json", "http://127.0.0.1.example.org/", "http://10.0.0.1/", "wss://a/"])
        assert.ok(!isLoopback(url), url);
});

test("the program's stdout is picked from the core's log", () => {
    assert.deepEqual(stdoutOf([
        "[libretro INFO] [PRINTF] stdout: probe: start", "[INFO] [Audio]: other", "[libretro INFO] [PRINTF] stdout: ",
    ]), ["probe: start", ""]);
});

test("PNG: written as the host writes its dumps, and read back", () => {
    const rgba = new Uint8Array(480 * 272 * 4);
    for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 7) & 255;
    const png = encodePng(480, 272, rgba);
    assert.deepEqual([...png.subarray(24, 26)], [8, 2]);  // 8-bit RGB
    const back = decodePng(png);
    assert.equal(back.width, 480);
    for (let p = 0; p < 480 * 272; p += 997)
        assert.deepEqual([...back.rgb.subarray(p * 3, p * 3 + 3)], [...rgba.subarray(p * 4, p * 4 + 3)]);
    assert.ok(comparePngs(png, png).same);
    const other = Uint8Array.from(rgba);
    other[(10 * 480 + 20) * 4] ^= 1;
    other[(30 * 480 + 5) * 4 + 2] ^= 1;
    other[(30 * 480 + 5) * 4 + 3] ^= 1;  // alpha is not compared
    assert.deepEqual(comparePngs(png, encodePng(480, 272, other)), {
        same: false, width: 480, height: 272, differing: 2, box: [5, 10, 20, 30],
    });
    assert.equal(comparePngs(png, encodePng(2, 1, new Uint8Array(8))).same, false);
    assert.throws(() => decodePng(Buffer.from("GIF89a")), /not a PNG/);
});

test("PNG rows with every filter type decode", () => {
    // A 2x5 RGB image whose rows use filters 0 to 4, built by hand.
    const rows = [
        [0, 10, 20, 30, 40, 50, 60],
        [1, 1, 2, 3, 1, 1, 1],    // sub: second pixel = first + 1
        [2, 5, 5, 5, 5, 5, 5],    // up
        [3, 0, 0, 0, 0, 0, 0],    // average
        [4, 0, 0, 0, 0, 0, 0],    // paeth
    ];
    const raw = Buffer.from(rows.flat());
    const header = Buffer.alloc(13);
    header.writeUInt32BE(2, 0);
    header.writeUInt32BE(5, 4);
    header.set([8, 2, 0, 0, 0], 8);
    const chunk = (type, data) => {
        const length = Buffer.alloc(4);
        length.writeUInt32BE(data.length);
        return Buffer.concat([length, Buffer.from(type), data, Buffer.alloc(4)]);
    };
    const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk("IHDR", header), chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
    const { rgb } = decodePng(png);
    assert.deepEqual([...rgb], [
        10, 20, 30, 40, 50, 60,
        1, 2, 3, 2, 3, 4,
        6, 7, 8, 7, 8, 9,
        3, 3, 4, 5, 5, 6,     // (left + up) / 2
        3, 3, 4, 5, 5, 6,     // paeth picks up (left and up-left differ)
    ]);
});

test("WAV: 16-bit stereo written and read back", () => {
    const samples = Int16Array.from([1, -1, 32767, -32768, 5, 6]);
    const wav = encodeWav(samples, 44100);
    assert.equal(wav.length, 44 + 12);
    const back = decodeWav(wav);
    assert.equal(back.rate, 44100);
    assert.deepEqual([...back.samples], [...samples]);
    assert.throws(() => decodeWav(Buffer.from("RIFX....WAVE")), /not a WAV/);
});

// A stereo test signal: a few tones and a slow sweep, loud from frame `start`.
function signal(frames, start) {
    const out = new Int16Array(frames * 2);
    for (let f = start; f < frames; f++) {
        const t = f - start;
        out[2 * f] = Math.round(8000 * Math.sin(t * 0.031) + 3000 * Math.sin(t * t * 1e-6));
        out[2 * f + 1] = Math.round(6000 * Math.sin(t * 0.017 + 1) + 2000 * Math.sin(t * 0.29));
    }
    return out;
}

test("sound: the capture is found at its lag and measured against the reference", () => {
    const reference = signal(44100, 300);
    // The capture: 1234 frames of silence first, then the reference scaled
    // by 0.9 with noise about 60 dB below it.
    const lag = 1234;
    const captured = new Int16Array((44100 + lag + 500) * 2);
    let seed = 1;
    const noise = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff - 0.5) * 12;
    for (let i = 0; i < reference.length; i++) captured[i + 2 * lag] = Math.round(reference[i] * 0.9 + noise());
    const result = alignedSnr(reference, captured);
    assert.equal(result.lag, lag);
    assert.equal(result.endLag, lag);
    assert.ok(Math.abs(result.gain - 1 / 0.9) < 0.001, String(result.gain));
    assert.ok(result.snrDb > 55 && result.snrDb < 70, String(result.snrDb));
    // Cut short, the missing part counts as noise.
    const short = alignedSnr(reference, captured.subarray(0, captured.length / 2));
    assert.ok(short.snrDb < 10, String(short.snrDb));
    assert.ok(short.covered < short.frames);
    assert.match(alignedSnr(new Int16Array(100), captured).error, /reference is silent/);
    assert.match(alignedSnr(reference, new Int16Array(100)).error, /capture is silent/);
});

test("the file tree of the memory stick, in byte order, each folder once", () => {
    const dir = temp();
    fs.mkdirSync(path.join(dir, "PSP/MUSIC/b"), { recursive: true });
    fs.writeFileSync(path.join(dir, "PSP/MUSIC/b/Z.mod"), "zz");
    fs.writeFileSync(path.join(dir, "PSP/MUSIC/a.ahx"), "a");
    fs.writeFileSync(path.join(dir, "top.txt"), "top");
    fs.symlinkSync(path.join(dir, "PSP"), path.join(dir, "PSP/MUSIC/loop"));
    assert.deepEqual(listTree(dir), [
        { path: "PSP/MUSIC/a.ahx", size: 1 }, { path: "PSP/MUSIC/b/Z.mod", size: 2 }, { path: "top.txt", size: 3 },
    ]);
});

const get = (url) => new Promise((resolve, reject) => {
    http.get(url, (response) => {
        const parts = [];
        response.on("data", (part) => parts.push(part));
        response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(parts) }));
    }).on("error", reject);
});

test("the server: isolation headers on every answer, nothing outside its folders", async () => {
    const dir = temp();
    for (const folder of ["page", "data", "cores", "ms0/PSP"]) fs.mkdirSync(path.join(dir, folder), { recursive: true });
    fs.writeFileSync(path.join(dir, "page/index.html"), "<p>page</p>");
    fs.writeFileSync(path.join(dir, "data/loader.js"), "loader");
    fs.writeFileSync(path.join(dir, "cores/core.data"), "core");
    fs.writeFileSync(path.join(dir, "ms0/PSP/a b.mod"), "music");
    fs.writeFileSync(path.join(dir, "secret"), "secret");
    fs.writeFileSync(path.join(dir, "game.elf"), "elf");
    const { server, origin, gamePath } = await startServer({
        pageDir: path.join(dir, "page"), dataDir: path.join(dir, "data"), coreDir: path.join(dir, "cores"),
        program: path.join(dir, "game.elf"), ms0Dir: path.join(dir, "ms0"),
    });
    try {
        assert.match(origin, /^http:\/\/127\.0\.0\.1:\d+$/);
        const found = [
            ["/", "<p>page</p>"], ["/data/loader.js", "loader"], ["/data/cores/core.data", "core"],
            [gamePath, "elf"], ["/ms0/file/PSP/a%20b.mod", "music"],
            ["/ms0/list", JSON.stringify([{ path: "PSP/a b.mod", size: 5 }])],
        ];
        for (const [where, body] of found) {
            const answer = await get(origin + where);
            assert.equal(answer.status, 200, where);
            assert.equal(answer.body.toString(), body, where);
            assert.equal(answer.headers["cross-origin-opener-policy"], "same-origin");
            assert.equal(answer.headers["cross-origin-embedder-policy"], "require-corp");
        }
        assert.equal((await get(origin + "/data/loader.js")).headers["content-type"], "text/javascript; charset=utf-8");
        for (const where of ["/data/..%2Fsecret", "/data/%2e%2e/secret", "/ms0/file/..%2Fsecret", "/secret", "/game/other.elf"])
            assert.equal((await get(origin + where)).status, 404, where);
    } finally {
        server.close();
    }
    // A plain music folder is the stick's PSP/MUSIC/.
    const music = await startServer({
        pageDir: path.join(dir, "page"), dataDir: path.join(dir, "data"), coreDir: path.join(dir, "cores"),
        program: path.join(dir, "game.elf"), ms0Dir: path.join(dir, "ms0/PSP"), ms0Prefix: "PSP/MUSIC/",
    });
    try {
        assert.equal((await get(music.origin + "/ms0/list")).body.toString(), JSON.stringify([{ path: "PSP/MUSIC/a b.mod", size: 5 }]));
        assert.equal((await get(music.origin + "/ms0/file/PSP/MUSIC/a%20b.mod")).body.toString(), "music");
        assert.equal((await get(music.origin + "/ms0/file/a%20b.mod")).status, 404);
    } finally {
        music.server.close();
    }
});

test("each played track is found in the program's blocks, after silence, block for block", () => {
    const block = (value) => Buffer.alloc(4096, value);
    const render = (name, values) => ({ name, render: Buffer.concat(values.map(block)) });
    // A starts with a silent block of its own; B is played twice.
    const a = render("a", [0, 1, 2, 3, 4, 5]);
    const b = render("b", [7, 8, 9, 10]);
    const blocks = Buffer.concat([0, 0, 0, 1, 2, 3, 0, 7, 8, 7, 8, 9, 0, 0].map(block));
    assert.deepEqual(matchTracks(blocks, [a, b, b]).segments, [
        { name: "a", start: 2, count: 4 }, { name: "b", start: 7, count: 2 }, { name: "b", start: 9, count: 3 },
    ]);
    assert.equal(matchTracks(blocks, [a, b, b]).error, undefined);
    const failures = [
        [[0, 1, 2, 6, 0, 7].map(block), [a, b], /^b: block 3 is not its start \(or a differs from its render at its block 3\)/],
        [[0, 9].map(block), [a], /^a: block 1 is not its start/],
        [[0, 0].map(block), [a], /^a: the blocks end/],
        [[1, 2, 3, 4, 5].map(block), [render("a", [1, 2, 3])], /still playing after the 3 rendered blocks/],
        [[1, 2, 0, 5].map(block), [render("a", [1, 2, 3])], /block 3 after the last track/],
        [[1].map(block), [render("z", [0, 0])], /z: its render is silent/],
    ];
    for (const [parts, tracks, message] of failures) assert.match(matchTracks(Buffer.concat(parts), tracks).error, message);
});

test("sound: the emulator's resampling filter is fitted and the capture measured through it", () => {
    const reference = signal(20000, 100);
    // The capture: the reference through a short symmetric low-pass, 300
    // frames late, rounded to 16 bits.
    const taps = [-0.05, 0.2, 0.7, 0.2, -0.05];
    const lag = 300;
    const captured = new Int16Array((20000 + lag) * 2);
    for (let f = 0; f < 20000; f++) {
        for (let side = 0; side < 2; side++) {
            let y = 0;
            for (let i = 0; i < 5; i++) {
                const at = f + i - 2;
                if (at >= 0 && at < 20000) y += taps[i] * reference[2 * at + side];
            }
            captured[2 * (f + lag) + side] = Math.round(y);
        }
    }
    assert.equal(findLag(reference, captured, lag + 40, 64), lag);
    const fitted = fitFilter([{ reference, captured, lag }], { reach: 4 });
    assert.equal(fitted.length, 9);
    for (let i = 0; i < 9; i++) assert.ok(Math.abs(fitted[i] - ([0, 0, ...taps, 0, 0][i])) < 1e-3, `tap ${i}: ${fitted[i]}`);
    const through = filteredSnr(reference, captured, lag, fitted);
    const plain = alignedSnr(reference, captured, { guess: lag, reach: 0 }).snrDb;
    assert.ok(through > 80, String(through));
    assert.ok(plain < through - 20, String(plain));
    // A capture that lost a stretch is not explained by any filter.
    const broken = Int16Array.from(captured);
    broken.fill(0, 2 * (lag + 8000), 2 * (lag + 8100));
    assert.ok(filteredSnr(reference, broken, lag, fitFilter([{ reference, captured: broken, lag }], { reach: 4 })) < 40);
});

test("a screen is read back as text in the console's font, on any background", () => {
    // A font whose glyphs show their code's bits in every row, in the first
    // 7 columns (the next cell draws over the 8th); the space is blank.
    const row = (c) => (c === 32 ? 0 : (c << 1) & 0xfe);
    const source = "const uint8_t console_font[256][8] = {" +
        Array.from({ length: 256 }, (_, c) => `{${Array(8).fill("0x" + row(c).toString(16).padStart(2, "0")).join(", ")}}`).join(",") + "};";
    const font = readFont(source);
    assert.equal(font.length, 256);
    assert.throws(() => readFont("{0x00}"), /256 glyphs/);
    const rgba = new Uint8Array(480 * 272 * 4);
    const draw = (row, column, code, background) => {
        for (let y = 0; y < 8; y++) for (let x = 0; x < 7; x++) {
            const i = ((row * 8 + y) * 480 + column * 7 + x) * 4;
            const on = font[code][y] & (0x80 >> x);
            rgba.set(on ? [255, 255, 255, 255] : background, i);
        }
    };
    const blue = [0, 0, 255, 255];
    for (let column = 0; column < 68; column++) for (const r of [0, 5, 33]) draw(r, column, 32, r === 0 ? [0, 0, 0, 255] : blue);
    [..."Hi!"].forEach((ch, i) => draw(0, i, ch.charCodeAt(0), [0, 0, 0, 255]));
    [..."AB"].forEach((ch, i) => draw(33, 66 + i, ch.charCodeAt(0), blue));
    draw(5, 0, 0x1f, blue);  // a glyph of no printable character
    rgba.set([255, 255, 255, 255], ((10 * 8 + 3) * 480 + 20 * 7 + 6) * 4);  // a stray white pixel
    const text = screenText(encodePng(480, 272, rgba), font);
    assert.equal(text.length, 34);
    assert.equal(text[0], "Hi!" + " ".repeat(65));
    assert.equal(text[33], " ".repeat(66) + "AB");
    assert.equal(text[5][0], "?");
    assert.equal(text[10][20], "?");
});

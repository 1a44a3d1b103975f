// make test-psp: the player's test build runs the demo folder in the PSP
// emulator, and the host runs the same script on its virtual clock. Passes
// when every screen is pixel-identical to the host's dump, every track the
// program played is byte-identical to `sonavel render` of its file for as
// many blocks, and the sound the emulator played matches those blocks at
// SNR_DB or better once aligned. Without the test build it skips, saying so.
//
//   node test-psp.mjs --program PSP_PROGRAM --host HOST_PROGRAM --ms0 DEMO_DIR
//                     --work DIR --modules DIR [--only-host]
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { alignedSnr, comparePngs, matchTracks } from "./compare.mjs";
import { decodeWav } from "./media.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SNR_DB = 55;
const VBLANKS_PER_SECOND = 59.94;
const BLOCK_FRAMES = 1024;

function parse(argv) {
    const options = {};
    for (let i = 0; i < argv.length; i++) {
        const word = argv[i];
        if (word === "--only-host") options.onlyHost = true;
        else if (word.startsWith("--") && i + 1 < argv.length) options[word.slice(2)] = argv[++i];
        else throw new Error(`unexpected argument ${word}`);
    }
    for (const needed of ["program", "host", "ms0", "work", "modules"])
        if (!options[needed]) throw new Error(`--${needed} is needed`);
    return options;
}

// The demo walk: the list, each track for PLAY_SECONDS from the list with
// CROSS (and START back), LOOP and ADVANCE, next and previous, SELECT to
// leave. Returns the script's events ({t, line} and {t, screen}), the
// tracks in the order they start, and how long it runs. Each screen's place
// is settled on the host first (settleScreens).
const PLAY_SECONDS = 10;
function demoWalk(trackNames) {
    const events = [];
    const played = [];
    let t = 30;
    let shot = 0;
    const screen = (name) => events.push({ t, screen: `${String(++shot).padStart(2, "0")}-${name}.png` });
    const tap = (button, after) => {
        events.push({ t, line: `press ${button}` }, { t: t + 2, line: `release ${button}` });
        t += after;
    };
    const play = (index, seconds, name) => {
        tap("CROSS", Math.round(seconds * VBLANKS_PER_SECOND));
        played.push(trackNames[index]);
        screen(name);
    };
    // Leaving a track for the list takes the host about half a second.
    const backToList = () => {
        tap("START", 90);
        screen("list");
    };
    const kind = (name) => path.extname(name).slice(1).toLowerCase();

    t = 90;
    screen("list");
    for (let index = 0; index < trackNames.length; index++) {
        if (index > 0) tap("DOWN", 20);
        play(index, PLAY_SECONDS, kind(trackNames[index]));
        if (index === 0) {
            tap("TRIANGLE", 30);
            screen("loop");
            tap("TRIANGLE", 30);
            screen("advance");
        }
        if (index === 1 && trackNames.length > 2) {
            // Next: the following track from its start; previous: this one again.
            tap("R", 150);
            played.push(trackNames[2]);
            screen("next");
            tap("L", 150);
            played.push(trackNames[1]);
            screen("previous");
        }
        backToList();
    }
    tap("SELECT", 60);
    events.push({ t, line: "quit" });
    return { events, played, seconds: (t + 30) / VBLANKS_PER_SECOND };
}

// The script's text; a screen's line comes before the other lines of its
// vblank, so it shows the frame before them.
function scriptText(events) {
    const lines = events.map((e, order) => ({ t: e.t, order: e.screen ? -1 : order,
        text: `${e.t} ${e.screen ? `screen ${e.screen}` : e.line}` }));
    lines.sort((a, b) => a.t - b.t || a.order - b.order);
    return lines.map((l) => l.text).join("\n") + "\n";
}

// Moves each screen to the middle of the longest run of vblanks (the latest
// of equal ones) over which the host's text screen stays the same, among the
// SETTLE vblanks before its place and after the last press or release: the
// screen (a track's position above all) changes least near there, so a run
// whose program is a little ahead of the host's or behind it shows the same.
const SETTLE = 60;
const REACTION = 3;  // vblanks from a press to its first effect on the screen
function settleScreens(walk, hostProgram, ms0, work) {
    const folder = path.join(work, "settle");
    fs.mkdirSync(folder, { recursive: true });
    const probes = [];
    let lastInput = 0;
    for (const event of walk.events) {
        if (!event.screen) {
            lastInput = Math.max(lastInput, event.t);
            continue;
        }
        event.from = Math.max(event.t - SETTLE, lastInput + REACTION);
        for (let v = event.from; v <= event.t; v++) probes.push({ t: v, screen: `${event.screen}-${v}.txt` });
    }
    const scriptFile = path.join(work, "settle.txt");
    fs.writeFileSync(scriptFile, scriptText([...walk.events.filter((e) => !e.screen), ...probes]));
    runOrFail(hostProgram, ["--ms0", ms0, "--ui", "headless", "--clock", "virtual", "--audio", "null",
        "--script", scriptFile], { cwd: folder });
    for (const event of walk.events) {
        if (!event.screen) continue;
        let best = { from: event.t, length: 0 };
        let from = event.from, previous = null;
        for (let v = event.from; v <= event.t + 1; v++) {
            const text = v <= event.t ? fs.readFileSync(path.join(folder, `${event.screen}-${v}.txt`), "utf8") : null;
            if (text !== previous) {
                if (previous !== null && v - from >= best.length) best = { from, length: v - from };
                from = v;
                previous = text;
            }
        }
        event.settled = best;
        event.t = best.from + Math.floor((best.length - 1) / 2);
        delete event.from;
    }
    fs.rmSync(folder, { recursive: true, force: true });
}

// The demo folder's tracks as the player lists them (by name as bytes).
function demoTracks(ms0) {
    const music = path.join(ms0, "PSP", "MUSIC");
    return fs.readdirSync(music).filter((name) => fs.statSync(path.join(music, name)).isFile())
        .sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
}

function runOrFail(command, args, options) {
    const result = spawnSync(command, args, { stdio: ["ignore", "inherit", "inherit"], ...options });
    if (result.status !== 0) throw new Error(`${command} ${args.join(" ")} failed (status ${result.status})`);
}

function main() {
    const options = parse(process.argv.slice(2));
    if (!fs.existsSync(options.program)) {
        console.log(`test-psp: skipped: no PSP test program at ${options.program} (make psp-test builds it)`);
        return 0;
    }
    const ms0 = path.resolve(options.ms0);
    const tracks = demoTracks(ms0);
    if (tracks.length === 0) throw new Error(`no tracks in ${ms0}/PSP/MUSIC (make demo fills it)`);
    const work = path.resolve(options.work);
    fs.rmSync(work, { recursive: true, force: true });
    const hostOut = path.join(work, "host");
    const emuOut = path.join(work, "emulator");
    fs.mkdirSync(hostOut, { recursive: true });
    const walk = demoWalk(tracks);
    settleScreens(walk, path.resolve(options.host), ms0, work);
    const scriptFile = path.join(work, "script.txt");
    fs.writeFileSync(scriptFile, scriptText(walk.events));
    for (const event of walk.events)
        if (event.settled) console.log(`test-psp: ${event.screen} at vblank ${event.t}, the middle of ${event.settled.length} still vblanks`);

    const results = [];
    const check = (ok, what) => {
        results.push(ok);
        console.log(`${ok ? "ok" : "FAIL"} - ${what}`);
    };

    // The host first: its screens are the reference (they land in its folder).
    const hostStarted = Date.now();
    runOrFail(path.resolve(options.host), ["--ms0", ms0, "--ui", "headless", "--clock", "virtual", "--audio", "null",
        "--script", scriptFile], { cwd: hostOut });
    console.log(`test-psp: host run ${((Date.now() - hostStarted) / 1000).toFixed(1)} s`);
    if (options.onlyHost) return 0;

    const emuStarted = Date.now();
    const emulate = spawnSync(process.execPath, [path.join(here, "emulate.mjs"), path.resolve(options.program),
        "--ms0", ms0, "--script", scriptFile, "--seconds", String(Math.ceil(walk.seconds)), "--out", emuOut,
        "--modules", path.resolve(options.modules)], { stdio: ["ignore", "inherit", "inherit"] });
    const emuSeconds = (Date.now() - emuStarted) / 1000;
    check(emulate.status === 0, `the emulator run ended cleanly (${emuSeconds.toFixed(1)} s)`);
    if (emulate.status !== 0) return summary(results);
    const run = JSON.parse(fs.readFileSync(path.join(emuOut, "run.json"), "utf8"));
    check(run.end === "exit", `the program left through sceKernelExitGame (the run ended by ${run.end})`);

    for (const name of fs.readdirSync(hostOut).filter((n) => n.endsWith(".png")).sort()) {
        const emulated = path.join(emuOut, name);
        if (!fs.existsSync(emulated)) {
            check(false, `screen ${name}: the emulator run has none`);
            continue;
        }
        const result = comparePngs(fs.readFileSync(path.join(hostOut, name)), fs.readFileSync(emulated));
        check(result.same, `screen ${name}` + (result.same ? "" : result.sizes ? `: sizes ${result.sizes.join(" and ")}`
            : `: ${result.differing} pixels differ in [${result.box.join(", ")}]`));
    }

    const blocksFile = path.join(emuOut, "blocks.raw");
    if (!fs.existsSync(blocksFile)) {
        check(false, "the test build wrote ms0:/sonavel-blocks.raw");
        return summary(results);
    }
    const blocks = fs.readFileSync(blocksFile);
    const renders = new Map();
    const renderOf = (name) => {
        if (!renders.has(name)) {
            const out = path.join(work, `render-${renders.size}.raw`);
            const count = Math.ceil(PLAY_SECONDS * 44100 / BLOCK_FRAMES) + 200;
            runOrFail(path.resolve(options.host), ["render", path.join(ms0, "PSP", "MUSIC", name), "--blocks", String(count),
                "-o", out], { stdio: ["ignore", "ignore", "inherit"] });
            renders.set(name, fs.readFileSync(out));
        }
        return renders.get(name);
    };
    const matched = matchTracks(blocks, walk.played.map((name) => ({ name, render: renderOf(name) })));
    check(!matched.error, `the test build's blocks are the tracks played, each byte-identical to its render` +
        (matched.error ? `: ${matched.error}` : ""));
    const capture = decodeWav(fs.readFileSync(path.join(emuOut, "audio.wav")));
    check(capture.rate === 44100, `the emulator played at 44100 Hz (${capture.rate})`);
    let guess;
    for (const segment of matched.segments) {
        const seconds = (segment.count * BLOCK_FRAMES / 44100).toFixed(2);
        const reference = new Int16Array(blocks.buffer, blocks.byteOffset + segment.start * BLOCK_FRAMES * 4,
            segment.count * BLOCK_FRAMES * 2);
        const searched = guess === undefined ? {} : { guess: guess + segment.start * BLOCK_FRAMES, reach: 4096 };
        const snr = alignedSnr(reference, capture.samples, searched);
        if (snr.error) {
            check(false, `sound of ${segment.name} (${seconds} s): ${snr.error}`);
            continue;
        }
        guess = snr.lag - segment.start * BLOCK_FRAMES;
        check(snr.snrDb >= SNR_DB, `sound of ${segment.name} (${seconds} s) at ${snr.snrDb.toFixed(1)} dB SNR ` +
            `(lag ${snr.lag} to ${snr.endLag} frames, gain ${snr.gain.toFixed(4)})`);
    }
    return summary(results);
}

function summary(results) {
    const passed = results.filter((r) => r).length;
    console.log(`${passed} passed, ${results.length - passed} failed`);
    return results.length === passed ? 0 : 1;
}

try {
    process.exit(main());
} catch (error) {
    console.error(`test-psp: ${error.message}`);
    process.exit(1);
}

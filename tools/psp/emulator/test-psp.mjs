// make test-psp: the player's test build runs the demo folder in the PSP
// emulator, and the host runs the same script on its virtual clock. Passes
// when every screen is pixel-identical to the host's dump, every track the
// program played is byte-identical to `sonavel render` of its file for as
// many blocks, and the sound the emulator played matches those blocks at
// SNR_DB or better once aligned and taken through the emulator's resampling
// filter (fitted to the run). Without the test build it skips, saying so.
//
// The program in the emulator may run a little behind the host (a track's
// load costs it emulated time, and none on the host's virtual clock), so
// each screen is taken in a window of frames around its line (SCREEN_WINDOW)
// and passes when one of them is the host's screen; the offset is printed.
//
// Then the crash: L, R and START in one vblank make the test build fault on
// purpose; its crash screen must land on the list as the host shows it, with
// the fault's registers (read back as text in the console's font).
//
//   node test-psp.mjs --program PSP_PROGRAM --host HOST_PROGRAM --ms0 DEMO_DIR
//                     --font CONSOLE_FONT_CPP --work DIR --modules DIR [--only-host | --only-crash]
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { alignedSnr, comparePngs, filteredSnr, findLag, fitFilter, matchTracks, readFont, screenText } from "./compare.mjs";
import { decodeWav } from "./media.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SNR_DB = 55;
const SCREEN_WINDOW = { before: 5, after: 30 };
const VBLANKS_PER_SECOND = 59.94;
const BLOCK_FRAMES = 1024;

function parse(argv) {
    const options = {};
    for (let i = 0; i < argv.length; i++) {
        const word = argv[i];
        if (word === "--only-host") options.onlyHost = true;
        else if (word === "--only-crash") options.onlyCrash = true;
        else if (word.startsWith("--") && i + 1 < argv.length) options[word.slice(2)] = argv[++i];
        else throw new Error(`unexpected argument ${word}`);
    }
    for (const needed of ["program", "host", "ms0", "font", "work", "modules"])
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
    // Nothing is pressed within the window after a screen.
    const screen = (name) => {
        events.push({ t, screen: `${String(++shot).padStart(2, "0")}-${name}.png` });
        t += SCREEN_WINDOW.after + 5;
    };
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
    tap("SELECT", 120);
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

// The crash: the list, then L, R and START in one vblank (the test build's
// fault on purpose), the crash screen, and an end (the main thread is gone).
const CRASH_ROW = 17;  // the crash screen's first row (shell/main.cpp)
function crashWalk() {
    return {
        events: [
            { t: 90, screen: "c1-list.png" },
            { t: 130, line: "press L R START" },
            { t: 136, line: "release L R START" },
            { t: 200, screen: "c2-crash.png" },
            { t: 240, line: "quit" },
        ],
        seconds: 5,
    };
}

// What the crash screen must say below the list: the fault's registers as
// the test build saves them (a store to address 0 from `epc`, the stack and
// return address whatever they are, the other registers 0).
function crashLines(epc) {
    const hex = "[0-9A-F]{8}";
    const quad = (names) => new RegExp("^" + names.map((n) => `${n}:${n === "sp" || n === "ra" ? hex : "00000000"}`).join(" ") + " *$");
    return [
        /^ *$/,
        /^I regret to inform you your psp has just crashed *$/,
        /^Exception Details: *$/,
        /^Exception - TLB store *$/,
        new RegExp(`^EPC       - ${epc || hex} *$`),
        /^Cause     - 0000000C *$/,
        /^Status    - 00000000 *$/,
        /^BadVAddr  - 00000000 *$/,
        quad(["zr", "at", "v0", "v1"]), quad(["a0", "a1", "a2", "a3"]), quad(["t0", "t1", "t2", "t3"]),
        quad(["t4", "t5", "t6", "t7"]), quad(["t8", "t9", "s0", "s1"]), quad(["s2", "s3", "s4", "s5"]),
        quad(["s6", "s7", "k0", "k1"]), quad(["gp", "sp", "fp", "ra"]),
    ];
}

// The program's symbols by address (upper-case hex), their names demangled
// without their arguments; empty without binutils' nm for the target.
function symbols(program) {
    const nm = spawnSync("mipsel-linux-gnu-nm", ["-C", program], { encoding: "utf8" });
    const table = new Map();
    if (nm.status !== 0) return table;
    for (const line of nm.stdout.split("\n")) {
        const m = /^([0-9a-fA-F]{8}) \S ([^(]+)/.exec(line);
        if (m) table.set(m[1].toUpperCase(), m[2]);
    }
    return table;
}

// The address of the test build's fault, from its symbols (null without nm).
function faultAddress(program) {
    for (const [address, name] of symbols(program)) if (name === "fault_on_purpose") return address;
    return null;
}

// A test build that times its fill calls prints, whenever channel 0's fill
// callback changes, "fill-cost ADDRESS blocks N total_us T max_us M" in the
// console's own microseconds (which the emulator advances with its count of
// emulated cycles, at its default 222 MHz). Prints each callback's share of
// a block's 23220 us, and its cycles against a block's 7.7 M at 333 MHz.
const EMULATED_MHZ = 222;
export function printFillCost(stdoutFile, program) {
    if (!fs.existsSync(stdoutFile)) return;
    const lines = fs.readFileSync(stdoutFile, "utf8").split("\n");
    const totals = new Map();
    for (const line of lines) {
        const m = /^fill-cost ([0-9a-fA-F]{8}) blocks (\d+) total_us (\d+) max_us (\d+)/.exec(line);
        if (!m) continue;
        const entry = totals.get(m[1].toUpperCase()) || { blocks: 0, total: 0, max: 0 };
        entry.blocks += Number(m[2]);
        entry.total += Number(m[3]);
        entry.max = Math.max(entry.max, Number(m[4]));
        totals.set(m[1].toUpperCase(), entry);
    }
    if (totals.size === 0) return;
    const names = symbols(program);
    const blockUs = 1024 / 44100 * 1e6;
    for (const [address, { blocks, total, max }] of totals) {
        const mean = total / blocks;
        const cycles = mean * EMULATED_MHZ;
        console.log(`test-psp: cost of ${names.get(address) || address}: ${blocks} blocks, ${mean.toFixed(0)} us a block ` +
            `(${(100 * mean / blockUs).toFixed(1)}% at ${EMULATED_MHZ} MHz, ${(cycles / 1000).toFixed(0)} k cycles = ` +
            `${(100 * cycles / (333e6 * blockUs / 1e6)).toFixed(1)}% of a block at 333 MHz), at most ${max} us`);
    }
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
    fs.mkdirSync(work, { recursive: true });
    const results = [];
    const check = (ok, what) => {
        results.push(ok);
        console.log(`${ok ? "ok" : "FAIL"} - ${what}`);
    };
    if (!options.onlyCrash) runWalk(options, ms0, work, tracks, check);
    if (!options.onlyHost) runCrash(options, ms0, work, check);
    return summary(results);
}

// The demo walk in both, and its checks.
function runWalk(options, ms0, work, tracks, check) {
    const hostOut = path.join(work, "host");
    const emuOut = path.join(work, "emulator");
    fs.mkdirSync(hostOut, { recursive: true });
    const walk = demoWalk(tracks);
    settleScreens(walk, path.resolve(options.host), ms0, work);
    const scriptFile = path.join(work, "script.txt");
    fs.writeFileSync(scriptFile, scriptText(walk.events));
    for (const event of walk.events)
        if (event.settled) console.log(`test-psp: ${event.screen} at vblank ${event.t}, the middle of ${event.settled.length} still vblanks`);

    // The host first: its screens are the reference (they land in its folder).
    const hostStarted = Date.now();
    runOrFail(path.resolve(options.host), ["--ms0", ms0, "--ui", "headless", "--clock", "virtual", "--audio", "null",
        "--script", scriptFile], { cwd: hostOut });
    console.log(`test-psp: host run ${((Date.now() - hostStarted) / 1000).toFixed(1)} s`);
    if (options.onlyHost) return;

    const emuStarted = Date.now();
    const emulate = spawnSync(process.execPath, [path.join(here, "emulate.mjs"), path.resolve(options.program),
        "--ms0", ms0, "--script", scriptFile, "--seconds", String(Math.ceil(walk.seconds)), "--out", emuOut,
        "--modules", path.resolve(options.modules), "--screen-window", `${SCREEN_WINDOW.before}:${SCREEN_WINDOW.after}`],
        { stdio: ["ignore", "inherit", "inherit"] });
    const emuSeconds = (Date.now() - emuStarted) / 1000;
    check(emulate.status === 0, `the emulator run ended cleanly (${emuSeconds.toFixed(1)} s)`);
    if (emulate.status !== 0) return;
    const run = JSON.parse(fs.readFileSync(path.join(emuOut, "run.json"), "utf8"));
    check(run.end === "exit", `the program left through sceKernelExitGame (the run ended by ${run.end})`);
    printFillCost(path.join(emuOut, "stdout.txt"), path.resolve(options.program));

    const emulatedFiles = fs.readdirSync(emuOut);
    for (const name of fs.readdirSync(hostOut).filter((n) => n.endsWith(".png")).sort()) {
        const stem = name.slice(0, -4);
        const host = fs.readFileSync(path.join(hostOut, name));
        // The line's own frame first, then the others of its window, nearest first.
        const candidates = emulatedFiles
            .map((file) => {
                if (file === name) return { file, offset: 0 };
                const match = file.startsWith(stem + "@") && /^@([+-]\d+)\.png$/.exec(file.slice(stem.length));
                return match ? { file, offset: Number(match[1]) } : null;
            })
            .filter((c) => c !== null)
            .sort((a, b) => Math.abs(a.offset) - Math.abs(b.offset) || a.offset - b.offset);
        if (candidates.length === 0 || candidates[0].offset !== 0) {
            check(false, `screen ${name}: the emulator run has none`);
            continue;
        }
        const same = candidates.find((c) => comparePngs(host, fs.readFileSync(path.join(emuOut, c.file))).same);
        if (same) {
            check(true, `screen ${name}` + (same.offset ? ` (the emulator's frame ${same.offset > 0 ? "+" : ""}${same.offset})` : ""));
        } else {
            const result = comparePngs(host, fs.readFileSync(path.join(emuOut, name)));
            check(false, `screen ${name}: no frame from ${-SCREEN_WINDOW.before} to +${SCREEN_WINDOW.after} is the host's; ` +
                (result.sizes ? `sizes ${result.sizes.join(" and ")}` : `at its line ${result.differing} pixels differ in [${result.box.join(", ")}]`));
        }
    }

    const blocksFile = path.join(emuOut, "blocks.raw");
    if (!fs.existsSync(blocksFile)) {
        check(false, "the test build wrote ms0:/sonavel-blocks.raw");
        return;
    }
    const blocks = fs.readFileSync(blocksFile);
    const renders = new Map();
    const renderOf = (name) => {
        if (!renders.has(name)) {
            const out = path.join(work, `render-${renders.size}.raw`);
            // Longer than any stretch the walk plays a track for.
            const count = Math.ceil((PLAY_SECONDS + 20) * 44100 / BLOCK_FRAMES);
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
    // One lag for the whole run (the emulator plays the channel without a
    // break), found at the first track, then checked at each.
    const spans = [];
    let runLag;
    for (const segment of matched.segments) {
        const reference = new Int16Array(blocks.buffer, blocks.byteOffset + segment.start * BLOCK_FRAMES * 4,
            segment.count * BLOCK_FRAMES * 2);
        let lag;
        if (runLag === undefined) {
            const first = alignedSnr(reference, capture.samples);
            if (first.error) {
                check(false, `sound of ${segment.name}: ${first.error}`);
                break;
            }
            lag = first.lag;
            runLag = lag - segment.start * BLOCK_FRAMES;
        } else {
            lag = findLag(reference, capture.samples, runLag + segment.start * BLOCK_FRAMES, 64);
        }
        spans.push({ segment, reference, captured: capture.samples, lag });
    }
    const taps = spans.length > 0 ? fitFilter(spans) : null;
    if (taps) console.log(`test-psp: the emulator's resampling filter: ${taps.map((t) => t.toFixed(4)).join(" ")}`);
    for (const { segment, reference, lag } of spans) {
        const seconds = (segment.count * BLOCK_FRAMES / 44100).toFixed(2);
        const plain = alignedSnr(reference, capture.samples, { guess: lag, reach: 0 });
        const snr = taps ? filteredSnr(reference, capture.samples, lag, taps) : -Infinity;
        check(snr >= SNR_DB, `sound of ${segment.name} (${seconds} s) at ${snr.toFixed(1)} dB SNR through the filter ` +
            `(${plain.snrDb.toFixed(1)} dB without it), lag ${lag - segment.start * BLOCK_FRAMES} frames`);
    }

}

// The crash in a second boot of each, and its checks.
function runCrash(options, ms0, work, check) {
    const crash = crashWalk();
    const crashScript = path.join(work, "crash.txt");
    fs.writeFileSync(crashScript, scriptText(crash.events));
    const hostCrash = path.join(work, "host-crash");
    const emuCrash = path.join(work, "emulator-crash");
    fs.mkdirSync(hostCrash, { recursive: true });
    runOrFail(path.resolve(options.host), ["--ms0", ms0, "--ui", "headless", "--clock", "virtual", "--audio", "null",
        "--script", crashScript], { cwd: hostCrash });
    const crashRun = spawnSync(process.execPath, [path.join(here, "emulate.mjs"), path.resolve(options.program),
        "--ms0", ms0, "--script", crashScript, "--seconds", String(crash.seconds), "--out", emuCrash,
        "--modules", path.resolve(options.modules)], { stdio: ["ignore", "inherit", "inherit"] });
    check(crashRun.status === 0, "the crash run ended cleanly");
    if (crashRun.status !== 0) return;
    const list = comparePngs(fs.readFileSync(path.join(hostCrash, "c1-list.png")), fs.readFileSync(path.join(emuCrash, "c1-list.png")));
    check(list.same, "crash run: the list before the fault" + (list.same ? "" : `: ${list.differing} pixels differ`));
    const log = fs.readFileSync(path.join(emuCrash, "emulator.log"), "utf8");
    check(/Write Word: Invalid access at 00000000/.test(log), "crash run: the test build stored to address 0 (the core reports it)");
    // Above the crash rows the screen is still the host's list.
    const hostList = fs.readFileSync(path.join(hostCrash, "c2-crash.png"));
    const crashed = fs.readFileSync(path.join(emuCrash, "c2-crash.png"));
    const above = comparePngs(hostList, crashed);
    check(above.box !== null && above.box[1] >= CRASH_ROW * 8,
        `crash run: the screen above row ${CRASH_ROW} is the host's list` + (above.box ? ` (changes from row ${above.box[1] >> 3} down)` : " (nothing changed)"));
    const epc = faultAddress(path.resolve(options.program));
    const font = readFont(fs.readFileSync(options.font, "utf8"));
    const text = screenText(crashed, font);
    const expected = crashLines(epc);
    const wrong = expected.findIndex((pattern, i) => !pattern.test(text[CRASH_ROW + i]));
    check(wrong < 0, `crash run: the crash screen shows the fault${epc ? ` at ${epc} (fault_on_purpose)` : ""}` +
        (wrong < 0 ? "" : `: row ${CRASH_ROW + wrong} reads '${text[CRASH_ROW + wrong].trimEnd()}'`));
}

function summary(results) {
    const passed = results.filter((r) => r).length;
    console.log(`${passed} passed, ${results.length - passed} failed`);
    return results.length === passed ? 0 : 1;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    try {
        process.exit(main());
    } catch (error) {
        console.error(`test-psp: ${error.message}`);
        process.exit(1);
    }
}

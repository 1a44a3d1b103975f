// Runs a PSP program (.elf, .pbp) headless in the PSP emulator's WebAssembly
// build, in Chromium driven by puppeteer-core, with no network but loopback.
// See usage() and the README's "On the console".
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

import { encodePng, encodeWav } from "./media.mjs";
import { parseScript, screenPath } from "./script.mjs";
import { startServer } from "./server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

function usage() {
    return `usage: emulate PROGRAM --ms0 DIR|--music DIR --script FILE --seconds S --out DIR
               [--blocks-file NAME] [--core-option NAME=VALUE]... [--screen-window B:A]
               [--modules DIR] [--chromium PATH] [--frame-offset N] [--timeout S] [--verbose]

Boots PROGRAM (.elf or .pbp) in the PSP emulator, DIR as its memory stick
(ms0:/; with --music, a plain music folder as ms0:/PSP/MUSIC/), runs the script's press, release, screen and quit lines at the
emulator's frame counts (plus --frame-offset, default 0) and stops after S
emulated seconds, a quit line or the program's exit. --out receives
audio.wav, the script's PNG screens, stdout.txt, blocks.raw (copied from
ms0:/NAME, default sonavel-blocks.raw, when the program wrote it),
emulator.log and run.json. --core-option sets one of the core's options
(ppsspp_*; the model and the crop stay pinned). --screen-window B:A also
keeps, around each screen line, every frame from B before it to A after it
that differs from the last one kept, as NAME@-N.png / NAME@+N.png (N frames
from the line's). --modules names the folder holding node_modules (default: beside this
script); --timeout bounds the wall time (default 60 + 20 * S seconds).`;
}

export class UsageError extends Error {}

export function parseArguments(argv) {
    const options = { frameOffset: 0, verbose: false, coreOptions: {} };
    const takesValue = new Set(["--ms0", "--music", "--script", "--seconds", "--out", "--modules", "--chromium",
        "--frame-offset", "--timeout", "--blocks-file", "--screen-window"]);
    for (let i = 0; i < argv.length; i++) {
        const word = argv[i];
        if (word === "--help" || word === "-h") {
            options.help = true;
        } else if (word === "--verbose") {
            options.verbose = true;
        } else if (word === "--core-option") {
            const setting = argv[++i] || "";
            const match = /^(ppsspp_[a-z0-9_]+)=(.+)$/.exec(setting);
            if (!match) throw new UsageError("--core-option takes ppsspp_NAME=VALUE");
            if (match[1] in CORE_OPTIONS) throw new UsageError(`${match[1]} stays ${CORE_OPTIONS[match[1]]}`);
            options.coreOptions[match[1]] = match[2];
        } else if (takesValue.has(word)) {
            if (i + 1 >= argv.length) throw new UsageError(`${word} needs a value`);
            options[word.slice(2).replace(/-([a-z])/g, (m, c) => c.toUpperCase())] = argv[++i];
        } else if (word.startsWith("--")) {
            throw new UsageError(`unknown option ${word}`);
        } else if (options.program === undefined) {
            options.program = word;
        } else {
            throw new UsageError(`one program only (found '${options.program}' and '${word}')`);
        }
    }
    if (options.help) return options;
    if (options.program === undefined) throw new UsageError("no program given");
    if ((options.ms0 === undefined) === (options.music === undefined))
        throw new UsageError("give one of --ms0 DIR and --music DIR");
    for (const needed of ["script", "seconds", "out"])
        if (options[needed] === undefined) throw new UsageError(`--${needed} is needed`);
    const seconds = Number(options.seconds);
    if (!(seconds > 0 && seconds <= 3600)) throw new UsageError("--seconds takes a number above 0, up to 3600");
    options.seconds = seconds;
    const offset = Number(options.frameOffset);
    if (!Number.isInteger(offset) || Math.abs(offset) > 100000) throw new UsageError("--frame-offset takes a whole number");
    options.frameOffset = offset;
    options.timeout = options.timeout === undefined ? 60 + 20 * seconds : Number(options.timeout);
    if (!(options.timeout > 0)) throw new UsageError("--timeout takes a number of seconds above 0");
    if (!/\.(elf|pbp|prx)$/i.test(options.program)) throw new UsageError("the program must be a .elf, .prx or .pbp file");
    if (!fs.existsSync(options.program) || !fs.statSync(options.program).isFile())
        throw new UsageError(`no such program: ${options.program}`);
    const folder = options.ms0 !== undefined ? options.ms0 : options.music;
    if (!fs.existsSync(folder) || !fs.statSync(folder).isDirectory())
        throw new UsageError(`${options.ms0 !== undefined ? "--ms0" : "--music"} ${folder}: no such folder`);
    const span = /^(\d{1,4}):(\d{1,4})$/.exec(options.screenWindow === undefined ? "0:0" : options.screenWindow);
    if (!span) throw new UsageError("--screen-window takes BEFORE:AFTER, two frame counts");
    options.screenWindow = { before: Number(span[1]), after: Number(span[2]) };
    options.blocksFile = options.blocksFile === undefined ? "sonavel-blocks.raw" : options.blocksFile;
    if (!/^[^/]+$/.test(options.blocksFile) || options.blocksFile === "." || options.blocksFile === "..")
        throw new UsageError("--blocks-file takes a file name in ms0:/, without folders");
    let text;
    try {
        text = fs.readFileSync(options.script, "utf8");
    } catch {
        throw new UsageError(`cannot read script ${options.script}`);
    }
    try {
        options.events = parseScript(text, options.script);
    } catch (error) {
        throw new UsageError(error.message);
    }
    for (const event of options.events) {
        if (event.action !== "screen") continue;
        event.target = screenPath(options.out, event.file);
        if (!event.target) throw new UsageError(`${options.script}:${event.line}: ${event.file} leaves the output folder`);
    }
    return options;
}

// The emulator's vblanks come 59.94 times a second, as the console's do.
const VBLANKS_PER_SECOND = 59.94;

// What must hold for the run to be repeatable: the PSP-1000 (the larger
// models' memory layout overruns this build's memory block), the whole
// 480x272 frame, and RetroArch handing the core's sound on as it comes.
const CORE_OPTIONS = {
    ppsspp_psp_model: "psp_1000",
    ppsspp_cropto16x9: "disabled",
};
const RETROARCH_CFG = "audio_rate_control = \"false\"\n" +
    "audio_max_timing_skew = \"0.000000\"\n" +
    "audio_resampler = \"nearest\"\n";

// The core's log line for the program's exit call.
const EXIT_LINE = /\[SCEKERNEL\] sceKernelExitGame/;

// ms0:/ in the page's file system.
const MS0_ROOT = "/data/saves/PPSSPP";

function chromiumFlags() {
    const flags = [
        "--use-angle=swiftshader",
        "--enable-unsafe-swiftshader",
        "--autoplay-policy=no-user-gesture-required",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-default-apps",
        "--disable-domain-reliability",
        "--disable-extensions",
        "--disable-sync",
        "--disable-breakpad",
        "--metrics-recording-only",
        "--no-default-browser-check",
        "--no-first-run",
        "--no-pings",
        "--mute-audio",
        // Background pacing would slow the emulator's frames.
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
        // A second fence behind the request filter: no name resolves.
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        "--window-size=480,272",
    ];
    // Chromium's sandbox refuses to start as root.
    if (typeof process.getuid === "function" && process.getuid() === 0) flags.push("--no-sandbox");
    return flags;
}

export function isLoopback(url) {
    if (url.startsWith("blob:") || url.startsWith("data:")) return true;
    try {
        const host = new URL(url).hostname;
        return host === "127.0.0.1" || host === "localhost" || host === "[::1]";
    } catch {
        return false;
    }
}

// The program's own output among the core's log lines: PPSSPP logs what a
// program writes to its stdout with the "stdout:" mark.
export function stdoutOf(logLines) {
    const out = [];
    for (const line of logLines) {
        const at = line.indexOf("stdout: ");
        if (at >= 0) out.push(line.slice(at + "stdout: ".length));
    }
    return out;
}

async function run(options) {
    const started = Date.now();
    const modulesDir = path.resolve(options.modules || here);
    const require = createRequire(path.join(modulesDir, "node_modules", "sonavel-emulate.js"));
    let puppeteer;
    try {
        puppeteer = require("puppeteer-core");
    } catch {
        throw new Error(`puppeteer-core is not installed below ${modulesDir} (npm ci there, with PUPPETEER_SKIP_DOWNLOAD=1)`);
    }
    const dataDir = path.dirname(require.resolve("@emulatorjs/emulatorjs/data/loader.js"));
    const coreDir = path.dirname(require.resolve("@emulatorjs/core-ppsspp/package.json"));
    const chromium = options.chromium || process.env.CHROMIUM || "/usr/bin/chromium";
    if (!fs.existsSync(chromium)) throw new Error(`no Chromium at ${chromium} (apt-get install chromium)`);

    const events = options.events;
    fs.mkdirSync(options.out, { recursive: true });
    const lastVblank = Math.ceil(options.seconds * VBLANKS_PER_SECOND);

    const { server, origin, gamePath } = await startServer({
        pageDir: path.join(here, "page"),
        dataDir,
        coreDir,
        program: path.resolve(options.program),
        ms0Dir: path.resolve(options.ms0 !== undefined ? options.ms0 : options.music),
        ms0Prefix: options.ms0 !== undefined ? "" : "PSP/MUSIC/",
    });
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "sonavel-emulate-"));
    const logLines = [];
    let exitSeenAt = 0;
    const log = (line) => {
        logLines.push(line);
        if (!exitSeenAt && EXIT_LINE.test(line)) exitSeenAt = Date.now();
        if (options.verbose) process.stderr.write(line + "\n");
    };
    const blocked = [];
    let browser;
    const summary = { program: options.program, seconds: options.seconds };
    try {
        browser = await puppeteer.launch({
            executablePath: chromium,
            headless: true,
            userDataDir: profile,
            args: chromiumFlags(),
            defaultViewport: { width: 480, height: 272, deviceScaleFactor: 1 },
        });
        const page = await browser.newPage();
        await page.setRequestInterception(true);
        page.on("request", (request) => {
            if (isLoopback(request.url())) return request.continue();
            blocked.push(request.url());
            log(`emulate: refused ${request.url()}`);
            request.abort("blockedbyclient");
        });
        page.on("console", (message) => log(message.text()));
        page.on("response", (response) => {
            if (response.status() >= 400) log(`emulate: ${response.status()} for ${response.url()}`);
        });
        page.on("pageerror", (error) => log(`emulate: page error: ${error.message}`));
        await page.evaluateOnNewDocument((config) => {
            window.SONAVEL_CONFIG = config;
        }, {
            gameUrl: gamePath,
            coreOptions: { ...options.coreOptions, ...CORE_OPTIONS },
            retroArchCfg: RETROARCH_CFG,
            ms0Root: MS0_ROOT,
            events: events.map(({ vblank, action, buttons, file, line }) => ({ vblank, action, buttons, file, line })),
            frameOffset: options.frameOffset,
            screenWindow: options.screenWindow,
            lastVblank,
        });
        await page.goto(origin + "/", { waitUntil: "load" });

        // Screens are taken as they come, so the page keeps few at a time.
        const writeScreens = async () => {
            const screens = await page.evaluate(() => window.sonavelTakeScreens());
            for (const screen of screens) {
                const event = events.find((e) => e.action === "screen" && e.line === screen.line);
                const rgba = Buffer.from(screen.rgba, "base64");
                if (screen.width !== 480 || screen.height !== 272)
                    log(`emulate: the frame at line ${screen.line} is ${screen.width}x${screen.height}, not 480x272`);
                const target = screen.offset === 0 ? event.target
                    : event.target.replace(/\.png$/, `@${screen.offset > 0 ? "+" : ""}${screen.offset}.png`);
                fs.mkdirSync(path.dirname(target), { recursive: true });
                fs.writeFileSync(target, encodePng(screen.width, screen.height, rgba));
                if (screen.offset === 0) log(`emulate: screen ${event.file} at frame ${screen.frame}`);
            }
        };
        const deadline = started + options.timeout * 1000;
        let state;
        for (;;) {
            await new Promise((resolve) => setTimeout(resolve, 100));
            state = await page.evaluate(() => ({
                phase: window.SONAVEL.phase, frame: window.SONAVEL.frame, end: window.SONAVEL.end,
                error: window.SONAVEL.error, screens: window.SONAVEL.screens.length,
            }));
            if (state.screens > 0) await writeScreens();
            if (state.phase === "done") break;
            // The program's exit stops the core's frames; the core logs the call.
            if (exitSeenAt) {
                await page.evaluate(() => window.sonavelFinish("exit"));
                continue;
            }
            if (Date.now() > deadline) {
                await page.evaluate(() => window.sonavelFinish("timeout"));
                state = { ...state, end: "timeout" };
                break;
            }
        }
        await writeScreens();
        const details = await page.evaluate(() => ({
            firstFrame: window.SONAVEL.firstFrame, frame: window.SONAVEL.frame, audioRate: window.SONAVEL.audioRate,
            audioBuffers: window.SONAVEL.audioBuffers,
            ms0Written: window.SONAVEL.ms0Written, frameTimes: window.SONAVEL.frameTimes,
            frameJumps: window.SONAVEL.frameJumps,
        }));
        if (options.verbose) {
            const coreOptions = await page.evaluate(() => {
                try { return window.EJS_emulator.gameManager.getCoreOptions(); } catch (e) { return String(e); }
            });
            log("emulate: core options:\n" + coreOptions);
        }
        const audio = Buffer.from(await page.evaluate(() => window.sonavelBase64(window.sonavelTakeAudio())), "base64");
        const samples = new Int16Array(audio.buffer, audio.byteOffset, audio.length / 2);
        fs.writeFileSync(path.join(options.out, "audio.wav"), encodeWav(samples, details.audioRate || 44100));
        const blocks = await page.evaluate((name) => window.sonavelBase64(window.sonavelReadFile(name)),
            `${MS0_ROOT}/${options.blocksFile}`);
        const blocksOut = path.join(options.out, "blocks.raw");
        if (blocks !== null) fs.writeFileSync(blocksOut, Buffer.from(blocks, "base64"));
        else fs.rmSync(blocksOut, { force: true });

        Object.assign(summary, {
            end: state.end,
            error: state.error,
            firstFrame: details.firstFrame,
            lastFrame: details.frame,
            frameJumps: details.frameJumps,
            audioRate: details.audioRate,
            audioFrames: samples.length / 2,
            audioBuffers: details.audioBuffers,
            blocksBytes: blocks === null ? null : Buffer.from(blocks, "base64").length,
            ms0Files: details.ms0Written,
            refusedRequests: blocked.length,
            wallSeconds: (Date.now() - started) / 1000,
            frameTimes: details.frameTimes,
        });
    } finally {
        if (browser) await browser.close().catch(() => {});
        server.close();
        fs.rmSync(profile, { recursive: true, force: true });
        fs.writeFileSync(path.join(options.out, "emulator.log"), logLines.join("\n") + "\n");
        fs.writeFileSync(path.join(options.out, "stdout.txt"), stdoutOf(logLines).map((l) => l + "\n").join(""));
    }
    fs.writeFileSync(path.join(options.out, "run.json"), JSON.stringify(summary, null, 1) + "\n");
    if (summary.end === "error" || summary.end === "timeout") {
        throw new Error(summary.end === "timeout" ? `no end within ${options.timeout} s (see ${options.out}/emulator.log)`
            : `${summary.error} (see ${options.out}/emulator.log)`);
    }
    process.stderr.write(`emulate: ${summary.end} at frame ${summary.lastFrame}, ${summary.audioFrames} sound frames, ` +
        `${summary.wallSeconds.toFixed(1)} s\n`);
}

const isMain = process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (isMain) {
    let options;
    try {
        options = parseArguments(process.argv.slice(2));
    } catch (error) {
        process.stderr.write(`emulate: ${error.message}\n${error instanceof UsageError ? usage() + "\n" : ""}`);
        process.exit(2);
    }
    if (options.help) {
        process.stdout.write(usage() + "\n");
        process.exit(0);
    }
    run(options).then(() => process.exit(0), (error) => {
        process.stderr.write(`emulate: ${error.message}\n`);
        process.exit(error instanceof UsageError ? 2 : 1);
    });
}

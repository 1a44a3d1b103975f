// The page side of a run: sets up the front end, puts the memory stick's
// files in place, runs the script frame by frame, and keeps every sound
// buffer the core hands to WebAudio. The runner (emulate.mjs) sets
// window.SONAVEL_CONFIG before this file runs and reads window.SONAVEL.
(() => {
    "use strict";
    const config = window.SONAVEL_CONFIG;
    const state = (window.SONAVEL = {
        phase: "loading",   // loading, running, done
        frame: -1,          // the emulator's frame count at the last check
        firstFrame: -1,     // the count at the first frame the page saw
        end: null,          // why the run ended: quit, time, exit, error
        error: null,
        screens: [],        // {file, frame, width, height, rgba} waiting for the runner
        audioRate: 0,
        audioChunks: [],    // Int16Array of interleaved stereo, in start order
        audioBuffers: 0,    // sound buffers made
        ms0Written: 0,
        frameTimes: [],     // [frame, performance.now()] every 60 frames
        frameJumps: 0,      // checks that found more than one new frame (events then run late)
    });
    const fail = (message) => {
        if (state.phase === "done") return;
        state.error = message;
        state.end = "error";
        state.phase = "done";
    };

    // The front end's settings. The debug flag loads the unminified front end
    // (the package has no minified files) and passes the core's log on.
    Object.assign(window, {
        EJS_player: "#game",
        EJS_core: "psp",
        EJS_gameUrl: config.gameUrl,
        EJS_pathtodata: "/data/",
        EJS_threads: true,
        EJS_DEBUG_XX: true,
        EJS_startOnLoaded: true,
        EJS_disableDatabases: true,
        EJS_disableLocalStorage: true,
        EJS_disableAutoLang: false,  // (false here means: no language file)
        EJS_language: "en-US",
        EJS_volume: 1,
        EJS_noAutoFocus: true,
        EJS_defaultOptions: config.coreOptions,
    });

    // Every log line carries the emulator's frame count as the page last saw
    // it ("@N "; "@-" before the first frame), for reading the log against
    // the script. Lines from the core's threads reach the page a little late.
    // The program's exit call, as the core logs it, ends the run there.
    const consoleLog = console.log;
    console.log = (...parts) => {
        consoleLog(`@${state.frame < 0 ? "-" : state.frame}`, ...parts);
        if (state.phase === "running" && parts.some((part) => typeof part === "string" && EXIT_LINE.test(part)))
            finish("exit");
    };
    const EXIT_LINE = /\[SCEKERNEL\] sceKernelExitGame/;

    // A WebGL canvas keeps its last frame, so it can be read back between frames.
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, attributes) {
        if (type === "webgl" || type === "webgl2" || type === "experimental-webgl")
            attributes = Object.assign({}, attributes, { preserveDrawingBuffer: true });
        return getContext.call(this, type, attributes);
    };

    // Every sound buffer the core hands on is kept in the order it is made.
    // The core's OpenAL layer makes a new AudioBuffer for each block it is
    // given and fills it at once, so the buffers are read a moment later;
    // they are taken as made, not as scheduled, because a stall of the page
    // makes OpenAL skip past buffers whose time has gone (never started).
    // Their samples go back to 16 bits (WebAudio holds sample n as n/32768).
    const made = [];
    const drainAudio = () => {
        for (const buffer of made) {
            if (!state.audioRate) state.audioRate = buffer.sampleRate;
            const left = buffer.getChannelData(0);
            const right = buffer.getChannelData(buffer.numberOfChannels > 1 ? 1 : 0);
            const samples = new Int16Array(left.length * 2);
            for (let i = 0, o = 0; i < left.length; i++, o += 2) {
                samples[o] = Math.max(-32768, Math.min(32767, Math.round(left[i] * 32768)));
                samples[o + 1] = Math.max(-32768, Math.min(32767, Math.round(right[i] * 32768)));
            }
            state.audioChunks.push(samples);
        }
        made.length = 0;
    };
    const createBuffer = BaseAudioContext.prototype.createBuffer;
    BaseAudioContext.prototype.createBuffer = function () {
        const buffer = createBuffer.apply(this, arguments);
        if (state.phase !== "done") {
            if (made.length === 0) setTimeout(drainAudio, 0);
            made.push(buffer);
            state.audioBuffers++;
        }
        return buffer;
    };

    // The memory stick's files, fetched while the core loads.
    const ms0Files = (async () => {
        const list = await (await fetch("/ms0/list")).json();
        const files = [];
        for (const entry of list) {
            const url = "/ms0/file/" + entry.path.split("/").map(encodeURIComponent).join("/");
            const response = await fetch(url);
            if (!response.ok) throw new Error("cannot fetch ms0:/" + entry.path);
            files.push({ path: entry.path, data: new Uint8Array(await response.arrayBuffer()) });
        }
        return files;
    })();

    const writeTree = (FS, root, files) => {
        const mkdir = (folder) => {
            try {
                FS.mkdir(folder);
            } catch (error) {
                // already there
            }
        };
        for (const file of files) {
            const parts = (root + "/" + file.path).split("/").filter((p) => p.length > 0);
            let folder = "";
            for (let i = 0; i < parts.length - 1; i++) {
                folder += "/" + parts[i];
                mkdir(folder);
            }
            FS.writeFile("/" + parts.join("/"), file.data);
            state.ms0Written++;
        }
    };

    let manager = null;  // the front end's game manager, once the core is up

    // The game manager's class is wrapped as the front end defines it: the
    // RetroArch settings gain ours, and the memory stick is written once the
    // save database (where ms0:/ lives) has loaded, before the program starts.
    let managerClass;
    Object.defineProperty(window, "EJS_GameManager", {
        configurable: true,
        get: () => managerClass,
        set: (cls) => {
            const retroArchCfg = cls.prototype.getRetroArchCfg;
            cls.prototype.getRetroArchCfg = function () {
                return retroArchCfg.call(this) + config.retroArchCfg;
            };
            const mount = cls.prototype.mountFileSystems;
            cls.prototype.mountFileSystems = async function () {
                await mount.call(this);
                manager = this;
                try {
                    writeTree(this.FS, config.ms0Root, await ms0Files);
                } catch (error) {
                    fail("the memory stick could not be written: " + error);
                }
            };
            managerClass = cls;
        },
    });

    let emulator;
    Object.defineProperty(window, "EJS_emulator", {
        configurable: true,
        get: () => emulator,
        set: (value) => {
            emulator = value;
            value.on("start", () => {
                if (state.phase === "loading") state.phase = "running";
            });
        },
    });

    // The 480x272 frame as RGBA, from the core's canvas: straight from its
    // WebGL context (the canvas keeps its drawing buffer), with the bindings
    // the read needs put back as they were; through a 2D canvas where there
    // is no such context.
    let grab = null;
    const readFrame = () => {
        const canvas = emulator.canvas;
        const width = canvas.width, height = canvas.height;
        const gl = canvas.getContext("webgl2");
        if (gl) {
            const readBinding = gl.getParameter(gl.READ_FRAMEBUFFER_BINDING);
            const packBuffer = gl.getParameter(gl.PIXEL_PACK_BUFFER_BINDING);
            const packAlignment = gl.getParameter(gl.PACK_ALIGNMENT);
            gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);
            gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
            gl.pixelStorei(gl.PACK_ALIGNMENT, 4);
            const upside = new Uint8Array(width * height * 4);
            gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, upside);
            gl.pixelStorei(gl.PACK_ALIGNMENT, packAlignment);
            gl.bindBuffer(gl.PIXEL_PACK_BUFFER, packBuffer);
            gl.bindFramebuffer(gl.READ_FRAMEBUFFER, readBinding);
            const rgba = new Uint8Array(width * height * 4);
            const row = width * 4;
            for (let y = 0; y < height; y++) rgba.set(upside.subarray((height - 1 - y) * row, (height - y) * row), y * row);
            return { width, height, rgba };
        }
        if (!grab) grab = document.createElement("canvas");
        grab.width = width;
        grab.height = height;
        const context = grab.getContext("2d", { willReadFrequently: true });
        context.drawImage(canvas, 0, 0);
        return { width, height, rgba: context.getImageData(0, 0, width, height).data };
    };

    const events = config.events;
    let nextEvent = 0;
    const held = new Set();

    // Around each screen line, every frame that differs from the last one
    // kept, from `before` frames ahead of it to `after` frames past it.
    const windows = config.screenWindow.before + config.screenWindow.after === 0 ? [] : events
        .filter((event) => event.action === "screen")
        .map((event) => ({ event, from: event.vblank - config.screenWindow.before,
            to: event.vblank + config.screenWindow.after, last: null }));
    const sameFrame = (a, b) => {
        if (a.length !== b.length) return false;
        const x = new Uint32Array(a.buffer, a.byteOffset, a.length >> 2);
        const y = new Uint32Array(b.buffer, b.byteOffset, b.length >> 2);
        for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
        return true;
    };
    const watchWindows = (vblank, frame) => {
        for (const span of windows) {
            if (vblank < span.from || vblank > span.to) continue;
            const offset = vblank - span.event.vblank;
            const picture = readFrame();
            if (offset !== 0 && span.last && sameFrame(span.last, picture.rgba)) continue;
            span.last = picture.rgba;
            state.screens.push({ file: span.event.file, line: span.event.line, frame, offset, ...picture });
        }
    };

    const finish = (why) => {
        if (state.phase === "done") return;
        state.end = why;
        state.phase = "done";
        try {
            manager.toggleMainLoop(0);
        } catch (error) {
            // the core may be gone already (the program exited)
        }
    };

    // After every animation frame (the core runs one emulated frame in each):
    // the events whose vblank the frame count has reached, in file order.
    const afterFrame = () => {
        if (state.phase !== "running" || !manager) return;
        let frame;
        try {
            frame = manager.getFrameNum();
        } catch (error) {
            return;
        }
        if (frame === state.frame) return;
        if (state.firstFrame < 0) state.firstFrame = frame;
        else if (frame !== state.frame + 1) state.frameJumps++;
        state.frame = frame;
        if (frame % 60 === 0) state.frameTimes.push([frame, performance.now()]);
        const vblank = frame - config.frameOffset;
        watchWindows(vblank, frame);
        while (nextEvent < events.length && events[nextEvent].vblank <= vblank) {
            const event = events[nextEvent++];
            if (event.action === "press" || event.action === "release") {
                for (const button of event.buttons) {
                    manager.simulateInput(0, button, event.action === "press" ? 1 : 0);
                    if (event.action === "press") held.add(button);
                    else held.delete(button);
                }
            } else if (event.action === "screen") {
                // (taken by its window, when it has one)
                if (windows.length === 0) state.screens.push({ file: event.file, line: event.line, frame, offset: 0, ...readFrame() });
            } else if (event.action === "quit") {
                finish("quit");
                return;
            }
        }
        if (vblank >= config.lastVblank) finish("time");
    };

    const requestFrame = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) =>
        requestFrame((time) => {
            try {
                callback(time);
            } finally {
                afterFrame();
            }
        });

    // What the runner asks for at the end: a file of the page's file system
    // (null when absent), and the sound as one array.
    window.sonavelReadFile = (name) => {
        try {
            return manager ? manager.FS.readFile(name) : null;
        } catch (error) {
            return null;
        }
    };
    window.sonavelTakeAudio = () => {
        drainAudio();
        let total = 0;
        for (const chunk of state.audioChunks) total += chunk.length;
        const all = new Int16Array(total);
        let at = 0;
        for (const chunk of state.audioChunks) {
            all.set(chunk, at);
            at += chunk.length;
        }
        state.audioChunks = [];
        return all;
    };
    window.sonavelFinish = finish;
    window.sonavelBase64 = (bytes) => {
        if (!bytes) return null;
        const view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        let text = "";
        for (let i = 0; i < view.length; i += 0x8000)
            text += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
        return btoa(text);
    };
    window.sonavelTakeScreens = () => {
        const screens = state.screens.map((s) => ({ ...s, rgba: window.sonavelBase64(s.rgba) }));
        state.screens = [];
        return screens;
    };
})();

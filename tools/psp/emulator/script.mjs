// The host's --script language, read for the emulator: one event a line,
// applied when the emulator's frame count reaches the line's vblank number.
//
//   N press|release BUTTON...   SELECT START UP RIGHT DOWN LEFT L R TRIANGLE CIRCLE CROSS SQUARE
//   N screen FILE.png           the 480x272 frame, written to FILE inside the output folder
//   N quit
//   # comment
//
// The remote (`remote`), the exit request (`home`) and the text grid
// (`screen FILE.txt`) have no way into the emulator: such a line is refused
// with its place, as a malformed one is.
import path from "node:path";

// The front end's button numbers (its PSP control scheme).
export const BUTTONS = {
    CROSS: 0, SQUARE: 1, SELECT: 2, START: 3, UP: 4, DOWN: 5, LEFT: 6, RIGHT: 7,
    CIRCLE: 8, TRIANGLE: 9, L: 10, R: 11,
};
const BUTTON_LIST = "SELECT START UP RIGHT DOWN LEFT L R TRIANGLE CIRCLE CROSS SQUARE";

function parseLine(line) {
    const words = [];
    for (const word of line.split(/\s+/).filter((w) => w.length > 0)) {
        if (word.startsWith("#")) break;
        words.push(word);
    }
    if (words.length === 0) return { empty: true };
    const count = words[0];
    if (count.length > 18 || !/^[0-9]+$/.test(count))
        return { error: `expected a vblank number, found '${count}'` };
    if (words.length < 2) return { error: "missing command after the vblank number" };
    const vblank = Number(count);
    if (!Number.isSafeInteger(vblank)) return { error: `vblank number ${count} is too large` };
    const command = words[1];
    const rest = words.slice(2);
    switch (command) {
        case "press":
        case "release": {
            if (rest.length === 0) return { error: `${command} needs at least one button` };
            const buttons = [];
            for (const name of rest) {
                if (!(name in BUTTONS)) return { error: `unknown button '${name}' (${BUTTON_LIST})` };
                buttons.push(BUTTONS[name]);
            }
            return { event: { vblank, action: command, buttons } };
        }
        case "quit":
            if (rest.length !== 0) return { error: "quit takes nothing after it" };
            return { event: { vblank, action: "quit" } };
        case "screen":
            if (rest.length !== 1 || !(rest[0].endsWith(".png") || rest[0].endsWith(".txt")) ||
                rest[0].length <= 4)
                return { error: "screen needs one file ending in .txt or .png" };
            if (rest[0].endsWith(".txt"))
                return { error: "the emulator has no text grid: screen takes a .png file here" };
            return { event: { vblank, action: "screen", file: rest[0] } };
        case "remote":
            return { error: "the emulator has no remote control: remote lines cannot be run here" };
        case "home":
            return { error: "the emulator cannot raise the exit request: home lines cannot be run here" };
        default:
            return { error: `unknown command '${command}' (press release screen quit)` };
    }
}

// The events in vblank order (events of one vblank keep their order in the
// file); throws "NAME:LINE: message" for the first bad line.
export function parseScript(text, name) {
    const events = [];
    const lines = text.split("\n");
    for (let i = 0; i < lines.length; i++) {
        const parsed = parseLine(lines[i].replace(/\r$/, ""));
        if (parsed.error) throw new Error(`${name}:${i + 1}: ${parsed.error}`);
        if (parsed.event) events.push({ ...parsed.event, line: i + 1 });
    }
    // Array.prototype.sort is stable.
    events.sort((a, b) => a.vblank - b.vblank);
    return events;
}

// Where a screen line's file goes: a relative path is taken inside the output
// folder, an absolute one by its last part; null for one that would leave it.
export function screenPath(outDir, file) {
    const base = path.resolve(outDir);
    const full = path.isAbsolute(file) ? path.join(base, path.basename(file)) : path.resolve(base, file);
    return full.startsWith(base + path.sep) ? full : null;
}

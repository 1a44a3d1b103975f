// Comparisons of an emulator run with the host's: screens pixel for pixel,
// and the sound the emulator played against the program's own blocks.
import { decodePng } from "./media.mjs";

// {same, width, height, differing, box} for two PNG files' bytes; box is
// the smallest [x0, y0, x1, y1] holding every differing pixel.
export function comparePngs(aBytes, bBytes) {
    const a = decodePng(aBytes);
    const b = decodePng(bBytes);
    if (a.width !== b.width || a.height !== b.height)
        return { same: false, sizes: [`${a.width}x${a.height}`, `${b.width}x${b.height}`] };
    let differing = 0, x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (let y = 0; y < a.height; y++) {
        for (let x = 0; x < a.width; x++) {
            const i = (y * a.width + x) * 3;
            if (a.rgb[i] === b.rgb[i] && a.rgb[i + 1] === b.rgb[i + 1] && a.rgb[i + 2] === b.rgb[i + 2]) continue;
            differing++;
            x0 = Math.min(x0, x), y0 = Math.min(y0, y), x1 = Math.max(x1, x), y1 = Math.max(y1, y);
        }
    }
    return { same: differing === 0, width: a.width, height: a.height, differing, box: differing ? [x0, y0, x1, y1] : null };
}

// The first stereo frame whose either side reaches `level`, or -1.
function firstLoud(samples, level) {
    for (let i = 0; i < samples.length; i++) if (Math.abs(samples[i]) >= level) return i >> 1;
    return -1;
}

// Sum of products of the reference's frames [from, from + count) with the
// capture's frames shifted by `lag` (capture frame = reference frame + lag).
function correlate(reference, captured, lag, from, count) {
    let sum = 0;
    for (let f = from; f < from + count; f++) {
        const c = f + lag;
        if (c < 0 || 2 * c + 1 >= captured.length) continue;
        sum += reference[2 * f] * captured[2 * c] + reference[2 * f + 1] * captured[2 * c + 1];
    }
    return sum;
}

// The lag in [centre - reach, centre + reach] at which the capture best
// matches the reference's frames [from, from + count).
function bestLag(reference, captured, centre, reach, from, count) {
    let best = centre, bestSum = -Infinity;
    for (let lag = centre - reach; lag <= centre + reach; lag++) {
        const sum = correlate(reference, captured, lag, from, count);
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    return best;
}

// The signal-to-noise ratio in dB of the captured sound against the
// reference (both interleaved 16-bit stereo at one rate) once aligned: the
// capture is shifted by the lag (capture frame = reference frame + lag) that
// best matches the reference within `reach` of `guess` (by default, the lag
// between the frames where both first get loud) and scaled by the
// least-squares gain; the noise is what is left over the reference's whole
// length. Frames of the reference the capture does not reach count as noise.
export function alignedSnr(reference, captured, { level = 64, reach = 256, guess } = {}) {
    const frames = reference.length >> 1;
    const startRef = firstLoud(reference, level);
    if (startRef < 0) return { error: "the reference is silent" };
    if (guess === undefined) {
        const startCap = firstLoud(captured, level);
        if (startCap < 0) return { error: "the capture is silent" };
        guess = startCap - startRef;
    }
    const window = Math.min(frames - startRef, 8192);
    const lag = bestLag(reference, captured, guess, reach, startRef, window);
    let signal = 0, cross = 0, power = 0, covered = 0;
    for (let f = 0; f < frames; f++) {
        const c = f + lag;
        const inside = c >= 0 && 2 * c + 1 < captured.length;
        for (let side = 0; side < 2; side++) {
            const r = reference[2 * f + side];
            const k = inside ? captured[2 * c + side] : 0;
            signal += r * r;
            cross += r * k;
            power += k * k;
        }
        if (inside) covered++;
    }
    const gain = power > 0 ? cross / power : 0;
    // Sum of (r - gain * k)^2 over everything.
    const noise = signal - 2 * gain * cross + gain * gain * power;
    const snr = noise > 0 ? 10 * Math.log10(signal / noise) : Infinity;
    // The lag where the reference ends, against the one where it starts,
    // shows a rate that drifts.
    const endLag = bestLag(reference, captured, lag, 64, frames - window, window);
    return { lag, endLag, gain, snrDb: snr, frames, covered };
}

const BLOCK_BYTES = 1024 * 4;  // a block: 1024 stereo frames of 16 bits

function blockIsSilent(bytes, index) {
    for (let i = index * BLOCK_BYTES; i < (index + 1) * BLOCK_BYTES; i++) if (bytes[i] !== 0) return false;
    return true;
}

function blocksEqual(a, ai, b, bi) {
    return a.subarray(ai * BLOCK_BYTES, (ai + 1) * BLOCK_BYTES).equals(b.subarray(bi * BLOCK_BYTES, (bi + 1) * BLOCK_BYTES));
}

// Finds the tracks the program played, in the order played, in the blocks it
// wrote (silence between them, from the channel's idle blocks): each
// `tracks[i].render` is the track rendered from its start for more blocks
// than it played. A track's run starts where the blocks, after silence only,
// take up the render's first sound, and lasts as long as they equal the
// render block for block. Returns [{start, count}] (in blocks) or
// {error, segments} naming the first place that fits no track.
export function matchTracks(blocks, tracks) {
    const total = Math.floor(blocks.length / BLOCK_BYTES);
    const segments = [];
    let at = 0;
    for (const track of tracks) {
        const renderBlocks = Math.floor(track.render.length / BLOCK_BYTES);
        let lead = 0;
        while (lead < renderBlocks && blockIsSilent(track.render, lead)) lead++;
        if (lead === renderBlocks) return { error: `${track.name}: its render is silent`, segments };
        let found = at;
        while (found < total && blockIsSilent(blocks, found)) found++;
        const start = found - lead;
        if (found === total || start < at || !blocksEqual(blocks, found, track.render, lead)) {
            const before = segments.length > 0 && found === at
                ? ` (or ${segments[segments.length - 1].name} differs from its render at its block ${segments[segments.length - 1].count})`
                : "";
            const where = found === total ? "the blocks end" : `block ${found} is not its start`;
            return { error: `${track.name}: ${where}${before}`, segments };
        }
        let count = lead;
        while (start + count < total && count < renderBlocks && blocksEqual(blocks, start + count, track.render, count)) count++;
        if (count === renderBlocks)
            return { error: `${track.name}: still playing after the ${renderBlocks} rendered blocks`, segments };
        segments.push({ name: track.name, start, count });
        at = start + count;
    }
    while (at < total && blockIsSilent(blocks, at)) at++;
    if (at < total) return { error: `block ${at} after the last track is neither silence nor a track`, segments };
    return { segments };
}

// Solves the symmetric system a x = b (Gaussian elimination with pivoting).
function solve(a, b) {
    const n = b.length;
    const m = a.map((row, i) => [...row, b[i]]);
    for (let c = 0; c < n; c++) {
        let p = c;
        for (let r = c + 1; r < n; r++) if (Math.abs(m[r][c]) > Math.abs(m[p][c])) p = r;
        [m[c], m[p]] = [m[p], m[c]];
        if (m[c][c] === 0) return null;
        for (let r = 0; r < n; r++) {
            if (r === c) continue;
            const factor = m[r][c] / m[c][c];
            for (let k = c; k <= n; k++) m[r][k] -= factor * m[c][k];
        }
    }
    return m.map((row, i) => row[n] / row[i]);
}

// The emulator's sound is the program's passed through its resampler, which
// at an unchanged rate is a fixed short filter. Finds, by least squares over
// the first `frames` frames of each span ({reference, captured, lag}), the
// filter of 2 * reach + 1 taps that takes the reference to the capture:
// captured[f + lag] ~ sum over i of taps[i] * reference[f + i - reach].
export function fitFilter(spans, { reach = 8, frames = 88200 } = {}) {
    const n = 2 * reach + 1;
    const a = Array.from({ length: n }, () => new Float64Array(n));
    const b = new Float64Array(n);
    for (const { reference, captured, lag } of spans) {
        const last = Math.min(reference.length >> 1, frames) - reach;
        for (let f = reach; f < last; f++) {
            const c = f + lag;
            if (c < 0 || 2 * c + 1 >= captured.length) continue;
            for (let side = 0; side < 2; side++) {
                const k = captured[2 * c + side];
                for (let i = 0; i < n; i++) {
                    const ri = reference[2 * (f + i - reach) + side];
                    b[i] += k * ri;
                    const row = a[i];
                    for (let j = i; j < n; j++) row[j] += ri * reference[2 * (f + j - reach) + side];
                }
            }
        }
    }
    for (let i = 0; i < n; i++) for (let j = 0; j < i; j++) a[i][j] = a[j][i];
    return solve(a, b);
}

// The SNR in dB of the capture against the reference taken through `taps`
// (from fitFilter) at `lag`: the filtered reference's power over what the
// capture leaves beside it. Frames the capture does not reach count as noise.
export function filteredSnr(reference, captured, lag, taps) {
    const reach = (taps.length - 1) >> 1;
    const frames = reference.length >> 1;
    let signal = 0, noise = 0;
    for (let f = 0; f < frames; f++) {
        const c = f + lag;
        const inside = c >= 0 && 2 * c + 1 < captured.length;
        for (let side = 0; side < 2; side++) {
            let y = 0;
            for (let i = 0; i < taps.length; i++) {
                const at = f + i - reach;
                if (at >= 0 && at < frames) y += taps[i] * reference[2 * at + side];
            }
            const k = inside ? captured[2 * c + side] : 0;
            signal += y * y;
            noise += (k - y) * (k - y);
        }
    }
    return noise > 0 ? 10 * Math.log10(signal / noise) : Infinity;
}

// The lag in [guess - reach, guess + reach] at which the capture best
// matches the reference from where it first gets loud.
export function findLag(reference, captured, guess, reach) {
    const frames = reference.length >> 1;
    const start = Math.max(0, firstLoud(reference, 64));
    return bestLag(reference, captured, guess, reach, start, Math.min(frames - start, 8192));
}

// The console's text grid: 68 columns of 7 pixels, 34 rows of 8.
const GRID_COLUMNS = 68, GRID_ROWS = 34, CELL_WIDTH = 7, CELL_HEIGHT = 8;

// The console font's glyphs from the C array the build makes
// (console_font.cpp: 256 glyphs of 8 row bytes, the top bit leftmost).
export function readFont(source) {
    const bytes = [...source.matchAll(/0x([0-9a-fA-F]{2})/g)].map((m) => parseInt(m[1], 16));
    if (bytes.length !== 256 * 8) throw new Error(`a font of 256 glyphs of 8 bytes was expected, found ${bytes.length} bytes`);
    return Array.from({ length: 256 }, (_, i) => bytes.slice(i * 8, i * 8 + 8));
}

// The text a PNG screen shows, 34 lines of 68 characters, read cell by cell
// from its white pixels (the console's text colour on any background): each
// cell shows a glyph's first 7 columns (the 8th is drawn over by the next
// cell). A cell no printable glyph draws reads as '?'.
export function screenText(pngBytes, font) {
    const { width, rgb } = decodePng(pngBytes);
    const byShape = new Map();
    for (let code = 126; code >= 32; code--) byShape.set(font[code].map((row) => row & 0xfe).join(","), String.fromCharCode(code));
    const lines = [];
    for (let row = 0; row < GRID_ROWS; row++) {
        let line = "";
        for (let column = 0; column < GRID_COLUMNS; column++) {
            const shape = [];
            for (let y = 0; y < CELL_HEIGHT; y++) {
                let bits = 0;
                for (let x = 0; x < CELL_WIDTH; x++) {
                    const i = ((row * CELL_HEIGHT + y) * width + column * CELL_WIDTH + x) * 3;
                    if (rgb[i] === 255 && rgb[i + 1] === 255 && rgb[i + 2] === 255) bits |= 0x80 >> x;
                }
                shape.push(bits);
            }
            line += byShape.get(shape.join(",")) ?? "?";
        }
        lines.push(line);
    }
    return lines;
}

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

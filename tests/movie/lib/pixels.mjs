// Questions asked of a screenshot. A rect is [x0, y0, x1, y1), in stage pixels.
import { BACKGROUND } from './player.mjs';

export const diff = (a, b) => Math.max(Math.abs(a[0] - b[0]), Math.abs(a[1] - b[1]), Math.abs(a[2] - b[2]));
export const isBackground = (px) => diff(px, BACKGROUND) <= 6;
export const luma = ([r, g, b]) => 0.299 * r + 0.587 * g + 0.114 * b;

function* pixels(img, [x0, y0, x1, y1]) {
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) yield [x, y, img.px(x, y)];
}

// Share of the rect's pixels that show the plain background.
export function backgroundShare(img, rect) {
  let bg = 0, all = 0;
  for (const [, , px] of pixels(img, rect)) {
    all++;
    if (isBackground(px)) bg++;
  }
  return bg / all;
}

// The rect's most common colour (the fill behind any text).
export function dominant(img, rect) {
  const counts = new Map();
  let best = null, bestCount = 0;
  for (const [, , px] of pixels(img, rect)) {
    const key = px.join(',');
    const n = (counts.get(key) || 0) + 1;
    counts.set(key, n);
    if (n > bestCount) [best, bestCount] = [px, n];
  }
  return best;
}

export function meanColour(img, rect) {
  const sum = [0, 0, 0];
  let n = 0;
  for (const [, , px] of pixels(img, rect)) {
    px.forEach((v, i) => { sum[i] += v; });
    n++;
  }
  return sum.map((v) => Math.round(v / n));
}

// Pixels brighter than a luma: light text on a coloured or gradient fill.
export function bright(img, rect, min = 220) {
  let n = 0;
  for (const [, , px] of pixels(img, rect)) if (luma(px) >= min) n++;
  return n;
}

export function meanLuma(img, rect) {
  let sum = 0, n = 0;
  for (const [, , px] of pixels(img, rect)) {
    sum += luma(px);
    n++;
  }
  return sum / n;
}

// Pixels that stand out strongly from the rect's fill: text strokes, markers.
export function ink(img, rect, threshold = 90) {
  const fill = dominant(img, rect);
  const out = [];
  for (const [x, y, px] of pixels(img, rect)) if (diff(px, fill) > threshold) out.push([x, y]);
  return out;
}

export function extent(points) {
  if (points.length === 0) return null;
  const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
  return { x0: Math.min(...xs), x1: Math.max(...xs), y0: Math.min(...ys), y1: Math.max(...ys) };
}

// Number of separate horizontal bands holding ink: lines of wrapped text.
export function textLines(points) {
  const rows = [...new Set(points.map((p) => p[1]))].sort((a, b) => a - b);
  let lines = 0;
  for (let i = 0; i < rows.length; i++) if (i === 0 || rows[i] - rows[i - 1] > 2) lines++;
  return lines;
}

// The menu's look as it is designed: where the panel, its lines and rows sit on the 1280x720
// stage, and the checks of a drawn page that every picture of one must pass.
import assert from 'node:assert/strict';
import { BACKGROUND } from './player.mjs';
import { backgroundShare, bright, diff, ink, isBackground, meanColour, meanLuma } from './pixels.mjs';

// The panel's place on the 1280x720 stage, as the look is designed.
export const L = { x: 60, y: 80, w: 430, banner: 56, sub: 30, row: 34, pad: 14 };
export const RIGHT = L.x + L.w;
export const ROWS_TOP = L.y + L.banner + L.sub;
export const rowTop = (i) => ROWS_TOP + i * L.row;
export const RECT = {
  screen: [0, 0, 1280, 720],
  panelColumn: [L.x, L.y, RIGHT, 720],
  rightOfPanel: [RIGHT + 2, 0, 1280, 720],
  banner: [L.x, L.y, RIGHT, L.y + L.banner],
  bannerTop: [L.x, L.y + 1, RIGHT, L.y + 8], // above the title's letters
  subLine: [L.x, L.y + L.banner, RIGHT, ROWS_TOP],
  subLeft: [L.x + 4, L.y + L.banner + 3, L.x + L.w / 2, ROWS_TOP - 3],
  subRight: [L.x + L.w / 2, L.y + L.banner + 3, RIGHT - 4, ROWS_TOP - 3],
  row: (i) => [L.x, rowTop(i), RIGHT, rowTop(i + 1)],
  rowLabel: (i) => [L.x + 8, rowTop(i) + 2, L.x + 250, rowTop(i + 1) - 2],
  // The padding strip left of the labels: only the row's own fill.
  rowEdge: (i) => [L.x + 6, rowTop(i) + 3, L.x + 12, rowTop(i + 1) - 3],
  rowMarker: (i) => [RIGHT - L.pad - 14, rowTop(i) + 4, RIGHT - 4, rowTop(i + 1) - 4],
  rowToggle: (i) => [RIGHT - L.pad - 38, rowTop(i) + 8, RIGHT - L.pad, rowTop(i + 1) - 8],
  below: (y) => [L.x, y, RIGHT, 720],
};

// The description box under n rows: from the list's end down to where the
// background shows again at the panel's left edge.
export function descriptionRect(img, n) {
  let y = rowTop(n);
  while (y < 720 && !isBackground(img.px(L.x + 6, y))) y++;
  assert.ok(y - rowTop(n) > 20, 'a description box under the rows');
  return [L.x + 4, rowTop(n) + 3, RIGHT - 4, y - 1];
}

// Checks a shown page's rows: fills, the one highlighted row, and text in each label.
export function checkRows(img, rows, cursor) {
  assert.equal(backgroundShare(img, RECT.banner), 0, 'banner covers its band');
  const banner = meanColour(img, RECT.bannerTop);
  assert.ok(diff(banner, BACKGROUND) > 60 && Math.max(...banner) - Math.min(...banner) > 60, `coloured banner, got ${banner}`);
  assert.ok(bright(img, RECT.banner) > 80, 'title text in the banner');
  assert.ok(meanLuma(img, RECT.subLine) < 40, 'dark sub line');
  rows.forEach((row, i) => {
    assert.equal(backgroundShare(img, RECT.row(i)), 0, `row ${i} is on the panel`);
    const edge = meanLuma(img, RECT.rowEdge(i));
    if (i === cursor) assert.ok(edge > 200, `row ${i} has the cursor highlight (luma ${edge})`);
    else assert.ok(edge < 70, `row ${i} is not highlighted (luma ${edge})`);
    assert.ok(ink(img, RECT.rowLabel(i)).length > 40, `row ${i} shows its label`);
  });
}

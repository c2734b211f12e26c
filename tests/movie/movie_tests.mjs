// Checks the built menu movie: its file form statically, and its drawing in a
// real Flash player (Ruffle in headless Chromium), picture by picture.
//   node tests/movie/movie_tests.mjs [MOVIE_DIR]   (default build/movie)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { test, run } from './lib/harness.mjs';
import { TAG, readSwf, readFont, readSymbolClasses, abcOf, abcStrings } from './lib/swf.mjs';
import { BACKGROUND, Player } from './lib/player.mjs';
import { encodeSolidPng } from './lib/png.mjs';
import { L, RECT, RIGHT, checkRows, descriptionRect, rowTop } from './lib/look.mjs';
import {
  backgroundShare, bright, diff, dominant, extent, ink, isBackground, meanColour, meanLuma, textLines,
} from './lib/pixels.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const OUT = path.resolve(process.argv[2] || path.join(REPO, 'build/movie'));
const SWF = path.join(OUT, 'menu.swf');
const GFX = path.join(OUT, 'menu.gfx');
const SHOTS = path.join(OUT, 'shots');
const MEMBERS = ['plinx_set', 'plinx_hide', 'plinx_images'];

// ---------------------------------------------------------------- the file

// Read on first use, so a missing build fails the cases instead of the run.
let files = null;
function movie() {
  if (!files) {
    const swfBytes = fs.readFileSync(SWF);
    files = { swfBytes, gfxBytes: fs.readFileSync(GFX), swf: readSwf(swfBytes) };
  }
  return files;
}
const documentClass = () => readSymbolClasses(movie().swf.tags.find((t) => t.code === TAG.SymbolClass).body).get(0);

test('menu.gfx is the uncompressed SWF with the signature GFX', () => {
  const { swf, swfBytes, gfxBytes } = movie();
  assert.equal(gfxBytes.subarray(0, 3).toString('latin1'), 'GFX');
  assert.equal(swfBytes.subarray(0, 3).toString('latin1'), 'FWS');
  assert.equal(gfxBytes.length, swfBytes.length);
  assert.ok(gfxBytes.subarray(3).equals(swfBytes.subarray(3)), 'same version, length and body');
  assert.equal(swf.length, swfBytes.length, 'header length is the file length');
  assert.equal(readSwf(gfxBytes).tags.length, swf.tags.length);
});

test('the movie is AS3, one frame at 30 fps on a 1280x720 stage', () => {
  const { swf, swfBytes, gfxBytes } = movie();
  const attrs = swf.tags.find((t) => t.code === TAG.FileAttributes);
  assert.ok(attrs && (attrs.body[0] & 0x08), 'FileAttributes says ActionScript 3');
  assert.deepEqual([swf.width, swf.height, swf.frameRate, swf.frameCount], [1280, 720, 30, 1]);
  assert.equal(swf.tags.filter((t) => t.code === TAG.ShowFrame).length, 1);
  assert.ok(swf.tags.some((t) => t.code === TAG.DoABC2 || t.code === TAG.DoABC), 'has a DoABC block');
});

// Letters each language needs, written out so a gap in the glyph set shows by name.
const ALPHABETS = {
  ascii: ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~',
  marks: '›·…–—‘’“”„«»‹•€№°',
  es: 'áéíóúüñÁÉÍÓÚÜÑ¿¡', 'pt-BR': 'ãõâêôàçÃÕÂÊÔÀÇ', fr: 'àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ',
  de: 'äöüßÄÖÜ', it: 'àèéìíòóùú', pl: 'ąćęłńóśźżĄĆĘŁŃÓŚŹŻ', tr: 'çğıİöşüÇĞÖŞÜ',
  nl: 'ëïéèĳ', cs: 'áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ', sv: 'åäöÅÄÖ', da: 'æøåÆØÅ', nb: 'æøåÆØÅ', fi: 'äöåÄÖÅ',
  ro: 'ăâîșțşţĂÂÎȘȚŞŢ', hu: 'áéíóöőúüűÁÉÍÓÖŐÚÜŰ', id: 'abcdefghijklmnopqrstuvwxyz',
  vi: 'àáảãạăằắẳẵặâầấẩẫậđèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵĐƠƯ',
  ru: 'абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ',
  uk: 'ґєіїҐЄІЇ’',
  el: 'αβγδεζηθικλμνξοπρσςτυφχψωάέήίόύώϊϋΐΰΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩΆΈΉΊΌΎΏΪΫ',
};

// Every character of the catalogue texts, \u and \U escapes included.
function catalogueChars() {
  const chars = new Set();
  for (const dir of ['framework/plinx/catalog', 'mod/catalog']) {
    const full = path.join(REPO, dir);
    if (!fs.existsSync(full)) continue;
    for (const name of fs.readdirSync(full).filter((n) => n.endsWith('.txt'))) {
      const text = fs.readFileSync(path.join(full, name), 'utf8');
      for (const ch of text) chars.add(ch.codePointAt(0));
      for (const m of text.matchAll(/\\u\+?([0-9A-Fa-f]{4})|\\U\+?([0-9A-Fa-f]{8})/g)) chars.add(parseInt(m[1] || m[2], 16));
    }
  }
  return [...chars].filter((c) => c >= 0x20 && !(c >= 0x7f && c <= 0x9f) && !(c >= 0xd800 && c <= 0xdfff)
    && c !== 0xfeff && c !== 0xfffd && c <= 0x10ffff);
}

test('MenuFont and MenuFontBold carry every glyph our languages and catalogues use', () => {
  const { swf, swfBytes, gfxBytes } = movie();
  const fonts = swf.tags.filter((t) => t.code === TAG.DefineFont3).map((t) => readFont(t.body));
  assert.deepEqual(fonts.map((f) => f.name).sort(), ['MenuFont', 'MenuFontBold']);
  const needs = Object.entries(ALPHABETS).map(([lang, s]) => [lang, [...s].map((c) => c.codePointAt(0))]);
  needs.push(['catalogues', catalogueChars()]);
  const problems = [];
  for (const font of fonts) {
    for (const [what, codes] of needs) {
      const missing = codes.filter((c) => !font.glyphs.has(c));
      if (missing.length) problems.push(`${font.name} lacks ${what}: ${String.fromCodePoint(...missing)}`);
      // A letter whose outline is empty would draw as nothing.
      const blank = codes.filter((c) => font.glyphs.has(c) && /\p{L}/u.test(String.fromCodePoint(c)) && font.glyphs.get(c) < 12);
      if (blank.length) problems.push(`${font.name} has blank outlines for ${what}: ${String.fromCodePoint(...blank)}`);
    }
  }
  assert.deepEqual(problems, []);
});

test('the AS3 block names the root members and the document class', () => {
  const { swf, swfBytes, gfxBytes } = movie();
  const strings = new Set(swf.tags.filter((t) => t.code === TAG.DoABC2 || t.code === TAG.DoABC)
    .flatMap((t) => abcStrings(abcOf(t))));
  for (const m of MEMBERS) assert.ok(strings.has(m), `${m} in the ABC string pool`);
  assert.ok(documentClass(), 'the SWF names a document class');
  assert.ok(strings.has(documentClass()), 'the document class is defined in the ABC');
});

// ---------------------------------------------------------------- swf2gfx

test('swf2gfx converts uncompressed, compressed and GFX input and refuses broken files', () => {
  const { swf, swfBytes, gfxBytes } = movie();
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'swf2gfx-'));
  const u32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32LE(n); return b; };
  const header = (sig, ver, len) => Buffer.concat([Buffer.from(sig, 'latin1'), Buffer.from([ver]), u32(len)]);
  const body = swfBytes.subarray(8);
  const version = swfBytes[3];
  const cases = [
    { name: 'FWS', input: swfBytes, ok: true },
    { name: 'CWS', input: Buffer.concat([header('CWS', version, swfBytes.length), zlib.deflateSync(body)]), ok: true },
    { name: 'GFX', input: gfxBytes, ok: true },
    { name: 'short body', input: Buffer.concat([header('FWS', version, swfBytes.length + 1), body]), ok: false },
    { name: 'CWS with the wrong length', input: Buffer.concat([header('CWS', version, 99), zlib.deflateSync(body)]), ok: false },
    { name: 'broken zlib', input: Buffer.concat([header('CWS', version, swfBytes.length), Buffer.from('not zlib at all')]), ok: false },
    { name: 'not a SWF', input: Buffer.from('\x89PNG\r\n\x1a\n0000'), ok: false },
    { name: 'too short', input: Buffer.from('FWS'), ok: false },
  ];
  try {
    for (const c of cases) {
      const [inp, gfx, out] = ['in.swf', 'out.gfx', 'out.swf'].map((n) => path.join(tmp, `${c.name}-${n}`));
      fs.writeFileSync(inp, c.input);
      const r = spawnSync('python3', [path.join(REPO, 'tools/swf2gfx.py'), inp, gfx, out], { encoding: 'utf8' });
      if (c.ok) {
        assert.equal(r.status, 0, `${c.name}: ${r.stderr}`);
        assert.ok(fs.readFileSync(gfx).equals(gfxBytes), `${c.name}: GFX output`);
        assert.ok(fs.readFileSync(out).equals(swfBytes), `${c.name}: FWS output`);
      } else {
        assert.equal(r.status, 1, `${c.name}: exit status`);
        assert.match(r.stderr, /swf2gfx: /, `${c.name}: says why`);
        assert.ok(!fs.existsSync(gfx) && !fs.existsSync(out), `${c.name}: writes nothing`);
      }
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

// ---------------------------------------------------------------- the player

let playerStart = null;
const player = () => {
  playerStart ??= Player.start({ movie: SWF, shots: SHOTS, pictures: PICTURES });
  return playerStart;
};

const rowsText = (rows) => rows.map(([kind, label, value = '']) => `${kind}\t${label}\t${value}`).join('\n');
async function show(p, { title, search = null, counter, rows, cursor, description = '' }) {
  await p.call('plinx_set', title, search, counter, rowsText(rows), cursor, description, 'Search', 'No matches');
}

const ROOT_PAGE = {
  title: 'Vestory', counter: '1/3', cursor: 0,
  rows: [['s', 'Outfit Lock'], ['s', 'Outfit Layers'], ['s', 'NPC Slot Unequip']],
  description: 'Keep your outfit, or chosen clothing slots, from being changed by the game.',
};

test('the root object itself carries the three members', async () => {
  const p = await player();
  const probe = Object.fromEntries((await p.call('plinx_probe')).split('\n').map((l) => l.split('=')));
  assert.deepEqual(probe, {
    class: documentClass(), // the root is an instance of the SWF's document class
    first_child: 'true', // and the stage's first child
    members: MEMBERS.join(','),
    sealed: 'true', // so the members are the class's own, not added at run time
  });
});

test('nothing is drawn before the first page', async () => {
  const img = await (await player()).shot();
  assert.equal(backgroundShare(img, RECT.screen), 1);
});

test('root page: three submenu rows with markers, the cursor on the first, the description below', async () => {
  const p = await player();
  await show(p, ROOT_PAGE);
  const img = await p.shot('root');
  checkRows(img, ROOT_PAGE.rows, 0);
  for (let i = 0; i < 3; i++) assert.ok(ink(img, RECT.rowMarker(i)).length > 8, `row ${i} has the › marker`);
  assert.ok(ink(img, RECT.subRight).length > 20 && ink(img, RECT.subLeft).length === 0, 'counter at the right of the sub line');
  const box = descriptionRect(img, 3);
  assert.ok(ink(img, box).length > 100, 'description text under the list');
  assert.equal(backgroundShare(img, RECT.below(box[3] + 2)), 1, 'nothing further down');
  assert.equal(backgroundShare(img, RECT.rightOfPanel), 1, 'nothing right of the panel');
});

const SLOTS = ['Hat', 'Glasses', 'Mask', 'Earrings', 'Necklace', 'Jacket', 'Shirt', 'Undershirt', 'Gloves', 'Watch',
  'Bracelet', 'Belt', 'Trousers', 'Skirt', 'Socks', 'Shoes', 'Bag', 'Backpack', 'Body Armour'];
const SLOT_ROWS = SLOTS.map((name, i) => [['0', '1', 'a', 's'][i % 4], `${i + 1}. ${name}`, i % 4 === 2 ? 'Take off' : '']);

test('19-row page scrolled to its end: rows 10 to 19, the cursor on the last, switch states drawn', async () => {
  const p = await player();
  const visible = SLOT_ROWS.slice(9);
  await show(p, { title: 'NPC Slot Unequip', counter: '19/19', rows: visible, cursor: 9,
    description: 'Body armour is taken off every nearby character while this slot is on.' });
  const img = await p.shot('scrolled');
  checkRows(img, visible, 9);
  visible.forEach(([kind], i) => {
    const toggle = dominant(img, RECT.rowToggle(i));
    const rowFill = dominant(img, RECT.rowEdge(i));
    if (kind === '1') assert.ok(toggle[1] > toggle[0] + 60 && toggle[1] > toggle[2] + 40, `row ${i} switch shows on (${toggle})`);
    else if (kind === '0') {
      assert.ok(diff(toggle, rowFill) > 25 && Math.max(...toggle) - Math.min(...toggle) < 40, `row ${i} switch shows off (${toggle})`);
    } else assert.ok(diff(toggle, rowFill) < 10, `row ${i} has no switch`);
    if (kind === 's') assert.ok(ink(img, RECT.rowMarker(i)).length > 8, `row ${i} has the › marker`);
  });
  assert.ok(ink(img, descriptionRect(img, 10)).length > 100, 'description under the tenth row');
});

test('at most ten rows are drawn', async () => {
  const p = await player();
  const rows = SLOT_ROWS.slice(0, 12);
  await show(p, { title: 'Too many', counter: '1/12', rows, cursor: 0 });
  const img = await p.shot();
  checkRows(img, rows.slice(0, 10), 0);
  assert.equal(backgroundShare(img, RECT.below(rowTop(10))), 1, 'nothing after the tenth row');
});

test('search page without matches: the search label, the no-matches label, no cursor', async () => {
  const p = await player();
  await show(p, { title: 'Browse pieces', search: '', counter: '0/0', rows: [], cursor: -1 });
  const img = await p.shot('search_empty');
  assert.ok(ink(img, RECT.subLeft).length > 20, 'search label on the left of the sub line');
  assert.equal(ink(img, RECT.subRight, 60).length, 0, 'no counter');
  const none = ink(img, RECT.row(0));
  assert.ok(none.length > 40, 'no-matches label in the list');
  const e = extent(none);
  assert.ok(Math.abs((e.x0 + e.x1) / 2 - (L.x + L.w / 2)) < 20, 'the label is centred');
  assert.ok(meanLuma(img, RECT.rowEdge(0)) < 70, 'no row is highlighted');
  assert.equal(backgroundShare(img, RECT.below(rowTop(1))), 1, 'no description');
});

test('the sub line shows the typed search text, or the counter without a search field', async () => {
  const p = await player();
  const base = { title: 'Browse pieces', counter: '3/40', rows: SLOT_ROWS.slice(0, 3), cursor: 2 };
  const widths = {};
  for (const [name, search] of [['empty', ''], ['typed', 'jacket'], ['none', null]]) {
    await show(p, { ...base, search });
    const img = await p.shot();
    widths[name] = { left: extent(ink(img, RECT.subLeft)), right: ink(img, RECT.subRight).length };
  }
  assert.ok(widths.typed.left.x1 > widths.empty.left.x1 + 30, 'typed text follows the label');
  assert.equal(widths.none.left, null, 'no label without a search field');
  assert.ok(widths.none.right > 20 && widths.typed.right === 0, 'counter only without a search field');
});

const TRANSLATED = {
  russian: {
    title: 'Блокировка наряда', counter: '2/4', cursor: 1,
    rows: [['1', 'Блокировать весь наряд'], ['0', 'Только одежда'], ['s', 'Домашний комплект', 'Джейсон'],
      ['a', 'Сохранить текущий наряд', 'Ещё']],
    description: 'Не даёт игре менять одежду персонажа: после миссий, катсцен и смены персонажа наряд '
      + 'возвращается сам. Аксессуары и причёска остаются как есть.',
  },
  greek: {
    title: 'Κλείδωμα ρούχων', counter: '3/4', cursor: 2,
    rows: [['1', 'Κλείδωμα όλου του ντυσίματος'], ['0', 'Μόνο ρούχα'], ['s', 'Σετ για το σπίτι', 'Λουκία'],
      ['a', 'Αποθήκευση τρέχοντος σετ']],
    description: 'Εμποδίζει το παιχνίδι να αλλάζει τα ρούχα του χαρακτήρα. Μετά από αποστολές και σκηνές '
      + 'το σύνολο επανέρχεται αυτόματα, ενώ τα αξεσουάρ μένουν όπως είναι.',
  },
};

for (const [name, page] of Object.entries(TRANSLATED)) {
  test(`${name} page: labels and a word-wrapped description drawn inside the panel`, async () => {
    const p = await player();
    await show(p, page);
    const img = await p.shot(name);
    checkRows(img, page.rows, page.cursor);
    const desc = ink(img, descriptionRect(img, page.rows.length));
    assert.ok(textLines(desc) >= 2, `description wraps onto several lines (${textLines(desc)})`);
    assert.ok(extent(desc).x1 < RIGHT - 4, 'wrapped inside the panel');
    assert.equal(backgroundShare(img, RECT.rightOfPanel), 1, 'nothing right of the panel');
  });
}

test('long title, label, value and search text are cut to fit the panel', async () => {
  const p = await player();
  const long = 'Extraordinarily long text that never fits in one menu row at all, really '.repeat(2);
  await show(p, { title: long, search: long, counter: '1/2', rows: [['a', long, long], ['1', long]], cursor: 1 });
  const img = await p.shot('long_texts');
  assert.equal(backgroundShare(img, RECT.rightOfPanel), 1, 'nothing spills out of the panel');
  for (const i of [0, 1]) {
    const rowInk = ink(img, [L.x + L.pad, rowTop(i) + 2, RIGHT - L.pad - (i ? 48 : 0), rowTop(i + 1) - 2]);
    assert.ok(extent(rowInk).x1 < RIGHT - L.pad - (i ? 44 : 0), `row ${i} text stops before its end`);
  }
});

test('a title too wide for the banner is set smaller before it is cut, still in the banner', async () => {
  const p = await player();
  const banner = (f) => f.y >= L.y && f.y + f.height <= L.y + L.banner && f.x + f.width <= RIGHT - L.pad + 1;
  const long = 'Extraordinarily long text that never fits in one menu row at all';
  for (const [title, whole] of [['NPC Unequip [Manual 50m: Head, Torso]', true], [long, false]]) {
    await show(p, { ...ROOT_PAGE, title });
    const shown = (await p.texts())[0];
    assert.ok(banner(shown), `${title}: drawn inside the banner (${JSON.stringify(shown)})`);
    if (whole) assert.equal(shown.text, title);
    else assert.ok(shown.text.endsWith('…') && title.startsWith(shown.text.slice(0, -1)), `${title}: cut (${shown.text})`);
  }
  const img = await p.shot();
  assert.ok(bright(img, RECT.banner) > 80, 'title text in the banner');
});

test('plinx_hide hides the menu and plinx_set shows it again', async () => {
  const p = await player();
  await show(p, ROOT_PAGE);
  await p.call('plinx_hide');
  const hidden = await p.shot('hidden');
  assert.equal(backgroundShare(hidden, RECT.screen), 1, 'only background while hidden');
  await show(p, ROOT_PAGE);
  checkRows(await p.shot(), ROOT_PAGE.rows, 0);
});

test('plinx_texts names every shown text field where it is drawn, and none while hidden', async () => {
  const p = await player();
  const description = 'First line\nC:\\Games\\GTA VI\tand a tab';
  await show(p, { ...ROOT_PAGE, description });
  const fields = await p.texts();
  const band = (f) => f.y + f.height / 2;
  const find = (text) => fields.find((f) => f.text.replace(/\r/g, '\n') === text);
  const title = find(ROOT_PAGE.title);
  assert.ok(title && band(title) > L.y && band(title) < L.y + L.banner, `title in the banner: ${JSON.stringify(fields)}`);
  ROOT_PAGE.rows.forEach(([, label], i) => {
    const f = find(label);
    assert.ok(f && band(f) > rowTop(i) && band(f) < rowTop(i + 1) && f.x >= L.x && f.x < L.x + 40, `row ${i}'s label in its row`);
  });
  assert.ok(find(ROOT_PAGE.counter), 'the counter');
  assert.ok(find(description), 'the description, escapes and all');
  assert.equal(fields.filter((f) => f.text === '›').length, 3, 'a marker per submenu row');
  await p.call('plinx_hide');
  assert.deepEqual(await p.texts(), []);
});

// Solid test pictures the page serves next to the movie.
const ORANGE = [0xff, 0x88, 0x00], CYAN = [0x00, 0xcc, 0xdd];
const PICTURES = new Map([['/orange.png', encodeSolidPng(8, 8, ORANGE)], ['/cyan.png', encodeSolidPng(5, 3, CYAN)]]);

test('plinx_images shows pictures at their place and size, replaces them and removes them', async () => {
  const p = await player();
  await p.call('plinx_hide');
  const covered = (img, rect, colour) => {
    const [x0, y0, x1, y1] = rect;
    const inner = [[x0 + 2, y0 + 2], [x1 - 3, y0 + 2], [x0 + 2, y1 - 3], [x1 - 3, y1 - 3], [(x0 + x1) >> 1, (y0 + y1) >> 1]];
    const outer = [[x0 - 3, y0 - 3], [x1 + 2, y1 + 2], [x1 + 2, y0 + 2], [x0 + 2, y1 + 2]];
    return inner.every(([x, y]) => diff(img.px(x, y), colour) <= 12) && outer.every(([x, y]) => isBackground(img.px(x, y)));
  };
  const until = async (ok, what) => {
    for (let i = 0; i < 40; i++) {
      if (ok(await p.shot())) return;
      await p.page.waitForTimeout(100);
    }
    assert.fail(what);
  };
  const A = [700, 120, 900, 220], B = [950, 400, 1100, 490];
  await p.call('plinx_images', 'orange.png\t700\t120\t200\t100\nmissing.png\t10\t10\t50\t50\ncyan.png\t950\t400\t150\t90');
  await until((img) => covered(img, A, ORANGE) && covered(img, B, CYAN), 'both pictures at their rects');
  await p.shot('images');
  await p.call('plinx_images', 'cyan.png\t700.5\t120\t200\t100');
  await until((img) => covered(img, A, CYAN) && isBackground(img.px(1000, 440)), 'the list replaces the pictures');
  await p.call('plinx_hide');
  await until((img) => backgroundShare(img, RECT.screen) === 1, 'plinx_hide hides the pictures too');
  await p.call('plinx_images', 'orange.png\t700\t120\t200\t100');
  await until((img) => covered(img, A, ORANGE), 'a new list shows again');
  await p.call('plinx_images', '');
  await until((img) => backgroundShare(img, RECT.screen) === 1, 'an empty list removes them all');
});

test('the player reported no script errors or warnings', async () => {
  const p = await player();
  // missing.png above is missing on purpose; a new TextField starts in the
  // player's default device font until its format is set; Ruffle notes where
  // its Loader is incomplete; the page has no user gesture to start audio;
  // screenshots stall the GPU.
  const expected = new RegExp([
    'Failed to load resource: .* 404', 'movie loading of "[^"]*/missing.png"',
    'Unknown device font "Times New Roman"', 'Encountered stub: AVM2 flash.display.Loader',
    'AudioContext was not allowed to start', 'GPU stall due to ReadPixels',
  ].join('|'));
  assert.deepEqual(p.problems.filter((line) => !expected.test(line)), []);
});

const ok = await run();
if (playerStart) await (await playerStart.catch(() => null))?.stop();
process.exit(ok ? 0 : 1);

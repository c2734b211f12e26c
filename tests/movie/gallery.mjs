// The gallery: every page of the mod drawn by the real menu movie in Ruffle, in English,
// Russian and Greek, from the states that tests/scenarios/gallery/*.scn reach in plinx-sim;
// the notifications and button prompts as the game's feed received them. Writes
// OUT/index.html and OUT/LANG/NAME.png, and fails (exit 1) when a page does not render:
// its title or a row missing from the movie's text fields, a blank or broken picture, a
// title that is not the page's catalogue text, or a language that reached another page.
//   node tests/movie/gallery.mjs [--out DIR] [--sim PLINX_SIM] [--docs DIR]
// --docs DIR: also copies the English root, lock, layers and npc pictures there.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Player } from './lib/player.mjs';
import { playerNoise, recordedCalls, replay } from './lib/replay.mjs';
import { L, checkRows, rowTop } from './lib/look.mjs';
import { extent, isBackground } from './lib/pixels.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SCENARIOS = path.join(REPO, 'tests/scenarios/gallery');

const LANGUAGES = [
  { code: 'en', name: 'English' },
  { code: 'ru', name: 'Russian' },
  { code: 'el', name: 'Greek' },
];

// Every picture: the capture that holds its state (in the scenario file named), what the
// page is, and the catalogue key of its title.
const PAGES = [
  { capture: 'root', file: 'lock.scn', name: 'Root page (F7)', title: 'root.title' },
  { capture: 'lock', file: 'lock.scn', name: 'Outfit Lock (page 10)', title: 'part.lock' },
  { capture: 'lock_presets', file: 'lock.scn', name: 'Outfit Lock: presets (page 11)', title: 'lock.presets_title' },
  { capture: 'lock_homes', file: 'lock.scn', name: 'Outfit Lock: saved Homes (page 12)', title: 'lock.homes_title' },
  { capture: 'lock_home', file: 'lock.scn', name: 'Outfit Lock: one Home (page 13)', title: 'lock.home_n' },
  { capture: 'layers', file: 'layers.scn', name: 'Outfit Layers (page 20)', title: 'part.layers' },
  { capture: 'layers_browse', file: 'layers.scn', name: 'Outfit Layers: browse (page 21)', title: 'layers.browse' },
  { capture: 'layers_pieces', file: 'layers.scn', name: 'Outfit Layers: loaded socks (page 22)', title: 'layers.cat.socks' },
  { capture: 'npc', file: 'npc.scn', name: 'NPC Slot Unequip (page 30)', title: 'npc.title_active' },
];
// The feed's texts, which the game draws: a capture's notifications (its window's) or its
// help messages up (the line of button prompts).
const FEEDS = [
  { capture: 'notification', file: 'lock.scn', name: 'A notification', texts: 'notifications' },
  { capture: 'prompts', file: 'test_mod/prompts.scn', name: 'Button prompts', texts: 'help',
    note: 'Vestory publishes no button prompts; this line is the framework\'s, as its test mod publishes one' },
];
const README_PICTURES = { root: 'root', lock: 'lock', layers: 'layers', npc: 'npc' };

function options(argv) {
  const o = { out: path.join(REPO, 'build/gallery'), sim: path.join(REPO, 'dist/dev/plinx-sim'), docs: null };
  for (let i = 0; i < argv.length; i++) {
    const key = { '--out': 'out', '--sim': 'sim', '--docs': 'docs' }[argv[i]];
    if (!key || i + 1 >= argv.length) {
      console.error('usage: gallery.mjs [--out DIR] [--sim PLINX_SIM] [--docs DIR]');
      process.exit(2);
    }
    o[key] = path.resolve(argv[++i]);
  }
  return o;
}

// ---------------------------------------------------------------- the catalogue

// key -> text of one language's catalogue (the mod's own set).
function catalogue(code) {
  const texts = new Map();
  const file = path.join(REPO, 'mod/catalog', `${code}.txt`);
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^([a-z0-9_.-]+)\s*=\s*"(.*)"\s*$/.exec(line);
    if (!m) continue;
    texts.set(m[1], m[2].replace(/\\u\+?([0-9A-Fa-f]{4})|\\(.)/g, (_, hex, c) =>
      hex ? String.fromCodePoint(parseInt(hex, 16)) : ({ n: '\n', t: '\t' }[c] ?? c)));
  }
  return texts;
}

// A catalogue text as a pattern: each {placeholder} stands for some text.
function textPattern(text) {
  const parts = text.split(/\{[^}]*\}/).map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  return new RegExp(`^${parts.join('.+')}$`, 'u');
}

// ---------------------------------------------------------------- the states

// Plays every gallery scenario in one language, the product's and (test_mod/) the framework's
// test mod's; the captures land in DIR.
function capture(sim, language, dir) {
  const testMod = path.join(path.dirname(sim), process.platform === 'win32' ? 'plinx_test_mod.dll' : 'libplinx_test_mod.so');
  for (const [sub, lib] of [['', []], ['test_mod', ['--lib', testMod]]]) {
    const copies = path.join(dir, 'scenarios', sub);
    fs.mkdirSync(copies, { recursive: true });
    const files = fs.readdirSync(path.join(SCENARIOS, sub)).filter((n) => n.endsWith('.scn')).sort();
    for (const name of files) {
      // The same file in this language: the framework's own setting, written before boot.
      const copy = path.join(copies, name);
      const setting = `file "plinx.toml" "[plinx]\\nlanguage = \\"${language}\\"\\n"\n`;
      fs.writeFileSync(copy, setting + fs.readFileSync(path.join(SCENARIOS, sub, name), 'utf8'));
      const r = spawnSync(sim, ['scenario', '-q', ...lib, '--capture', dir, copy], { encoding: 'utf8' });
      if (r.status !== 0) {
        throw new Error(`${path.join(sub, name)} (${language}) did not play: exit ${r.status ?? r.signal}\n${
          r.stdout ?? ''}${r.stderr ?? ''}${r.error ?? ''}`);
      }
    }
  }
}

const readCapture = (dir, name) => {
  const file = path.join(dir, `${name}.json`);
  assert.ok(fs.existsSync(file), `no capture ${name} (is "capture ${name}" in its scenario file?)`);
  return JSON.parse(fs.readFileSync(file, 'utf8'));
};

// ---------------------------------------------------------------- the checks

const cut = (shown, text) => shown.endsWith('…') && shown.length > 1 && text.startsWith(shown.slice(0, -1));

// The movie's text fields in a band of the stage that show TEXT (whole, or cut to fit).
function findText(fields, text, [y0, y1]) {
  const inBand = fields.filter((f) => f.y + f.height / 2 >= y0 && f.y + f.height / 2 < y1);
  return inBand.find((f) => f.text === text) || inBand.find((f) => cut(f.text, text));
}

// What the drawn page must show: the title in the banner, each row's label and value in its
// row. Returns the texts that were cut to fit.
function checkTexts(fields, screen) {
  const cuts = [];
  const want = (text, band, what) => {
    const f = findText(fields, text, band);
    const shown = fields.map((x) => JSON.stringify(x.text)).join(', ');
    assert.ok(f, `${what} ${JSON.stringify(text)} is not among the movie's text fields: ${shown}`);
    if (f.text !== text) cuts.push(text);
  };
  want(screen.title, [L.y, L.y + L.banner], 'the title');
  screen.rows.slice(0, 10).forEach((row, i) => {
    const band = [rowTop(i), rowTop(i + 1)];
    want(row.label, band, `row ${i}'s label`);
    if (row.value) want(row.value, band, `row ${i}'s value`);
  });
  return cuts;
}

// The part of the stage that holds the drawing, with a margin; null when nothing is drawn.
function drawnArea(img, margin = 16) {
  const points = [];
  for (let y = 0; y < img.height; y += 2) for (let x = 0; x < img.width; x += 2) if (!isBackground(img.px(x, y))) points.push([x, y]);
  const e = extent(points);
  if (!e) return null;
  const x = Math.max(0, e.x0 - margin), y = Math.max(0, e.y0 - margin);
  return { x, y, width: Math.min(img.width, e.x1 + margin + 2) - x, height: Math.min(img.height, e.y1 + margin + 2) - y };
}

// ---------------------------------------------------------------- the feed

const escapeHtml = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

// The feed's texts in a plain box: the game draws them itself, in its own style; this shows
// the exact text it was handed.
async function drawFeed(context, texts, file) {
  const page = await context.newPage();
  try {
    const items = texts.map((t) => `<div class="note">${escapeHtml(t).replace(/\n/g, '<br>')}</div>`).join('');
    await page.setContent(`<!doctype html><meta charset="utf-8"><style>
      body{margin:0;background:#5f7f9f;font:15px "DejaVu Sans",sans-serif}
      #feed{display:inline-block;padding:16px}
      .note{width:360px;margin:0 0 6px;padding:10px 12px;background:rgba(11,15,23,.88);color:#f2f4f7;
        border-left:4px solid #d81b60;line-height:1.35;white-space:pre-wrap}
    </style><div id="feed">${items}</div>`);
    await page.locator('#feed').screenshot({ path: file });
  } finally {
    await page.close();
  }
}

// ---------------------------------------------------------------- the page

function indexHtml(results, problems) {
  const cell = (r) => {
    if (!r) return '<td>not rendered</td>';
    const cuts = r.cuts.length ? `<br><small>cut to fit: ${r.cuts.map(escapeHtml).join('; ')}</small>` : '';
    return `<td><figure><img src="${r.png}" alt="${escapeHtml(r.alt)}"><figcaption>${escapeHtml(r.alt)}${cuts}</figcaption></figure></td>`;
  };
  const head = LANGUAGES.map((l) => `<th>${l.name}</th>`).join('');
  const rows = PAGES.map((p) => `<tr><th>${escapeHtml(p.name)}<br><small>tests/scenarios/gallery/${p.file}, capture ${p.capture}</small></th>${
    LANGUAGES.map((l) => cell(results.get(`${l.code}/${p.capture}`))).join('')}</tr>`).join('\n');
  const feedRow = (feed) => `<tr><th>${escapeHtml(feed.name)}<br><small>tests/scenarios/gallery/${feed.file}, capture ${
    feed.capture}${feed.note ? `<br>${escapeHtml(feed.note)}` : ''}</small></th>${
    LANGUAGES.map((l) => cell(results.get(`${l.code}/${feed.capture}`))).join('')}</tr>`;
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Vestory: the gallery</title>
<style>body{font:14px "DejaVu Sans",sans-serif;margin:24px;background:#f4f5f7;color:#111}
table{border-collapse:collapse}th,td{border:1px solid #ccd;padding:8px;vertical-align:top;text-align:left;background:#fff}
img{max-width:420px;display:block}figure{margin:0}figcaption{margin-top:4px}small{color:#555}
.problems{color:#a00}</style></head><body>
<h1>Vestory: every page, as the menu movie draws it</h1>
<p>Each menu picture is the real menu movie (the one the library embeds) running in Ruffle, fed the
member call that the simulated game recorded when the scenario file reached that state in
<code>plinx-sim scenario</code> with the product library, in the language the settings name.</p>
<p>Notifications and button prompts are not drawn by the menu movie: the mod hands their text to the
game's own message feed, which draws it in the game's style. Those pictures show the exact texts the
simulated game's feed received (the notifications since the scenario's last <code>mark</code>, the
help messages up), drawn in a plain box by the gallery, not in the game's look. Vestory publishes no
button prompts: the prompt line shown is the framework's, as its test mod publishes one.</p>
${problems.length ? `<h2 class="problems">Problems</h2><pre class="problems">${escapeHtml(problems.join('\n\n'))}</pre>` : ''}
<table><tr><th>Page</th>${head}</tr>
${rows}
${FEEDS.map(feedRow).join('\n')}
</table></body></html>
`;
}

// ---------------------------------------------------------------- the run

async function main() {
  const o = options(process.argv.slice(2));
  const problems = [];
  const results = new Map();
  fs.rmSync(o.out, { recursive: true, force: true });
  const player = await Player.start({ movie: path.join(REPO, 'build/movie/menu.swf'), shots: o.out });
  try {
    const english = new Map();
    for (const lang of LANGUAGES) {
      const dir = path.join(o.out, 'capture', lang.code);
      try {
        capture(o.sim, lang.code, dir);
      } catch (e) {
        problems.push(String(e.message));
        continue;
      }
      const texts = catalogue(lang.code);
      for (const page of PAGES) {
        const id = `${lang.code}/${page.capture}`;
        try {
          const shown = readCapture(dir, page.capture);
          const screen = shown.screen;
          assert.ok(screen, 'no menu was on screen');
          const title = texts.get(page.title);
          assert.ok(title !== undefined, `the ${lang.code} catalogue has no ${page.title}`);
          assert.match(screen.title, textPattern(title), `the title is not ${page.title} (${JSON.stringify(title)})`);
          // The same keys in every language reach the same page: the same rows, the same kinds.
          const kinds = screen.rows.map((r) => r.kind).join('');
          if (lang.code === 'en') english.set(page.capture, kinds);
          else if (english.has(page.capture)) assert.equal(kinds, english.get(page.capture), 'the row kinds differ from the English page');
          await replay(player, recordedCalls(shown, id));
          const img = await player.shot();
          checkRows(img, screen.rows.slice(0, 10), screen.cursor);
          const fields = await player.texts();
          const cuts = checkTexts(fields, screen);
          const area = drawnArea(img);
          assert.ok(area, 'the picture is blank');
          fs.mkdirSync(path.join(o.out, lang.code), { recursive: true });
          const png = `${lang.code}/${page.capture}.png`;
          await player.shot(png.slice(0, -4), { clip: area });
          results.set(id, { png, cuts, alt: `${page.name}, ${lang.name}` });
          console.log(`ok - ${id}${cuts.length ? ` (cut to fit: ${cuts.join('; ')})` : ''}`);
        } catch (e) {
          problems.push(`${id}: ${e.message}`);
          console.log(`not ok - ${id}: ${e.message}`);
        }
      }
      for (const feed of FEEDS) {
        const id = `${lang.code}/${feed.capture}`;
        try {
          const texts = readCapture(dir, feed.capture)[feed.texts];
          assert.ok(texts.length > 0, `the feed held no ${feed.texts === 'help' ? 'help message' : 'notification'}`);
          const png = `${id}.png`;
          await drawFeed(player.context, texts, path.join(o.out, png));
          results.set(id, { png, cuts: [], alt: texts.join(' / ') });
          console.log(`ok - ${id}`);
        } catch (e) {
          problems.push(`${id}: ${e.message}`);
          console.log(`not ok - ${id}: ${e.message}`);
        }
      }
    }
    const noise = playerNoise(player.problems).filter((p) => !/Unknown device font "Times New Roman"/.test(p));
    if (noise.length) problems.push(`the player reported:\n${noise.join('\n')}`);
  } finally {
    await player.stop();
  }
  fs.writeFileSync(path.join(o.out, 'index.html'), indexHtml(results, problems));
  if (o.docs) {
    fs.mkdirSync(o.docs, { recursive: true });
    for (const [name, capture] of Object.entries(README_PICTURES)) {
      const r = results.get(`en/${capture}`);
      if (r) fs.copyFileSync(path.join(o.out, r.png), path.join(o.docs, `${name}.png`));
    }
  }
  console.log(`gallery: ${path.join(o.out, 'index.html')}`);
  console.log(`${results.size} passed, ${problems.length} failed`);
  if (problems.length) console.error(problems.join('\n\n'));
  process.exit(problems.length ? 1 : 0);
}

await main();

// Runs the movie in Ruffle inside Debian's headless Chromium. Ruffle's wasm
// must come over http, so a tiny server on 127.0.0.1 serves the player, the
// movie, the page and the test pictures.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { decodePng } from './png.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

export const BACKGROUND = [0x5f, 0x7f, 0x9f]; // the "game" behind the movie
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const RUFFLE = path.dirname(require.resolve('@ruffle-rs/ruffle/package.json'));
const TYPES = {
  '.js': 'text/javascript', '.wasm': 'application/wasm', '.swf': 'application/x-shockwave-flash',
  '.html': 'text/html; charset=utf-8', '.png': 'image/png', '.map': 'application/json',
};

const hex = (c) => '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');
const PAGE = `<!doctype html><html><head><meta charset="utf-8">
<style>html,body{margin:0;padding:0;overflow:hidden;background:${hex(BACKGROUND)}}</style>
<script>window.RufflePlayer = { config: {
  publicPath: "/ruffle/", autoplay: "on", unmuteOverlay: "hidden", splashScreen: false,
  letterbox: "off", wmode: "transparent", allowScriptAccess: true, contextMenu: "off",
  logLevel: "warn", quality: "high" } };</script>
<script src="/ruffle/ruffle.js"></script></head><body><script>
window.addEventListener("DOMContentLoaded", () => {
  const player = window.RufflePlayer.newest().createPlayer();
  player.id = "player";
  player.style.cssText = "display:block;width:1280px;height:720px";
  document.body.appendChild(player);
  player.ruffle().load({ url: "/menu.swf" }).then(() => { window.movieLoaded = true; },
    (e) => { window.movieError = String(e); });
});
</script></body></html>`;

function serve(movie, pictures) {
  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let body = null;
    if (url === '/') body = Buffer.from(PAGE);
    else if (url === '/menu.swf') body = fs.existsSync(movie) ? fs.readFileSync(movie) : null;
    else if (pictures.has(url)) body = pictures.get(url);
    else if (url.startsWith('/ruffle/')) {
      const file = path.join(RUFFLE, path.normalize(url.slice('/ruffle/'.length)));
      if (file.startsWith(RUFFLE + path.sep) && fs.existsSync(file)) body = fs.readFileSync(file);
    }
    if (!body) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[url === '/' ? '.html' : path.extname(url)] || 'application/octet-stream' });
    res.end(body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

export class Player {
  // pictures: Map of url path -> PNG bytes the movie may load.
  static async start({ movie, shots, pictures = new Map() }) {
    const p = new Player();
    p.shots = shots;
    p.server = await serve(movie, pictures);
    p.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'movie-chromium-'));
    try {
      p.context = await chromium.launchPersistentContext(p.profile, {
        executablePath: CHROMIUM,
        headless: true,
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
          '--disable-component-update', '--disable-sync'],
        viewport: { width: 1280, height: 720 },
        deviceScaleFactor: 1,
      });
      p.page = p.context.pages()[0] || (await p.context.newPage());
      // Script errors of the page and the player's own error and warning lines.
      p.problems = [];
      p.page.on('pageerror', (e) => p.problems.push(`page: ${e.message}`));
      p.page.on('console', (m) => {
        if (['error', 'warning'].includes(m.type()) || /%cERROR|%cWARN/.test(m.text())) p.problems.push(`${m.type()}: ${m.text()}`);
      });
      await p.page.goto(`http://127.0.0.1:${p.server.address().port}/`);
      await p.page.waitForFunction(() => window.movieLoaded || window.movieError, null, { timeout: 30000 });
      const error = await p.page.evaluate(() => window.movieError);
      if (error) throw new Error(`Ruffle could not load the movie: ${error}`);
      // The callbacks appear once the movie's main has run.
      await p.page.waitForFunction(() => typeof document.getElementById('player').plinx_probe === 'function',
        null, { timeout: 30000 });
    } catch (e) {
      await p.stop();
      throw e;
    }
    return p;
  }

  // Calls an ExternalInterface callback of the movie and lets two frames pass.
  async call(name, ...args) {
    const result = await this.page.evaluate(([n, a]) => {
      const player = document.getElementById('player');
      if (typeof player[n] !== 'function') throw new Error(`the movie has no callback ${n}`);
      return player[n](...a);
    }, [name, args]);
    await this.page.waitForTimeout(150);
    return result;
  }

  // The text fields the movie shows now, in drawing order: {x, y, width, height, text}, the
  // bounds on the stage (plinx_texts: "x\ty\twidth\theight\ttext" lines, the text escaped).
  async texts() {
    const lines = await this.call('plinx_texts');
    if (!lines) return [];
    return lines.split('\n').map((line) => {
      const [x, y, width, height, ...rest] = line.split('\t');
      const text = rest.join('\t').replace(/\\(.)/g, (_, c) => ({ n: '\n', r: '\r', t: '\t' }[c] ?? c));
      return { x: Number(x), y: Number(y), width: Number(width), height: Number(height), text };
    });
  }

  // Screenshot of the whole stage (or of the clip rect {x, y, width, height}) once two in a
  // row agree (the player draws on its own frame clock), saved as shots/NAME.png when a name
  // is given.
  async shot(name, { clip } = {}) {
    let png = await this.page.screenshot({ type: 'png', clip });
    for (let i = 0; i < 20; i++) {
      await this.page.waitForTimeout(50);
      const next = await this.page.screenshot({ type: 'png', clip });
      if (next.equals(png)) break;
      png = next;
    }
    if (name) {
      fs.mkdirSync(this.shots, { recursive: true });
      fs.writeFileSync(path.join(this.shots, `${name}.png`), png);
    }
    return decodePng(png);
  }

  async stop() {
    if (this.context) await this.context.close().catch(() => {});
    if (this.server) await new Promise((r) => this.server.close(r));
    if (this.profile) fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

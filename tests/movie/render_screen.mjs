// Replays the member calls a simulated game recorded (gamesim::calls_json) into the real
// menu movie in Ruffle and writes what it then shows as a PNG.
//   node tests/movie/render_screen.mjs CALLS.json OUT.png [MOVIE_DIR]   (default build/movie)
// CALLS.json: {"calls":[{"member":"plinx_set","args":[...]}, ...]}; "root." before a member
// name is allowed.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Player } from './lib/player.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const MEMBERS = new Set(['plinx_set', 'plinx_hide', 'plinx_images']);

const [input, output, movieDir = path.join(REPO, 'build/movie')] = process.argv.slice(2);
if (!input || !output || !output.endsWith('.png')) {
  console.error('usage: render_screen.mjs CALLS.json OUT.png [MOVIE_DIR]');
  process.exit(2);
}

const { calls } = JSON.parse(fs.readFileSync(input, 'utf8'));
if (!Array.isArray(calls)) throw new Error(`${input}: no "calls" list`);
const members = calls.map((c, i) => {
  const member = String(c.member).replace(/^root\./, '');
  if (!MEMBERS.has(member)) throw new Error(`${input}: call ${i} is to ${c.member}, which the movie doesn't have`);
  if (!Array.isArray(c.args)) throw new Error(`${input}: call ${i} has no argument list`);
  return [member, c.args];
});

const movie = path.join(path.resolve(movieDir), 'menu.swf');
const out = path.resolve(output);
const player = await Player.start({ movie, shots: path.dirname(out) });
try {
  for (const [member, args] of members) await player.call(member, ...args);
  await player.shot(path.basename(out, '.png'));
  const problems = player.problems.filter((p) => !/Unknown device font|AudioContext|GPU stall|Failed to load resource: .* 404/.test(p));
  if (problems.length) console.error(problems.join('\n'));
  console.log(`render_screen: ${members.length} call(s) replayed, ${out} written`);
} finally {
  await player.stop();
}

// Replays the member calls a simulated game recorded (gamesim::calls_json) into the real
// menu movie in Ruffle and writes what it then shows as a PNG.
//   node tests/movie/render_screen.mjs CALLS.json OUT.png [MOVIE_DIR]   (default build/movie)
// CALLS.json: {"calls":[{"member":"plinx_set","args":[...]}, ...]}; "root." before a member
// name is allowed.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Player } from './lib/player.mjs';
import { playerNoise, recordedCalls, replay } from './lib/replay.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const [input, output, movieDir = path.join(REPO, 'build/movie')] = process.argv.slice(2);
if (!input || !output || !output.endsWith('.png')) {
  console.error('usage: render_screen.mjs CALLS.json OUT.png [MOVIE_DIR]');
  process.exit(2);
}

const members = recordedCalls(JSON.parse(fs.readFileSync(input, 'utf8')), input);

const movie = path.join(path.resolve(movieDir), 'menu.swf');
const out = path.resolve(output);
const player = await Player.start({ movie, shots: path.dirname(out) });
try {
  await replay(player, members);
  await player.shot(path.basename(out, '.png'));
  const problems = playerNoise(player.problems);
  if (problems.length) console.error(problems.join('\n'));
  console.log(`render_screen: ${members.length} call(s) replayed, ${out} written`);
} finally {
  await player.stop();
}

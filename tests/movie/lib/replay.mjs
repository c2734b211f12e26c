// The member calls a simulated game recorded (gamesim::calls_json), replayed into the real
// menu movie: {"calls":[{"member":"plinx_set","args":[...]}, ...]}; "root." before a member
// name is allowed.
const MEMBERS = new Set(['plinx_set', 'plinx_hide', 'plinx_images']);

// [member, args] pairs; throws naming the call that the movie could not take.
export function recordedCalls(recording, where) {
  const { calls } = recording;
  if (!Array.isArray(calls)) throw new Error(`${where}: no "calls" list`);
  return calls.map((c, i) => {
    const member = String(c.member).replace(/^root\./, '');
    if (!MEMBERS.has(member)) throw new Error(`${where}: call ${i} is to ${c.member}, which the movie doesn't have`);
    if (!Array.isArray(c.args)) throw new Error(`${where}: call ${i} has no argument list`);
    return [member, c.args];
  });
}

export async function replay(player, calls) {
  for (const [member, args] of calls) await player.call(member, ...args);
}

// What the player reported that is not a fault of the movie: fonts Ruffle looks for before
// the embedded ones are set, audio, GPU notes and pictures that are not there.
export const playerNoise = (problems) =>
  problems.filter((p) => !/Unknown device font|AudioContext|GPU stall|Failed to load resource: .* 404/.test(p));

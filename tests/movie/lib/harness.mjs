// A minimal sequential runner: named cases, one line each, and a closing
// "N passed, N failed" line.
const cases = [];

export function test(name, fn, { timeout = 90000 } = {}) {
  cases.push({ name, fn, timeout });
}

function within(ms, promise) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms`)), ms); }),
  ]).finally(() => clearTimeout(timer));
}

export async function run() {
  let passed = 0;
  let failed = 0;
  for (const c of cases) {
    try {
      await within(c.timeout, Promise.resolve().then(c.fn));
      passed++;
      console.log(`ok - ${c.name}`);
    } catch (e) {
      failed++;
      const detail = String((e && e.stack) || e).split('\n').slice(0, 6).join('\n    ');
      console.log(`not ok - ${c.name}\n    ${detail}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}

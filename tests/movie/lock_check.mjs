// Exits 0 when node_modules holds exactly the versions package-lock.json pins.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const lock = JSON.parse(fs.readFileSync(path.join(here, 'package-lock.json'), 'utf8'));
const stale = Object.entries(lock.packages)
  .filter(([where]) => where.startsWith('node_modules/'))
  .filter(([where, { version }]) => {
    try {
      return JSON.parse(fs.readFileSync(path.join(here, where, 'package.json'), 'utf8')).version !== version;
    } catch {
      return true;
    }
  });
process.exit(stale.length ? 1 : 0);

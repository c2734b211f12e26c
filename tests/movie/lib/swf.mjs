// A small SWF reader: header, tags, embedded fonts, the AS3 string pool and
// the symbol classes — just what the movie checks need.
import zlib from 'node:zlib';

export const TAG = {
  End: 0, ShowFrame: 1, FileAttributes: 69, DoABC: 72, DefineFont3: 75, SymbolClass: 76, DoABC2: 82,
};

export function readSwf(buf) {
  const signature = buf.subarray(0, 3).toString('latin1');
  const version = buf[3];
  const length = buf.readUInt32LE(4);
  let body;
  if (signature === 'FWS' || signature === 'GFX') body = buf.subarray(8);
  else if (signature === 'CWS' || signature === 'CFX') body = zlib.inflateSync(buf.subarray(8));
  else throw new Error(`not a SWF: ${JSON.stringify(signature)}`);

  // The stage RECT: 5 bits of field size, then xmin, xmax, ymin, ymax in twips.
  const nbits = body[0] >> 3;
  const bit = (i) => (body[i >> 3] >> (7 - (i & 7))) & 1;
  const field = (k) => {
    let v = 0;
    for (let i = 0; i < nbits; i++) v = v * 2 + bit(5 + k * nbits + i);
    return v >= 2 ** (nbits - 1) ? v - 2 ** nbits : v;
  };
  const [xmin, xmax, ymin, ymax] = [0, 1, 2, 3].map(field);
  let p = Math.ceil((5 + 4 * nbits) / 8);
  const frameRate = body.readUInt16LE(p) / 256;
  const frameCount = body.readUInt16LE(p + 2);
  p += 4;

  const tags = [];
  while (p < body.length) {
    const head = body.readUInt16LE(p);
    p += 2;
    const code = head >> 6;
    let len = head & 63;
    if (len === 63) {
      len = body.readUInt32LE(p);
      p += 4;
    }
    if (p + len > body.length) throw new Error(`tag ${code} runs past the end of the file`);
    tags.push({ code, body: body.subarray(p, p + len) });
    p += len;
    if (code === TAG.End) break;
  }
  return {
    signature, version, length, bodyLength: body.length + 8,
    width: (xmax - xmin) / 20, height: (ymax - ymin) / 20, frameRate, frameCount, tags,
  };
}

function cstring(b, p) {
  const end = b.indexOf(0, p);
  return { text: b.subarray(p, end).toString('utf8'), next: end + 1 };
}

// DefineFont3: id, flags, language, name, glyph offsets, shapes, code table.
export function readFont(b) {
  const id = b.readUInt16LE(0);
  const flags = b[2];
  const nameLen = b[4];
  const name = b.subarray(5, 5 + nameLen).toString('utf8').replace(/\0+$/, '');
  let p = 5 + nameLen;
  const count = b.readUInt16LE(p);
  p += 2;
  const wideOffsets = (flags & 0x08) !== 0;
  const step = wideOffsets ? 4 : 2;
  const offset = (i) => (wideOffsets ? b.readUInt32LE(p + i * step) : b.readUInt16LE(p + i * step));
  const codeTable = p + offset(count);
  const glyphs = new Map(); // code point -> shape size in bytes
  for (let i = 0; i < count; i++) {
    glyphs.set(b.readUInt16LE(codeTable + 2 * i), offset(i + 1) - offset(i));
  }
  return { id, name, bold: (flags & 1) !== 0, italic: (flags & 2) !== 0, glyphs };
}

export function readSymbolClasses(b) {
  const n = b.readUInt16LE(0);
  const out = new Map();
  let p = 2;
  for (let i = 0; i < n; i++) {
    const id = b.readUInt16LE(p);
    const s = cstring(b, p + 2);
    out.set(id, s.text);
    p = s.next;
  }
  return out;
}

// The ABC block of a DoABC2 tag (flags, name, then ABC) or of a plain DoABC.
export function abcOf(tag) {
  if (tag.code === TAG.DoABC) return tag.body;
  return tag.body.subarray(cstring(tag.body, 4).next);
}

// The constant pool's strings: the names of every class, method and member.
export function abcStrings(abc) {
  let p = 4; // minor and major version
  const u30 = () => {
    let v = 0;
    for (let shift = 0; shift < 35; shift += 7) {
      const byte = abc[p++];
      v += (byte & 0x7f) * 2 ** shift;
      if (!(byte & 0x80)) break;
    }
    return v;
  };
  for (let kind = 0; kind < 2; kind++) { // ints, uints
    const n = u30();
    for (let i = 1; i < n; i++) u30();
  }
  const doubles = u30();
  p += Math.max(0, doubles - 1) * 8;
  const n = u30();
  const strings = [];
  for (let i = 1; i < n; i++) {
    const len = u30();
    strings.push(abc.subarray(p, p + len).toString('utf8'));
    p += len;
  }
  return strings;
}

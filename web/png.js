// PNG files of the emulated screen, byte for byte as the native hosts write them through libpng:
// palette images unfiltered, RGB images with libpng's adaptive filter choice (the filter whose
// bytes, read as signed, sum to the least), zlib level 6 with the strategy libpng picks, IDAT
// chunks of 8192 bytes, and no chunks besides IHDR, PLTE, IDAT and IEND.  Deflate comes from pako,
// a port of zlib that gives zlib's output.  Also reads such files back (for the browser test).
(function (global) {
  "use strict";
  const pako = typeof module === "object" && module.exports ? require("pako") : global.pako;

  const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
  const IDAT_SIZE = 8192; // libpng's default zlib output buffer: one IDAT chunk per filled buffer
  const Z_FILTERED = 1, Z_DEFAULT_STRATEGY = 0;

  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes, crc = 0xffffffff) {
    for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 255] ^ (crc >>> 8);
    return crc;
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, (crc32(out.subarray(4, 8 + data.length)) ^ 0xffffffff) >>> 0);
    return out;
  }

  // Filtered bytes read as signed, summed by magnitude: libpng's measure of a candidate row.
  function cost(row) {
    let sum = 0;
    for (let i = 1; i < row.length; i++) sum += row[i] < 128 ? row[i] : 256 - row[i];
    return sum;
  }

  function paeth(a, b, c) {
    const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  }

  // One row with each of the five filters applied; the cheapest wins, ties to the earlier filter.
  function filterRow(row, previous, bpp, candidates) {
    const n = row.length;
    let best = null, bestCost = Infinity;
    for (let type = 0; type < 5; type++) {
      const out = candidates[type];
      out[0] = type;
      for (let i = 0; i < n; i++) {
        const a = i >= bpp ? row[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
        let predictor = 0;
        if (type === 1) predictor = a;
        else if (type === 2) predictor = b;
        else if (type === 3) predictor = (a + b) >> 1;
        else if (type === 4) predictor = paeth(a, b, c);
        out[i + 1] = (row[i] - predictor) & 255;
      }
      const c = cost(out);
      if (c < bestCost) (best = out), (bestCost = c);
    }
    return best;
  }

  // picture: {width, height, indexed, pixels (Uint8Array: indices, or R G B), palette (768 bytes)}
  function encode(picture) {
    const { width, height, indexed, pixels } = picture;
    const bpp = indexed ? 1 : 3, stride = width * bpp;
    if (!(width > 0 && height > 0) || pixels.length !== stride * height)
      throw new Error("the picture is empty or malformed");
    const raw = new Uint8Array((stride + 1) * height);
    if (indexed) {
      for (let y = 0; y < height; y++) raw.set(pixels.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
    } else {
      const candidates = Array.from({ length: 5 }, () => new Uint8Array(stride + 1));
      let previous = new Uint8Array(stride);
      for (let y = 0; y < height; y++) {
        const row = pixels.subarray(y * stride, (y + 1) * stride);
        raw.set(filterRow(row, previous, bpp, candidates), y * (stride + 1));
        previous = row;
      }
    }
    // libpng shrinks the zlib window for images that fit in a smaller one.
    let windowBits = 15;
    if (raw.length <= 16384) {
      let half = 1 << 14;
      while (raw.length + 262 <= half) (half >>= 1), windowBits--;
      if (windowBits < 9) windowBits = 9;
    }
    const compressed = pako.deflate(raw, {
      level: 6, windowBits, memLevel: 8, strategy: indexed ? Z_DEFAULT_STRATEGY : Z_FILTERED,
    });
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([8, indexed ? 3 : 2, 0, 0, 0], 8);
    const parts = [Uint8Array.from(SIGNATURE), chunk("IHDR", header)];
    if (indexed) parts.push(chunk("PLTE", picture.palette.subarray(0, 768)));
    for (let at = 0; at < compressed.length; at += IDAT_SIZE)
      parts.push(chunk("IDAT", compressed.subarray(at, Math.min(at + IDAT_SIZE, compressed.length))));
    parts.push(chunk("IEND", new Uint8Array(0)));
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) out.set(p, at), (at += p.length);
    return out;
  }

  // Reads an 8-bit palette or RGB PNG (no interlace) into the same form as encode takes.
  function decode(bytes) {
    bytes = new Uint8Array(bytes);
    for (let i = 0; i < 8; i++) if (bytes[i] !== SIGNATURE[i]) throw new Error("not a PNG file");
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let width = 0, height = 0, type = -1, palette = new Uint8Array(768);
    const data = [];
    for (let at = 8; at + 12 <= bytes.length; ) {
      const length = view.getUint32(at), name = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      const body = bytes.subarray(at + 8, at + 8 + length);
      if (name === "IHDR") {
        (width = view.getUint32(at + 8)), (height = view.getUint32(at + 12)), (type = body[9]);
        if (body[8] !== 8 || body[12] !== 0 || (type !== 2 && type !== 3))
          throw new Error("only 8-bit palette or RGB PNGs without interlace");
      } else if (name === "PLTE") palette.set(body.subarray(0, 768));
      else if (name === "IDAT") data.push(body);
      at += 12 + length;
    }
    const indexed = type === 3, bpp = indexed ? 1 : 3, stride = width * bpp;
    const joined = new Uint8Array(data.reduce((n, d) => n + d.length, 0));
    data.reduce((at, d) => (joined.set(d, at), at + d.length), 0);
    const raw = pako.inflate(joined);
    if (raw.length !== (stride + 1) * height) throw new Error("PNG data of the wrong length");
    const pixels = new Uint8Array(stride * height);
    for (let y = 0; y < height; y++) {
      const type = raw[y * (stride + 1)], src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
      const out = pixels.subarray(y * stride, (y + 1) * stride);
      const prev = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : new Uint8Array(stride);
      for (let i = 0; i < stride; i++) {
        const a = i >= bpp ? out[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][type];
        if (predictor === undefined) throw new Error("unknown PNG filter " + type);
        out[i] = (src[i] + predictor) & 255;
      }
    }
    return { width, height, indexed, pixels, palette };
  }

  // The picture as RGBA, as a canvas holds it.
  function toRgba(picture) {
    const { width, height, indexed, pixels, palette } = picture;
    const out = new Uint8Array(width * height * 4);
    for (let i = 0; i < width * height; i++) {
      const p = indexed ? pixels[i] * 3 : i * 3, source = indexed ? palette : pixels;
      out[i * 4] = source[p];
      out[i * 4 + 1] = source[p + 1];
      out[i * 4 + 2] = source[p + 2];
      out[i * 4 + 3] = 255;
    }
    return out;
  }

  const api = { encode, decode, toRgba };
  if (typeof module === "object" && module.exports) module.exports = api;
  else global.DosdeskPng = api;
})(typeof self !== "undefined" ? self : this);

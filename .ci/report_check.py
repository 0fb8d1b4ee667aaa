#!/usr/bin/env python3
"""Checks of the HTML report in CI (standard library only).

  report_check.py page PAGE.html
      the page is self-contained: its content security policy forbids every
      fetch, and it has no element or attribute that loads anything, no
      script and no URL of any scheme
  report_check.py browser CHROMIUM.log NETLOG.json SCREENSHOT.png
      what headless Chromium did with it: no console message of the page
      (errors, refused loads), no request made by the page (requests the
      browser makes for itself carry no origin and are left out; the network
      is blocked anyway), and a screenshot whose charts are drawn: enough
      pixels of the colours only the time charts use (the throughput and
      error lines, the active users' area), spread across the page's width.

Exit status 0 when every check holds, 1 otherwise (each failure printed).
"""
import json
import re
import struct
import sys
import zlib

# Colours of the report's style sheet (html_report.cpp) that the time charts
# draw, the least number of their pixels, and the least width (a share of
# the screenshot's) they must spread over: a drawn chart spans the page, a
# legend's swatch does not.
CHART_COLOURS = [
    ("throughput line (#2563eb)", (0x25, 0x63, 0xEB), 500, 0.4),
    ("error line (#dc2626)", (0xDC, 0x26, 0x26), 500, 0.4),
    ("active-users area (#10b981 at 35 %)", (0xAE, 0xE7, 0xD4), 2000, 0.4),
]
TOLERANCE = 12

FORBIDDEN = [
    (r"<script", "a script element"),
    (r"<link", "a link element"),
    (r"<img", "an img element"),
    (r"<iframe|<frame|<object|<embed|<audio|<video|<source|<track", "an embedded resource"),
    (r"<base", "a base element"),
    (r"\s(src|srcset|xlink:href|action|formaction|poster|data)\s*=", "a loading attribute"),
    # Links within the page (href="#...") fetch nothing; any other does.
    (r"\shref\s*=\s*(?![\"']#)", "a link out of the page"),
    (r"url\(", "a CSS url()"),
    (r"@import", "a CSS @import"),
    (r"\son[a-z]+\s*=", "an event-handler attribute"),
    (r"[a-z][a-z0-9+.-]*://", "a URL"),
]


def check_page(path):
    text = open(path, encoding="utf-8").read()  # also: the page is UTF-8
    problems = []
    csp = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)"', text)
    if not csp or "default-src 'none'" not in csp.group(1):
        problems.append("no content security policy with default-src 'none'")
    for pattern, what in FORBIDDEN:
        m = re.search(pattern, text, re.IGNORECASE)
        if m:
            problems.append("%s at byte %d: %r" % (what, m.start(), text[m.start():m.start() + 60]))
    if text.count("<svg") < 2:
        problems.append("fewer than two inline SVG charts")
    return problems


def png_pixels(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("unsupported PNG layout %r" % (header,))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        base = y * (stride + 1)
        kind, line = raw[base], bytearray(raw[base + 1:base + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def check_screenshot(path):
    width, height, bpp, rows = png_pixels(path)
    found = [[0, width, -1] for _ in CHART_COLOURS]  # count, least x, greatest x
    drawn = 0
    for line in rows:
        for x in range(0, width * bpp, bpp):
            r, g, b = line[x], line[x + 1], line[x + 2]
            if r < 250 or g < 250 or b < 250:
                drawn += 1
            for k, (_, (cr, cg, cb), _, _) in enumerate(CHART_COLOURS):
                if abs(r - cr) <= TOLERANCE and abs(g - cg) <= TOLERANCE and abs(b - cb) <= TOLERANCE:
                    f = found[k]
                    f[0] += 1
                    f[1] = min(f[1], x // bpp)
                    f[2] = max(f[2], x // bpp)
    problems = []
    for (name, _, least, spread), (n, lo, hi) in zip(CHART_COLOURS, found):
        extent = max(hi - lo + 1, 0)
        print("screenshot: %s: %d pixels over %d of %d columns" % (name, n, extent, width))
        if n < least or extent < spread * width:
            problems.append("screenshot: the %s are not drawn (blank chart?)" % name)
    if drawn < width * height // 50:
        problems.append("screenshot: almost blank (%d drawn pixels)" % drawn)
    return problems


def check_console(path):
    problems = []
    for line in open(path, encoding="utf-8", errors="replace"):
        if ":CONSOLE" in line or "Refused to" in line:
            problems.append("console: " + line.strip())
    return problems


def check_netlog(path):
    log = json.load(open(path, encoding="utf-8"))
    names = {v: k for k, v in log["constants"]["logEventTypes"].items()}
    problems = []
    for event in log["events"]:
        if names.get(event.get("type")) != "URL_REQUEST_START_JOB":
            continue
        params = event.get("params", {})
        if "url" not in params:
            continue  # the end of a job
        if params.get("initiator") == "not an origin" and "file://" not in str(
                params.get("network_isolation_key", "")):
            continue  # the browser's own background request
        problems.append("the page fetched %s" % params.get("url"))
    return problems


def main(argv):
    if len(argv) == 3 and argv[1] == "page":
        problems = check_page(argv[2])
    elif len(argv) == 5 and argv[1] == "browser":
        problems = check_console(argv[2]) + check_netlog(argv[3]) + check_screenshot(argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for p in problems:
        print("report_check: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

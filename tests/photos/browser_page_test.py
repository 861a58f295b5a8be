#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# What only a browser can show of the page publish writes: on a phone and on a wide screen at
# scales 1 and 2 it does not scroll sideways, each picture comes in the copy of the screen's
# density, pictures far below the fold are not fetched until they are scrolled to, nothing
# moves as pictures arrive, every box has its copy's shape, the alt text is the caption, and
# a click on a picture opens its large copy. Headless Chromium, driven through ChromeDriver's
# HTTP interface, on a page served by a small server here that logs what is asked of it;
# skipped (77) without Chromium and ChromeDriver.
# usage: browser_page_test.py KV38_PHOTOS
import base64
import functools
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

SKIP = 77
photos = sys.argv[1]
chromium = shutil.which("chromium")
driver = shutil.which("chromedriver")
if not chromium or not driver:
    print("skipped: no chromium and chromedriver on PATH (Debian: chromium chromium-driver)")
    sys.exit(SKIP)

DENSITY = 3
LARGE = 2048
ALT_CHARACTERS = 150
# Chromium fetches a lazy picture once it is within 1250 to 2500 px of the viewport, by the
# connection it believes it has; one this far below the viewport's foot must wait.
FAR = 3000

# The pictures, camera-sized so that every density has a copy of its own. The first blocks
# are tall, so that the rest of the page is far below the fold; 4:3 pictures are smaller
# than the large copy's long side, so their large copy is their own size.
PORTRAIT, WIDE, FOUR_THREE = (2000, 3000), (2400, 1600), (2000, 1500)
LONG_URL = ("https://example.org/albums/2024/summer/IMG_20240812_183455_HDR_panorama_of_"
            "the_harbour_at_dusk_seen_from_the_lighthouse_steps.jpg")
TITLE = "Summer by the sea and up in the hills: twenty pictures of a long, slow holiday"


def blocks():
    cycle = [("W100", WIDE), ("W75", FOUR_THREE), ("H40", PORTRAIT), ("W100", FOUR_THREE),
             ("H40", WIDE)]
    for number in range(1, 21):
        size, shape = ("W100", PORTRAIT) if number <= 3 else cycle[(number - 4) % len(cycle)]
        caption = [f"Picture {number}, {size} of a {shape[0]}x{shape[1]} photo."]
        if number == 2:
            caption.append("<b>Tom &amp; Jerry</b> on the quay,")
            caption.append("the second line of its caption.")
        if number == 4:
            caption.append(f"Where it was: {LONG_URL}")
        yield f"pic{number:02}", size, shape, caption


work = tempfile.mkdtemp(prefix="kv38-page-")
album = os.path.join(work, "album")
target = os.path.join(work, "site")
os.mkdir(album)
processes = []
session = None
server = None
current = "setup"


def fail(text):
    print(f"FAILED ({current}): {text}")
    if session:
        # What the browser showed, beside the test's output, for the one who reads the failure.
        try:
            shot = call("GET", f"/session/{session}/screenshot")["value"]
            name = os.path.abspath(f"published_page_in_chromium-{current}.png")
            with open(name, "wb") as out:
                out.write(base64.b64decode(shot))
            print(f"screenshot: {name}")
        except (OSError, ValueError, KeyError):
            pass
    sys.exit(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def jpeg_size(name):
    """The width and height a JPEG file's frame header gives."""
    with open(name, "rb") as picture:
        data = picture.read()
    if data[:2] != b"\xff\xd8":
        return None
    at = 2
    while at + 4 <= len(data):
        if data[at] != 0xFF:
            return None
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return (int.from_bytes(data[at + 7:at + 9], "big"),
                    int.from_bytes(data[at + 5:at + 7], "big"))
        at += 2 + length
    return None


def copy_size(path):
    """A copy's size as its name WIDTHxHEIGHT/NAME says it."""
    found = re.fullmatch(r"/?(\d+)x(\d+)/[^/]+", path)
    return (int(found.group(1)), int(found.group(2))) if found else None


# The server: TARGET as it would be on any web host, every path asked of it logged in order.
requests, requests_lock = [], threading.Lock()


class Logged(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with requests_lock:
            requests.append(urllib.parse.unquote(urllib.parse.urlsplit(self.path).path))
        super().do_GET()

    def log_message(self, *args):
        pass


def asked():
    with requests_lock:
        return list(requests)


driver_port = free_port()


def call(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(f"http://127.0.0.1:{driver_port}{path}", data=data,
                                     method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as response:
        return json.load(response)


def run(code, *args):
    return call("POST", f"/session/{session}/execute/sync",
                {"script": code, "args": list(args)})["value"]


def run_async(code, *args):
    return call("POST", f"/session/{session}/execute/async",
                {"script": code, "args": list(args)})["value"]


def wait_for(test, timeout=15):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        value = test()
        if value:
            return value
        time.sleep(0.05)
    return None


def wait_quiet(quiet=1.0, timeout=20):
    """Until the browser has asked the server nothing for QUIET seconds: what it has not
    asked by then it is not going to ask without a scroll."""
    until = time.monotonic() + timeout
    seen, since = len(asked()), time.monotonic()
    while time.monotonic() < until:
        time.sleep(0.05)
        now = len(asked())
        if now != seen:
            seen, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return True
    return False


def open_session(metrics, profile):
    args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")  # Chromium will not start as root without it
    options = {"binary": chromium, "args": args}
    if metrics:
        options["mobileEmulation"] = {"deviceMetrics": metrics}
    for _ in range(100):
        try:
            return call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "goog:chromeOptions": options}}})["value"]["sessionId"]
        except urllib.error.HTTPError as refused:
            fail("ChromeDriver refused the session: " + refused.read().decode(errors="replace"))
        except OSError:
            time.sleep(0.1)  # ChromeDriver is still starting
    fail("ChromeDriver did not start Chromium")


def close_session():
    global session
    if session:
        try:
            call("DELETE", f"/session/{session}")
        except OSError:
            pass
        session = None


# The state of every picture on the page, as the checks read it.
PICTURES = """
return Array.from(document.images, img => {
  const box = img.getBoundingClientRect();
  const link = img.closest('a');
  const text = link && link.nextElementSibling;
  return {src: img.getAttribute('src'), srcset: img.getAttribute('srcset'),
          current: img.currentSrc, complete: img.complete, natural: [img.naturalWidth,
          img.naturalHeight], attr: [+img.getAttribute('width'),
          +img.getAttribute('height')], box: [box.width, box.height],
          top: box.top + scrollY, bottom: box.bottom + scrollY, alt: img.alt,
          lazy: img.loading === 'lazy', href: link && link.getAttribute('href'),
          caption: text && text.tagName === 'P' ? text.textContent : null};
});"""

SHOWN_LOADED = """
return Array.from(document.images).filter(img => {
  const box = img.getBoundingClientRect();
  return box.bottom > 0 && box.top < innerHeight;
}).every(img => img.complete && img.naturalWidth > 0);"""

# What sticks out of a page laid out as wide as the screen: a picture, or a piece of text
# that cannot break (a phone lays the whole page out wider and shrinks it to fit).
TOO_WIDE = """
const limit = arguments[0], found = [];
document.documentElement.style.width = limit + 'px';
const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
for (let node = walk.nextNode(); node; node = walk.nextNode()) {
  if (node.nodeType === Node.TEXT_NODE) {
    const range = document.createRange();
    range.selectNodeContents(node);
    if (Array.from(range.getClientRects()).some(r => r.right > limit + 0.5)) {
      found.push(node.parentElement.tagName + ': ' + node.textContent.trim().slice(0, 100));
    }
  } else if (node.tagName === 'IMG' && node.getBoundingClientRect().right > limit + 0.5) {
    found.push(node.outerHTML.slice(0, 100));
  }
}
document.documentElement.style.width = '';
return found;"""

SHIFTS = """
window.kv38Shift = 0;
window.kv38Shifts = [];
new PerformanceObserver(list => {
  for (const entry of list.getEntries()) {
    if (!entry.hadRecentInput) {
      kv38Shift += entry.value;
      kv38Shifts.push([entry.value, entry.sources.map(s => s.node && s.node.outerHTML)]);
    }
  }
}).observe({type: 'layout-shift', buffered: true});"""


def density_entries(srcset):
    """The srcset's copies by the density each is given at."""
    entries = {}
    for entry in srcset.split(","):
        url, descriptor = entry.split()
        if not descriptor.endswith("x"):
            fail(f"srcset entry {entry!r} has no density")
        entries[float(descriptor[:-1])] = url
    return entries


def page_url(path):
    return f"http://127.0.0.1:{server_port}/{path}"


def picture_of(path):
    return path.rsplit("/", 1)[-1]


def check_screen(name, metrics, width, height, scale):
    global session, current
    current = name
    with requests_lock:
        requests.clear()
    session = open_session(metrics, os.path.join(work, "profile-" + name))
    call("POST", f"/session/{session}/url", {"url": page_url("photo.htm")})
    run(SHIFTS)
    screen = run("return [innerWidth, innerHeight, devicePixelRatio]")
    # innerWidth also shows the viewport meta at work: without it a phone lays out at 980 px,
    # and it zooms out to what is wider than its screen.
    if screen[2] != scale:
        fail(f"the browser's screen is {screen}, not [{width}, {height}, {scale}]")
    if screen[0] != width:
        fail(f"the page is laid out {screen[0]} px wide on a {width} px screen; wider than "
             f"the screen: {run(TOO_WIDE, width)}")
    if screen[1] != height:
        fail(f"the browser's screen is {screen}, not [{width}, {height}, {scale}]")
    before = run(PICTURES)
    if len(before) != len(list(blocks())):
        fail(f"the page shows {len(before)} pictures, not the script's {len(list(blocks()))}")

    # Below the fold: what is far below is not fetched until it is scrolled to.
    if not wait_for(lambda: run(SHOWN_LOADED)):
        fail("the pictures in the first screen did not load")
    if not wait_quiet():
        fail("the browser kept fetching without a scroll")
    far = [p for p in before if p["top"] > height + FAR]
    if not far or far[-1] is not before[-1]:
        fail(f"the test's page is too short: its last picture is at {before[-1]['top']} px")
    fetched = asked()
    early = [p["src"] for p in far if any(picture_of(r) == picture_of(p["src"]) for r in fetched)]
    if early:
        fail(f"pictures more than {FAR} px below the fold were fetched before a scroll: {early}")
    if any(not p["lazy"] for p in far):
        fail("a picture far below the fold is not loading=lazy")
    first_requests = len([r for r in fetched if copy_size(r)])

    run("window.scrollTo(0, document.body.scrollHeight)")
    last = [p for p in before if p["bottom"] > before[-1]["bottom"] - height]
    names = {picture_of(p["src"]) for p in last}
    if not wait_for(lambda: names <= {picture_of(r) for r in asked()}):
        fail(f"the last pictures {sorted(names)} were not fetched after a scroll to the foot")
    after_scroll = len([r for r in asked() if copy_size(r)])

    # Then the whole page, a screen at a time, so that every picture is loaded.
    total = run("return document.documentElement.scrollHeight")
    for y in range(0, total, height):
        run("window.scrollTo(0, arguments[0])", y)
        if not wait_for(lambda: run(SHOWN_LOADED)):
            fail(f"the pictures at {y} px did not load")
    pictures = run(PICTURES)
    if not all(p["complete"] and p["natural"][0] > 0 for p in pictures):
        fail(f"pictures not loaded after a scroll over the whole page: "
             f"{[p['src'] for p in pictures if not p['complete']]}")
    run("window.scrollTo(0, 0)")

    # No sideways scrolling, also with every picture in and the longest caption laid out.
    wide = run("const root = document.documentElement; "
               "return [root.scrollWidth, root.clientWidth, innerWidth]")
    if wide[0] > wide[1] or wide[0] > wide[2] or wide[2] != width:
        fail(f"the page scrolls sideways: scrollWidth {wide[0]}, clientWidth {wide[1]}, "
             f"innerWidth {wide[2]}; wider than the screen: {run(TOO_WIDE, width)}")

    # Nothing moved as the pictures arrived: each box was its final size before its picture.
    shift = run("return window.kv38Shift")
    if shift != 0:
        fail(f"layout shift {shift}: {run('return window.kv38Shifts')}")
    for old, new in zip(before, pictures):
        # Whole pixels in width and height cannot give every copy's shape exactly: the box
        # may change by the part of a pixel that rounding left.
        if any(abs(a - b) >= 1 for a, b in zip(old["box"], new["box"])):
            fail(f"{new['src']}'s box was {old['box']} before its picture, {new['box']} after")
        real = copy_size(urllib.parse.urlsplit(new["current"]).path)
        if not real or abs(new["box"][1] - new["box"][0] * real[1] / real[0]) > 0.1:
            fail(f"{new['src']}'s box {new['box']} is not the shape of its copy {real}")
        # The alt text is the caption as plain text, its first ALT_CHARACTERS when longer.
        caption = " ".join((new["caption"] or "").split())
        if not caption or (new["alt"] != caption and not (
                len(caption) > ALT_CHARACTERS and len(new["alt"]) >= ALT_CHARACTERS - 1 and
                caption.startswith(new["alt"]))):
            fail(f"{new['src']}'s alt text {new['alt']!r} is not its caption {new['caption']!r}")

    # Each picture in the copy of the screen's density, and only in that one.
    files = [r for r in asked() if copy_size(r)]
    for picture in pictures:
        if not picture["srcset"]:
            fail(f"{picture['src']} has no srcset")
        entries = density_entries(picture["srcset"])
        if set(entries) != set(range(1, DENSITY + 1)):
            fail(f"{picture['src']} has copies at {sorted(entries)}, not 1x to {DENSITY}x")
        want = entries[scale]
        if picture["current"] != page_url(want):
            fail(f"{picture['src']} shows {picture['current']}, not its {scale}x copy {want}")
        fetched = sorted({r.lstrip("/") for r in files
                          if picture_of(r) == picture_of(want) and r != "/" + picture["href"]})
        if fetched != [want]:
            fail(f"for {picture['src']} the browser fetched {fetched}, not only {want}")
        real = jpeg_size(os.path.join(target, want))
        if real != copy_size(want):
            fail(f"{want} is {real} pixels, not what its name says")
        for side in (0, 1):
            if abs(real[side] - picture["attr"][side] * scale) > 1:
                fail(f"{want} is {real}, not {scale} times the box {picture['attr']}")

    # A click on the first picture opens its large copy, a JPEG of the large size.
    first = pictures[0]
    element = call("POST", f"/session/{session}/element",
                   {"using": "css selector", "value": "a[href] > img"})["value"]
    key = next(iter(element.values()))
    call("POST", f"/session/{session}/element/{key}/click", {})
    if not wait_for(lambda: run("return location.href") == page_url(first["href"])):
        fail(f"a click on the first picture went to {run('return location.href')}, "
             f"not to {first['href']}")
    opened = wait_for(lambda: run("return document.images.length === 1 && document.images[0]"
                                  ".complete && [document.contentType, document.images[0]"
                                  ".naturalWidth, document.images[0].naturalHeight]"))
    large = copy_size(first["href"])
    if opened != ["image/jpeg", large[0], large[1]]:
        fail(f"the large copy {first['href']} opened as {opened}, not as a JPEG of {large}")
    if "/" + first["href"] not in asked():
        fail(f"the server was not asked for {first['href']}")
    if jpeg_size(os.path.join(target, first["href"])) != large:
        fail(f"{first['href']} is not the size its name says")
    own = PORTRAIT
    if max(large) != min(LARGE, max(own)) or abs(large[0] / large[1] - own[0] / own[1]) > 0.01:
        fail(f"the large copy of a {own} picture is {large}")

    close_session()
    return (f"{name}: innerWidth {wide[2]}, clientWidth {wide[1]}, scrollWidth {wide[0]}; "
            f"all {len(pictures)} pictures in their {scale}x copy ({want}); {first_requests} "
            f"copies fetched before a scroll, {after_scroll} after the jump to the foot; "
            f"layout shift {shift}; the click opened {first['href']}")


# ctest ends a test that runs too long with SIGTERM: clean up all the same.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
try:
    processes.append(subprocess.Popen([driver, f"--port={driver_port}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    # The pictures are painted by the browser itself: a gradient of its own hue and its
    # number, so that a screenshot shows which is which.
    current = "painting"
    session = open_session(None, os.path.join(work, "profile-painter"))
    paint = """
const [w, h, label, hue, done] = arguments;
const canvas = document.createElement('canvas');
canvas.width = w; canvas.height = h;
const g = canvas.getContext('2d');
const fill = g.createLinearGradient(0, 0, w, h);
fill.addColorStop(0, `hsl(${hue}, 60%, 60%)`);
fill.addColorStop(1, `hsl(${hue + 50}, 60%, 30%)`);
g.fillStyle = fill; g.fillRect(0, 0, w, h);
g.fillStyle = 'white'; g.font = `bold ${Math.min(w, h) / 3}px sans-serif`;
g.textAlign = 'center'; g.textBaseline = 'middle'; g.fillText(label, w / 2, h / 2);
canvas.toBlob(blob => { const r = new FileReader();
  r.onload = () => done(r.result.split(',')[1]); r.readAsDataURL(blob); }, 'image/jpeg', 0.9);"""
    lines = ["Data for KV38", TITLE]
    for number, (name, size, shape, caption) in enumerate(blocks()):
        data = run_async(paint, shape[0], shape[1], str(number + 1), number * 47 % 360)
        with open(os.path.join(album, name + ".jpg"), "wb") as out:
            out.write(base64.b64decode(data))
        lines += ["!=", name, size] + caption + ["!SP"]
    close_session()
    with open(os.path.join(album, "photo.txt"), "w") as out:
        out.write("\n".join(lines + ["!ESF"]) + "\n")

    current = "publish"
    published = subprocess.run([photos, "publish", "--folder", album, "--density", str(DENSITY),
                                target], capture_output=True, text=True)
    if published.returncode != 0:
        fail(f"publish exited {published.returncode}: {published.stderr}")

    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Logged, directory=target))
    server.daemon_threads = True
    server_port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()

    seen = [check_screen("phone", {"width": 390, "height": 844, "pixelRatio": 3}, 390, 844, 3),
            check_screen("desktop-1x", {"width": 1280, "height": 800, "pixelRatio": 1,
                                        "mobile": False, "touch": False}, 1280, 800, 1),
            check_screen("desktop-2x", {"width": 1280, "height": 800, "pixelRatio": 2,
                                        "mobile": False, "touch": False}, 1280, 800, 2)]
    print("passed: " + "; ".join(seen))
finally:
    close_session()
    if server:
        server.shutdown()
        server.server_close()
    for process in processes:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
    shutil.rmtree(work, ignore_errors=True)

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# What only a browser can show: the script preview adds to the page really reloads it after
# a save, also after one that left a picture without a copy, whose error shows over the page
# until the next good round; and it finds the server again when a new preview comes up on
# the same port. Headless
# Chromium, driven through ChromeDriver's HTTP interface; skipped (77) without them.
# usage: browser_reload_test.py KV38_PHOTOS EXAMPLES_DIR
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
photos, examples = sys.argv[1], sys.argv[2]
chromium = shutil.which("chromium")
driver = shutil.which("chromedriver")
if not chromium or not driver:
    print("skipped: no chromium and chromedriver on PATH (Debian: chromium chromium-driver)")
    sys.exit(SKIP)

work = tempfile.mkdtemp(prefix="kv38-browser-")
album = os.path.join(work, "album")
shutil.copytree(examples, album)
target = os.path.join(work, "site")
processes = []


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


def script(caption, pictures=("beach",)):
    blocks = "".join(f"!=\n{picture}\nW50\n{caption}\n!SP\n" for picture in pictures)
    return "Data for KV38\n" + blocks + "!ESF\n"


def save(caption, pictures=("beach",)):
    name = os.path.join(album, "photo.txt")
    with open(name + ".new", "w") as out:
        out.write(script(caption, pictures))
    os.rename(name + ".new", name)


def start_preview(listen):
    process = subprocess.Popen([photos, "preview", "--folder", album, "--listen", listen, target],
                               stderr=subprocess.PIPE, text=True)
    processes.append(process)
    for line in process.stderr:
        found = re.search(r"at http://127\.0\.0\.1:(\d+)/", line)
        if found:
            return process, int(found.group(1))
    fail("preview said no serving line")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


driver_port = free_port()
processes.append(subprocess.Popen([driver, f"--port={driver_port}"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL))


def call(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(f"http://127.0.0.1:{driver_port}{path}", data=data,
                                     method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as response:
        return json.load(response)


def run(code, *args):
    try:
        return call("POST", f"/session/{session}/execute/sync",
                    {"script": code, "args": list(args)})["value"]
    except OSError:
        return None  # asked while the page reloads


def wait_for(code, *args, timeout=15):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        if run(code, *args):
            return True
        time.sleep(0.02)
    return False


try:
    args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={work}/profile"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")  # Chromium will not start as root without it
    session = None
    for _ in range(100):
        try:
            session = call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "goog:chromeOptions": {"binary": chromium, "args": args}}}})["value"]["sessionId"]
            break
        except OSError:
            time.sleep(0.1)
    if session is None:
        fail("ChromeDriver did not start Chromium")

    save("First caption")
    preview, port = start_preview("127.0.0.1:0")
    call("POST", f"/session/{session}/url", {"url": f"http://127.0.0.1:{port}/photo.htm"})
    has = "return document.body.innerText.includes(arguments[0])"
    if not wait_for(has, "First caption"):
        fail("the page never showed its caption")
    run("window.kv38Marker = 1")

    # A save: the page reloads itself (a new document, so the marker is gone).
    save("Second caption")
    if not wait_for(has, "Second caption"):
        fail("the page did not reload after a save")
    if run("return window.kv38Marker === 1"):
        fail("the caption changed without a reload")
    kind = run("return performance.getEntriesByType('navigation')[0].type")
    if kind != "reload":
        fail(f"the page was loaded by {kind}, not reloaded")

    # A picture cut short gets no copy: the page reloads all the same, and its error shows
    # over it, as the terminal says it, until a round without trouble.
    with open(os.path.join(album, "beach.jpg"), "rb") as whole:
        picture = whole.read()
    with open(os.path.join(album, "cut & <1>.jpg"), "wb") as cut:
        cut.write(picture[:len(picture) // 2])
    run("window.kv38Marker = 1")
    save("Cut caption", ("beach", "cut & <1>"))
    if not wait_for(has, "Cut caption"):
        fail("the page did not reload after a round that left a picture without a copy")
    if run("return window.kv38Marker === 1"):
        fail("the caption changed without a reload")
    overlay = "var o = document.getElementById('kv38-round'); "
    shown = overlay + ("return o !== null && o.getBoundingClientRect().height > 0 && "
                       "o.innerText.includes(arguments[0])")
    if not wait_for(shown, "photo.txt:8: error: " + album + "/cut & <1>.jpg gets no copy: "):
        fail("the round's error is not shown over the page: " +
             str(run(overlay + "return o && o.innerText")))
    save("Mended caption")
    if not wait_for(has, "Mended caption"):
        fail("the page did not reload after the mended save")
    if run(overlay + "return o !== null"):
        fail("the error is still shown after a good round")

    # The server goes and comes back on the same port with a new page: the page finds it.
    preview.send_signal(signal.SIGINT)
    if preview.wait(timeout=30) != 0:
        fail("preview did not end with 0")
    save("Third caption")
    preview, _ = start_preview(f"127.0.0.1:{port}")
    if not wait_for(has, "Third caption", timeout=20):
        fail("the page did not come back with the server")
    print("passed: reloaded after a save, showed a round's error until a good round, and came back "
          "with the server")
finally:
    try:
        if session:
            call("DELETE", f"/session/{session}")
    except (OSError, NameError):
        pass
    for process in processes:
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
    shutil.rmtree(work, ignore_errors=True)

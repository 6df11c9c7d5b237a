"""Headless Chromium, driven over the WebDriver protocol of its chromedriver.

Only Python's standard library: the browser session is a few HTTP requests
to chromedriver on a local port, and the screenshots it returns are decoded
here (PNG, 8-bit RGB or RGBA, the only kind Chromium writes). The machine
may have no network, so the browser starts with everything that would reach
out turned off, in a new empty profile.

As a program: python3 browser.py PAGE.html SHOT.png [WIDTH HEIGHT] writes a
screenshot of the page.
"""

import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib


def find_chromium():
    """The browser and its driver (MOLTAR_CHROMIUM, MOLTAR_CHROMEDRIVER or
    PATH), or None when either is missing."""
    browser = os.environ.get("MOLTAR_CHROMIUM") or shutil.which("chromium") \
        or shutil.which("chromium-browser")
    driver = os.environ.get("MOLTAR_CHROMEDRIVER") or shutil.which("chromedriver")
    if not browser or not driver:
        return None
    return browser, driver


class Browser:
    """One headless Chromium window of `width` x `height` pixels."""

    def __init__(self, browser, driver, width=800, height=600):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        self.profile = tempfile.mkdtemp(prefix="moltar-chromium-")
        self.driver = subprocess.Popen([driver, f"--port={self.port}"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.session = None
        try:
            deadline = time.monotonic() + 30
            while True:
                try:
                    self._call("GET", "/status")
                    break
                except OSError:
                    if time.monotonic() > deadline or self.driver.poll() is not None:
                        raise
                    time.sleep(0.1)
            args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--hide-scrollbars", f"--user-data-dir={self.profile}",
                    f"--window-size={width},{height}"]
            if os.geteuid() == 0:
                args.append("--no-sandbox")  # Chromium refuses root otherwise
            options = {"binary": browser, "args": args}
            value = self._call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "browserName": "chrome", "goog:chromeOptions": options}}})
            self.session = value["sessionId"]
        except BaseException:
            self.close()
            raise

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=120) as response:
            return json.loads(response.read())["value"]

    def open(self, path):
        self._call("POST", f"/session/{self.session}/url",
                   {"url": "file://" + os.path.abspath(path)})

    def run(self, script):
        """The value of the JavaScript function body `script` in the page."""
        return self._call("POST", f"/session/{self.session}/execute/sync",
                          {"script": script, "args": []})

    def screenshot(self):
        """The window as PNG bytes."""
        return base64.b64decode(self._call("GET", f"/session/{self.session}/screenshot"))

    def close(self):
        if self.session is not None:
            try:
                self._call("DELETE", f"/session/{self.session}")
            except OSError:
                pass
            self.session = None
        if self.driver.poll() is None:
            self.driver.terminate()
            try:
                self.driver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def decode_png(data):
    """(width, height, rows), each row a list of (r, g, b) tuples."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise ValueError(f"PNG kind {depth}/{colour_type}/{interlace} not handled")
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + best) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    found = find_chromium()
    if found is None:
        print("chromium or chromedriver not found: apt-get install chromium chromium-driver",
              file=sys.stderr)
        sys.exit(2)
    size = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (800, 600)
    with Browser(*found, *size) as browser:
        browser.open(sys.argv[1])
        with open(sys.argv[2], "wb") as shot:
            shot.write(browser.screenshot())


if __name__ == "__main__":
    main()

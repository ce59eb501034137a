#!/usr/bin/env python3
"""page_driver.py PAGE OUTDIR [SCREENSHOT.png]
Drives an exported web page in headless chromium over the DevTools
protocol (--remote-debugging-pipe) and writes what it saw into OUTDIR:
left.png, middle.png and right.png (the canvas at those mouse positions)
and results.txt, one "key value" a line (the view at the edges, the
middle and in between, and what the page's name became). Exit 77 when chromium is absent."""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--mute-audio", "--remote-debugging-pipe", "about:blank",
]


class Browser:
    def __init__(self, chromium, profile):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()

        def wire():  # the protocol reads fd 3 and writes fd 4
            # Copies first: either pipe may itself sit on 3 or 4.
            read_end, write_end = os.dup(to_child_r), os.dup(from_child_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self.process = subprocess.Popen([chromium, "--user-data-dir=" + profile] + CHROMIUM_FLAGS,
                                        close_fds=False, preexec_fn=wire,
                                        stdout=subprocess.DEVNULL, stderr=open(os.environ.get("PAGE_DRIVER_LOG", os.devnull), "w"))
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def read_message(self, deadline):
        while b"\0" not in self.buffer:
            if time.time() > deadline:
                raise TimeoutError("chromium did not answer")
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                raise EOFError("chromium closed the pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        request = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            request["sessionId"] = self.session
        os.write(self.to_child, json.dumps(request).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            message = self.read_message(deadline)
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError(json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        raise TimeoutError("never true: " + expression)


def main():
    page, outdir = os.path.abspath(sys.argv[1]), sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("chromium is not installed")
        return 77
    profile = tempfile.mkdtemp(prefix="marnox-page-")
    browser = Browser(chromium, profile)
    results = {}
    try:
        target = next(t for t in browser.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
        browser.session = browser.call("Target.attachToTarget", {"targetId": target["targetId"],
                                                                 "flatten": True})["sessionId"]
        for domain in ("Network", "Page", "Runtime"):
            browser.call(domain + ".enable")
        browser.call("Network.emulateNetworkConditions", {"offline": True, "latency": 0,
                                                          "downloadThroughput": -1, "uploadThroughput": -1})
        browser.call("Emulation.setDeviceMetricsOverride", {"width": 800, "height": 600,
                                                            "deviceScaleFactor": 1, "mobile": False})
        url = "file://" + page
        browser.call("Page.navigate", {"url": url})
        browser.wait_for("document.body && document.body.dataset.ready === '1'")

        # Alive before anyone touches it: the sweep moves on by itself.
        seen = set()
        deadline = time.time() + 6
        while len(seen) < 3 and time.time() < deadline:
            seen.add(browser.evaluate("document.body.dataset.view"))
            time.sleep(0.1)
        results["sweep_views"] = len(seen)

        box = browser.evaluate("(() => { const r = document.getElementById('hologram')"
                               ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
        left, top, width, height = box
        y = top + height / 2

        def move(x):
            browser.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
            time.sleep(0.05)
            return browser.evaluate("document.body.dataset.view")

        def canvas(name):
            data = browser.evaluate("document.getElementById('hologram').toDataURL('image/png')")
            with open(os.path.join(outdir, name + ".png"), "wb") as f:
                f.write(base64.b64decode(data.split(",", 1)[1]))

        for name, x in (("left", left), ("middle", left + (width - 1) / 2), ("right", left + width - 1)):
            results[name] = move(x)
            canvas(name)
        # Between the edges the nearest view, as the viewer picks it.
        for percent in (10, 35, 60, 70, 90):
            results["at_%d" % percent] = move(left + (width - 1) * percent / 100)
        if len(sys.argv) > 3:  # the page as a visitor sees it, the mouse a little right of the middle
            move(left + width * 0.6)
            shot = browser.call("Page.captureScreenshot", {"format": "png"})
            with open(sys.argv[3], "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        results["beyond_right"] = move(left + width + 200)
        move(left)
        browser.call("Input.dispatchKeyEvent", {"type": "rawKeyDown", "key": "ArrowRight",
                                                "code": "ArrowRight", "windowsVirtualKeyCode": 39})
        results["key_right"] = browser.evaluate("document.body.dataset.view")

        # A finger drags from the middle to the right: the view moves on.
        move(left + (width - 1) / 2)
        browser.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        start = browser.evaluate("document.body.dataset.view")
        cx = left + width / 2
        browser.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": cx, "y": y}]})
        for step in range(1, 6):
            browser.call("Input.dispatchTouchEvent",
                         {"type": "touchMove", "touchPoints": [{"x": cx + step * width * 0.08, "y": y}]})
        browser.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        time.sleep(0.05)
        results["touch_from"] = start
        results["touch_to"] = browser.evaluate("document.body.dataset.view")

        # The phone tilted to the left shows the leftmost view.
        results["tilt_left"] = browser.evaluate(
            "window.dispatchEvent(new DeviceOrientationEvent('deviceorientation',"
            " {alpha: 0, beta: 0, gamma: -40})), document.body.dataset.view")
        results["first_view"] = browser.evaluate("document.querySelector('#views img').dataset.view")
        results["last_view"] = browser.evaluate(
            "Array.from(document.querySelectorAll('#views img')).pop().dataset.view")
        results["facts"] = browser.evaluate("document.getElementById('facts').textContent").replace("\n", " | ")
        # What the page's name made of it: a script it smuggled in sets this.
        results["title"] = browser.evaluate("document.title")
        results["label"] = browser.evaluate("document.getElementById('hologram').getAttribute('aria-label')")
        results["csp"] = browser.evaluate(
            "Array.from(document.querySelectorAll('meta[http-equiv=\"Content-Security-Policy\"]'))"
            ".map(m => m.content).join(' ; ')")
        results["injected"] = browser.evaluate("document.documentElement.dataset.injected || 'none'")

        # Nothing but the page itself and its embedded pictures was asked for.
        foreign = [e["params"]["request"]["url"] for e in browser.events
                   if e["method"] == "Network.requestWillBeSent"
                   and not e["params"]["request"]["url"].startswith(("data:", "blob:", url))]
        failed = [e["params"].get("errorText", "") for e in browser.events if e["method"] == "Network.loadingFailed"]
        results["foreign_requests"] = len(foreign)
        results["failed_loads"] = len(failed)
        for url_seen in foreign:
            print("request left the page:", url_seen[:200])
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    with open(os.path.join(outdir, "results.txt"), "w") as f:
        for key, value in results.items():
            f.write(f"{key} {value}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

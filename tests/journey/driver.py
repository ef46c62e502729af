"""Drives the real program in its real window, the way a user would.

The program runs with a HOME, XDG folders and TMPDIR of the journey's own, its web
page open to a DevTools client on a loopback port. Input reaches the page only as
real input events (mouse presses, inserted text, key presses); scripts in the page
only read it (texts, states, where an element is). Every console error or
uncaught exception of the page is collected and fails the journey.
"""

import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

UNREACHABLE = "http://127.0.0.1:9"  # the discard port: nothing listens there


class JourneyError(AssertionError):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sandbox:
    """The journey's own folders, and a check that nothing outside them changed."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="mq-journey-")
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        self.work = os.path.join(self.root, "work")
        self.answers = os.path.join(self.root, "dialog-answers.txt")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.keyring_pid = None
        for d in (self.home, self.tmp, self.work, os.path.join(self.home, ".config"),
                  os.path.join(self.home, ".local", "share"), os.path.join(self.home, ".cache")):
            os.makedirs(d, exist_ok=True)
        open(self.answers, "w").close()
        self.real_home = os.path.expanduser("~")
        self.before = self._outside_listing()

    def _outside_listing(self):
        # The places a program writes its settings, data and caches to, by name.
        seen = set()
        for rel in ("", ".config", ".local/share", ".cache", ".config/ortavela", ".config/marquelind",
                    ".local/share/marquelind", ".local/share/keyrings"):
            folder = os.path.join(self.real_home, rel)
            try:
                for name in os.listdir(folder):
                    path = os.path.join(folder, name)
                    stamp = os.stat(path).st_mtime if ("marquelind" in path or "ortavela" in path
                                                       or "keyrings" in path) else 0
                    seen.add((path, stamp))
            except OSError:
                pass
        return seen

    def written_outside(self):
        after = self._outside_listing()
        return sorted(p for p, _ in after - self.before)

    def answer_dialog(self, *paths):
        """Appends the next answer of the program's file dialogs."""
        with open(self.answers, "a") as f:
            f.write("\t".join(paths) + "\n")

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "TMPDIR": self.tmp,
            "XDG_RUNTIME_DIR": self.runtime,
            "MARQUELIND_TEST_DIALOG_ANSWERS": self.answers,
            # The kit's services and the stores answer nowhere unless a fake is named.
            "ORTAVELA_UPDATE_URL": UNREACHABLE + "/latest.json",
            "ORTAVELA_PING_URL": UNREACHABLE + "/ping",
            "ORTAVELA_NOTICE_BASE": UNREACHABLE,
            "MARQUELIND_APP_STORE_CONNECT_URL": UNREACHABLE,
            "MARQUELIND_PLAY_API_URL": UNREACHABLE,
            "MARQUELIND_PLAY_UPLOAD_URL": UNREACHABLE,
            "MARQUELIND_GOOGLE_TOKEN_URL": UNREACHABLE + "/token",
            "MARQUELIND_LOG": "info",
        })
        env.pop("FAL_KEY", None)
        if extra:
            env.update(extra)
        return env

    def start_keyring(self):
        """A freshly unlocked GNOME keyring in the journey's HOME, on the private session
        bus the journey runs on (run.sh starts it with dbus-run-session)."""
        check_env = self.env()
        if not check_env.get("DBUS_SESSION_BUS_ADDRESS"):
            raise JourneyError("no private session bus: run the journey through run.sh")
        subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"journey",
                       env=check_env, capture_output=True, check=True, timeout=60)
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.secrets"],
                       env=check_env, capture_output=True, check=True, timeout=60)
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                              "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                              "org.freedesktop.secrets"], env=check_env, capture_output=True, text=True,
                             timeout=60).stdout
        digits = out.split("uint32")[-1].strip(" ,()\n")
        self.keyring_pid = int(digits) if digits.isdigit() else None

    def stop_keyring(self):
        if self.keyring_pid:
            try:
                os.kill(self.keyring_pid, signal.SIGTERM)
            except OSError:
                pass
            self.keyring_pid = None

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class FakeAndroid:
    """The build tests' fake Android toolchain (a test-only program lays it out in
    the journey's TMPDIR and keeps it while the journey runs)."""

    def __init__(self, exe, sandbox):
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=sandbox.env())
        self.where = json.loads(self.proc.stdout.readline())

    def env(self):
        return {"ANDROID_HOME": self.where["sdk"], "CARGO_HOME": self.where["cargo_home"],
                "PATH": self.where["bin"] + ":" + os.environ.get("PATH", "/usr/bin:/bin")}

    def finish(self):
        """Removes the toolchain; the command lines the fakes saw."""
        out, _ = self.proc.communicate(timeout=30)
        return [l[len("call: "):] for l in out.splitlines() if l.startswith("call: ")]


class StoreFakeServer:
    """The loopback store fake (a test-only program); every request off its table of
    operations is a violation that fails the journey."""

    def __init__(self, exe):
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            raise JourneyError("the store fake did not start: %r" % self.url)

    def env(self):
        return {"MARQUELIND_APP_STORE_CONNECT_URL": self.url, "MARQUELIND_PLAY_API_URL": self.url,
                "MARQUELIND_PLAY_UPLOAD_URL": self.url, "MARQUELIND_GOOGLE_TOKEN_URL": self.url + "/token"}

    def command(self, line):
        """Sends the fake one command and waits for it to be carried out."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if answer != "ok: " + line:
            raise JourneyError("the store fake did not carry out %r: %r" % (line, answer))

    def finish(self):
        """Stops the fake; the operations it served and the violations it saw."""
        out, _ = self.proc.communicate(timeout=30)
        lines = out.splitlines()
        operations = [l[len("operation: "):] for l in lines if l.startswith("operation: ")]
        violations = [l for l in lines if l.startswith("violation: ")]
        return operations, violations


KEYS = {
    "Enter": ("Enter", "Enter", 13, "\r"),
    "Escape": ("Escape", "Escape", 27, ""),
    "Tab": ("Tab", "Tab", 9, ""),
    "Backspace": ("Backspace", "Backspace", 8, ""),
    "End": ("End", "End", 35, ""),
}


class Window:
    """The running program and a DevTools connection to its page."""

    def __init__(self, binary, sandbox, shots_dir, shot_prefix, env=None, log_name="program"):
        self.sandbox = sandbox
        self.shots_dir = shots_dir
        self.shot_prefix = shot_prefix
        self.port = free_port()
        run_env = sandbox.env(env)
        run_env["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:%d" % self.port
        self.log_path = os.path.join(sandbox.root, log_name + ".log")
        self.log = open(self.log_path, "ab")
        self.proc = subprocess.Popen([binary], env=run_env, cwd=sandbox.work, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.errors = []
        self.next_id = 0
        self.replies = {}
        self.cond = threading.Condition()
        self.ws = None
        self._connect()

    # --- the DevTools connection -------------------------------------------------

    def _connect(self, timeout=60):
        deadline = time.monotonic() + timeout
        target = None
        while time.monotonic() < deadline and target is None:
            if self.proc.poll() is not None:
                raise JourneyError("the program ended at start-up (code %s):\n%s" % (self.proc.returncode,
                                                                                     self.program_log()))
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json" % self.port, timeout=2) as r:
                    for t in json.load(r):
                        if t.get("type") == "page" and t.get("url", "").startswith("app://localhost/"):
                            target = t
            except OSError:
                pass
            if target is None:
                time.sleep(0.1)
        if target is None:
            raise JourneyError("no page to drive on the DevTools port")
        self.ws = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=60,
                                              suppress_origin=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        for domain in ("Runtime", "Log", "Page"):
            self.call(domain + ".enable")

    def _read(self):
        while True:
            try:
                message = json.loads(self.ws.recv())
            except Exception:
                with self.cond:
                    self.replies[-1] = None
                    self.cond.notify_all()
                return
            method = message.get("method")
            if method == "Runtime.consoleAPICalled" and message["params"]["type"] in ("error", "assert"):
                args = message["params"].get("args", [])
                self.errors.append("console: " + " ".join(str(a.get("value", a.get("description", ""))) for a in args))
            elif method == "Runtime.exceptionThrown":
                d = message["params"]["exceptionDetails"]
                self.errors.append("exception: " + d.get("exception", {}).get("description", d.get("text", "")))
            elif method == "Log.entryAdded" and message["params"]["entry"]["level"] == "error":
                e = message["params"]["entry"]
                self.errors.append("log: %s %s" % (e.get("text", ""), e.get("url", "")))
            elif "id" in message:
                with self.cond:
                    self.replies[message["id"]] = message
                    self.cond.notify_all()

    def call(self, method, **params):
        with self.cond:
            self.next_id += 1
            mid = self.next_id
        self.ws.send(json.dumps({"id": mid, "method": method, "params": params}))
        deadline = time.monotonic() + 60
        with self.cond:
            while mid not in self.replies:
                if -1 in self.replies:
                    raise JourneyError("the DevTools connection closed during " + method)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise JourneyError("no answer to " + method)
                self.cond.wait(left)
            reply = self.replies.pop(mid)
        if "error" in reply:
            raise JourneyError("%s failed: %s" % (method, reply["error"]))
        return reply.get("result", {})

    # --- reading the page ----------------------------------------------------------

    def read(self, expression):
        """The value of a script that reads the page."""
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise JourneyError("reading the page failed: %s\n%s" % (r["exceptionDetails"].get("text"), expression))
        return r["result"].get("value")

    def wait_for(self, expression, what, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            value = self.read(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                self.screenshot("failed")
                raise JourneyError("timed out waiting for %s\npage text:\n%s" % (what, self.text()[:3000]))
            time.sleep(0.05)

    def text(self, selector="body"):
        return self.read("(() => { const e = document.querySelector(%s); return e ? e.innerText : null; })()"
                         % json.dumps(selector))

    def wait_text(self, selector, text, timeout=30):
        self.wait_for("(() => [...document.querySelectorAll(%s)].some((e) => e.innerText.includes(%s)))()"
                      % (json.dumps(selector), json.dumps(text)), "%r in %s" % (text, selector), timeout)

    def wait_gone(self, selector, timeout=30):
        self.wait_for("!document.querySelector(%s)" % json.dumps(selector), "%s to go" % selector, timeout)

    def exists(self, selector):
        return self.read("!!document.querySelector(%s)" % json.dumps(selector))

    def _find(self, selector, text=None):
        """The centre of the element, in the viewport, after it is scrolled into view.
        `selector` is a CSS selector (with `text`, the element showing that text), or
        a script giving the element when it starts with "js:"."""
        if selector.startswith("js:"):
            pick = "const e = (() => " + selector[3:] + ")();"
        else:
            pick = ("const all = [...document.querySelectorAll(" + json.dumps(selector) + ")];"
                    "const want = " + json.dumps(text) + ";"
                    "const e = all.find((x) => want === null || x.innerText.trim() === want || x.value === want"
                    "  || (x.getAttribute('aria-label') || '') === want) ||"
                    "  (want === null ? null : all.find((x) => x.innerText.includes(want)));")
        script = ("(() => {" + pick +
                  "if (!e) return null;"
                  "e.scrollIntoView({block: 'center', inline: 'center'});"
                  "const r = e.getBoundingClientRect();"
                  "if (r.width === 0 || r.height === 0) return null;"
                  "return {x: r.left + r.width / 2, y: r.top + r.height / 2,"
                  "        disabled: !!e.disabled || e.getAttribute('aria-disabled') === 'true'};"
                  "})()")
        return self.read(script)

    def find(self, selector, text=None, timeout=30, enabled=True):
        what = selector + ("" if text is None else " %r" % text)
        deadline = time.monotonic() + timeout
        while True:
            at = self._find(selector, text)
            if at and not (enabled and at["disabled"]):
                return at
            if time.monotonic() > deadline:
                self.screenshot("failed")
                raise JourneyError("no %s element %s on the page\npage text:\n%s"
                                   % ("enabled" if enabled else "", what, self.text()[:3000]))
            time.sleep(0.05)

    # --- input ------------------------------------------------------------------------

    def click(self, selector, text=None, timeout=30):
        at = self.find(selector, text, timeout)
        x, y = at["x"], at["y"]
        self.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
        self.call("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left", clickCount=1)
        self.call("Input.dispatchMouseEvent", type="mouseReleased", x=x, y=y, button="left", clickCount=1)

    def key(self, name, modifiers=0, commands=None):
        k, code, vk, text = KEYS[name]
        down = dict(type="keyDown" if text else "rawKeyDown", key=k, code=code, windowsVirtualKeyCode=vk,
                    nativeVirtualKeyCode=vk, modifiers=modifiers)
        if text:
            down["text"] = text
        if commands:
            down["commands"] = commands
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=k, code=code, windowsVirtualKeyCode=vk,
                  nativeVirtualKeyCode=vk, modifiers=modifiers)

    def select_all(self):
        self.call("Input.dispatchKeyEvent", type="rawKeyDown", key="a", code="KeyA", windowsVirtualKeyCode=65,
                  nativeVirtualKeyCode=65, modifiers=2, commands=["selectAll"])
        self.call("Input.dispatchKeyEvent", type="keyUp", key="a", code="KeyA", windowsVirtualKeyCode=65,
                  nativeVirtualKeyCode=65, modifiers=2)

    def type(self, selector, text, replace=True, timeout=30):
        """Clicks into the field, selects what it holds (when replacing) and types."""
        self.click(selector, timeout=timeout)
        if replace:
            self.select_all()
            self.key("Backspace")
        if text:
            self.call("Input.insertText", text=text)

    # --- pictures, errors, the end -------------------------------------------------------

    def screenshot(self, name):
        # Two frames, so that the last patch is painted.
        self.read("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
        data = self.call("Page.captureScreenshot", format="png")["data"]
        path = os.path.join(self.shots_dir, "%s-%s.png" % (self.shot_prefix, name))
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    def check_no_errors(self, stage):
        if self.errors:
            raise JourneyError("the page reported errors during %s:\n  %s" % (stage, "\n  ".join(self.errors)))

    def program_log(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")[-6000:]

    def close(self, timeout=30):
        """Closes the window as its close button would (SIGTERM) and waits for the end."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
                raise JourneyError("the window did not close on SIGTERM")
        try:
            self.ws.close()
        except Exception:
            pass
        self.log.close()
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def write_png(path, width, height, rgb):
    """A flat-colour PNG, written without any imaging library."""
    import struct
    import zlib

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    row = b"\x00" + bytes(rgb) * width
    raw = zlib.compress(row * height)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) + chunk(b"IEND", b""))
    return path


def dump(window, selector):
    """The element's markup without its icons, for reading a page while writing a journey."""
    return window.read("(() => { const e = document.querySelector(%s); if (!e) return null; const c = e.cloneNode(true);"
                       " c.querySelectorAll('svg').forEach((s) => s.remove()); return c.outerHTML; })()"
                       % json.dumps(selector))


def run_journey(main):
    """Runs a journey's main() as the program: its code, or 1 with the failure on stderr."""
    try:
        sys.exit(main())
    except JourneyError as e:
        print("journey failed: %s" % e, file=sys.stderr)
        sys.exit(1)

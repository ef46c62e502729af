"""The MCP side and the window on one project at once: with the window open on
"Weather Pro", an assistant's set_store_text (through the official SDK client)
shows in the open window once the project watch has seen the file change, and a
keystroke in the window is what the next get_project reports; and a name typed
on the App page while a real server makes 100 adds loses neither side's edits.

Usage: mcp_journey.py BINARY SHOTS_DIR NODE_DIR (NODE_DIR holds mcp_call.mjs and the SDK)
"""

import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import JourneyError, Sandbox, Window, run_journey  # noqa: E402
from release_journey import check, create_project, read_project, show_step, wait_value  # noqa: E402


def call_tool(sb, binary, node_dir, tool, arguments):
    done = subprocess.run(["node", os.path.join(node_dir, "mcp_call.mjs"), binary, tool, json.dumps(arguments)],
                          env=sb.env(), cwd=sb.work, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise JourneyError("the MCP call %s failed:\n%s" % (tool, done.stderr))
    result = json.loads(done.stdout)
    check(not result.get("isError"), "%s answered an error: %r" % (tool, result))
    return json.loads(result["content"][0]["text"])


def typing_while_a_server_adds(w, sb, binary, folder):
    """A name typed key by key on the App page while a real server makes 100
    acknowledged set_screens adds: the file ends with all 100 and the last name."""
    print("journey: typing on the App page while a server adds 100 screenshots", flush=True)
    show_step(w, "App")
    shots = []
    for i in range(100):
        path = os.path.join(sb.work, "adds", "%03d.png" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"png")
        shots.append(path)
    server = subprocess.Popen([binary, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=sb.env(), cwd=sb.work)
    replies = []
    reader = threading.Thread(target=lambda: replies.extend(server.stdout.read().decode().splitlines()))
    reader.start()
    sent = 0

    def send(n):
        nonlocal sent
        while n > 0 and sent < len(shots):
            call = {"jsonrpc": "2.0", "id": sent, "method": "tools/call",
                    "params": {"name": "set_screens",
                               "arguments": {"project": folder, "locale": "en-US",
                                             "add": [{"path": shots[sent]}]}}}
            server.stdin.write((json.dumps(call) + "\n").encode())
            server.stdin.flush()
            sent += 1
            n -= 1

    name = "Weather Pro Edition Thirty!!"
    w.type('input[placeholder="Tovik"]', "")
    for ch in name:
        send(4)
        w.call("Input.insertText", text=ch)
    send(len(shots))
    server.stdin.close()
    check(server.wait(timeout=120) == 0, "the MCP server ended with an error")
    reader.join()
    acknowledged = [json.loads(line) for line in replies if line.strip()]
    acknowledged = [r for r in acknowledged if r.get("result", {}).get("isError") is False]
    check(len(acknowledged) == len(shots), "%d of %d adds were acknowledged" % (len(acknowledged), len(shots)))
    wait_value(w, 'input[placeholder="Tovik"]', name)
    state = None
    for _ in range(250):
        state = read_project(folder)
        if state.get("app_name") == name:
            break
        time.sleep(0.02)
    check(state.get("app_name") == name, "the file's app name is %r, not the last typed %r"
          % (state.get("app_name"), name))
    kept = state.get("locale_sources", {}).get("en-US", [])
    lost = [p for p in shots if p not in kept]
    check(not lost, "%d acknowledged adds are not in the file, the first %s" % (len(lost), lost[:1]))


def main():
    binary, shots, node_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(shots, exist_ok=True)
    sb = Sandbox()
    ok = False
    w = None
    try:
        parent = os.path.join(sb.work, "projects")
        os.makedirs(parent)
        folder = os.path.join(parent, "weatherpro")
        w = Window(binary, sb, shots, "mcp-journey")
        create_project(w, sb, parent)
        show_step(w, "Store text")
        w.click(".lang-tab-bar .lang-tab", "English")

        print("journey: set_store_text from the assistant", flush=True)
        said = "Forecasts written by the assistant."
        call_tool(sb, binary, node_dir, "set_store_text",
                  {"project": folder, "locale": "en-US", "description": said})
        wait_value(w, 'textarea[aria-label="Description"]', said)  # within the watch period
        w.screenshot("02-from-assistant")

        print("journey: a keystroke in the window", flush=True)
        w.click('textarea[aria-label="Description"]')
        w.key("End", modifiers=2, commands=["moveToEndOfDocument"])
        w.call("Input.insertText", text="!")
        wait_value(w, 'textarea[aria-label="Description"]', said + "!")
        # The window saves its edit; the next get_project reads the file as it is then.
        report = None
        for _ in range(100):
            report = call_tool(sb, binary, node_dir, "get_project", {"project": folder, "language": "en-US"})
            if json.dumps(report).find(json.dumps(said + "!")[1:-1]) >= 0:
                break
        check(report is not None and (said + "!") in json.dumps(report, ensure_ascii=False),
              "get_project does not report the window's edit: %s" % json.dumps(report)[:2000])
        w.screenshot("03-from-window")

        typing_while_a_server_adds(w, sb, binary, folder)
        w.screenshot("04-typed-while-adding")
        w.check_no_errors("the MCP journey")
        code = w.close()
        check(code == 0, "the window ended with code %s" % code)
        outside = sb.written_outside()
        check(not outside, "written outside the journey's folders: %r" % outside)
        ok = True
        print("journey: done", flush=True)
    finally:
        if w is not None:
            w.kill()
            if not ok:
                print("--- the program's log ---\n" + w.program_log(), file=sys.stderr)
        if ok:
            sb.remove()
        else:
            print("the journey's folders are kept in " + sb.root, file=sys.stderr)
    return 0


if __name__ == "__main__":
    run_journey(main)

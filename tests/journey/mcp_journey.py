"""The MCP side and the window on one project at once: with the window open on
"Weather Pro", an assistant's set_store_text (through the official SDK client)
shows in the open window once the project watch has seen the file change, and a
keystroke in the window is what the next get_project reports.

Usage: mcp_journey.py BINARY SHOTS_DIR NODE_DIR (NODE_DIR holds mcp_call.mjs and the SDK)
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import JourneyError, Sandbox, Window, run_journey  # noqa: E402
from release_journey import check, create_project, show_step, wait_value  # noqa: E402


def call_tool(sb, binary, node_dir, tool, arguments):
    done = subprocess.run(["node", os.path.join(node_dir, "mcp_call.mjs"), binary, tool, json.dumps(arguments)],
                          env=sb.env(), cwd=sb.work, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise JourneyError("the MCP call %s failed:\n%s" % (tool, done.stderr))
    result = json.loads(done.stdout)
    check(not result.get("isError"), "%s answered an error: %r" % (tool, result))
    return json.loads(result["content"][0]["text"])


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

"""How long the page takes to answer while the project's sources are scanned.

Opens the real program under a virtual display on a project whose src/ holds
100,000 .rs files (the package check walks them all), and times DevTools'
Runtime.evaluate("1+1") right after the project opens and after each keystroke
in the Android Package field. Prints the figures; it asserts nothing.

Usage: xvfb-run -a /usr/bin/python3 bench/page_responsiveness.py build/marquelind [FILES]
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "journey"))
from driver import Sandbox, Window  # noqa: E402
from release_journey import create_project, show_step  # noqa: E402


def evaluate_ms(w):
    start = time.perf_counter()
    w.read("1+1")
    return (time.perf_counter() - start) * 1000


def fill_sources(folder, count):
    src = os.path.join(folder, "src")
    for i in range(count):
        sub = os.path.join(src, "m%03d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "f%d.rs" % i), "w") as f:
            f.write('const ID: &str = "com.ortavela.weatherpro";\n')


def main():
    binary = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    sb = Sandbox()
    shots = os.path.join(sb.root, "shots")
    os.makedirs(shots)
    try:
        parent = os.path.join(sb.work, "projects")
        os.makedirs(parent)
        w = Window(binary, sb, shots, "bench")
        create_project(w, sb, parent)
        w.close()
        fill_sources(os.path.join(parent, "weatherpro"), count)

        w = Window(binary, sb, shots, "bench", log_name="program-again")
        w.click(".picker-recent-item", "weatherpro")
        w.wait_text(".ws-proj-name", "Weather Pro")
        opening = [evaluate_ms(w) for _ in range(5)]
        show_step(w, "App")
        field = 'input[placeholder="com.company.app"]'
        w.click(field)
        keystrokes = []
        for ch in ".x" * 5:
            w.call("Input.insertText", text=ch)
            keystrokes.append(evaluate_ms(w))
        w.close()
        print("src files: %d" % count)
        print("evaluate after opening:   first %.1f ms, median %.1f ms, max %.1f ms"
              % (opening[0], statistics.median(opening), max(opening)))
        print("evaluate after keystroke: median %.1f ms, max %.1f ms (%d keystrokes)"
              % (statistics.median(keystrokes), max(keystrokes), len(keystrokes)))
    finally:
        sb.remove()


if __name__ == "__main__":
    main()

"""A new user's release in the real program: the picker creates "Weather Pro" for
iOS and Android, each step's page is filled in through clicks and typing, the
window is closed and opened again, and the project is as it was left.

Usage: release_journey.py BINARY SHOTS_DIR
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import JourneyError, Sandbox, Window, write_png  # noqa: E402

IMAGES_LOADED = """(async () => {
  const imgs = [...document.querySelectorAll(%s)];
  await Promise.all(imgs.map((i) => i.complete ? 0 : new Promise((r) => { i.onload = r; i.onerror = r; })));
  return imgs.map((i) => [i.getAttribute('src'), i.naturalWidth]);
})()"""


def check(condition, message):
    if not condition:
        raise JourneyError(message)


def images(window, selector):
    return window.read(IMAGES_LOADED % json.dumps(selector))


def check_local_images(window, selector, count, what):
    found = images(window, selector)
    check(len(found) == count, "%s: %d images, not %d: %r" % (what, len(found), count, found))
    for src, width in found:
        check(src.startswith("/localimg/"), "%s: %s is not served through /localimg/" % (what, src))
        check(width > 0, "%s: %s did not load" % (what, src))


def show_step(window, label):
    window.click(".ws-nav button.ws-step", label)
    window.wait_for("(() => { const a = document.querySelector('.ws-nav [aria-current=\"step\"] .ws-step-label');"
                    " return !!a && a.textContent === %s; })()" % json.dumps(label), "the %s step" % label)


def field_value(window, selector):
    return window.read("(() => { const e = document.querySelector(%s); return e ? e.value : null; })()"
                       % json.dumps(selector))


def wait_value(window, selector, value):
    window.wait_for("(() => { const e = document.querySelector(%s); return !!e && e.value === %s; })()"
                    % (json.dumps(selector), json.dumps(value)), "%s to hold %r" % (selector, value))


def read_project(folder):
    with open(os.path.join(folder, "marquelind.json")) as f:
        return json.load(f)


def stage(window, name):
    print("journey: " + name, flush=True)


def create_project(w, sb, parent):
    stage(w, "picker")
    w.find(".picker-new-btn")
    w.screenshot("01-picker")
    w.click(".picker-new-btn")
    w.type('.new-project-panel input[placeholder="My App"]', "Weather Pro")
    sb.answer_dialog(parent)
    w.click(".folder-pick-row button", "Choose Folder…")
    w.wait_text(".folder-pick-path", parent)
    check(w.exists(".platform-btn-active") is not None, "no platform choice on the form")
    w.click(".new-project-panel > button", "Create Project")
    w.wait_text(".ws-proj-name", "Weather Pro")
    w.check_no_errors("the picker")


def app_step(w, sb, logo, folder):
    stage(w, "App")
    show_step(w, "App")
    sb.answer_dialog(logo)
    w.click(".step-app button", "Choose Icon…")
    w.find(".logo-upload-row img.logo-thumb")
    check_local_images(w, ".logo-upload-row img", 1, "the icon preview")
    # The identifiers agree: both bundle fields and the package check across the project.
    ios = w.read("[...document.querySelectorAll('.step-app input')][2].value")
    android = w.read("[...document.querySelectorAll('.step-app input')][3].value")
    check(ios == android == "com.ortavela.weatherpro", "identifiers: %r / %r" % (ios, android))
    w.wait_text(".check-row.check-ok .check-label", "Code and .env agree")
    w.screenshot("02-app")
    state = read_project(folder)
    check(state.get("logoPath", state.get("logo_path", "")).endswith(".png") or "logo" in json.dumps(state),
          "the icon is not in the project file")
    w.check_no_errors("the App step")


def version_step(w):
    stage(w, "Version")
    show_step(w, "Version")
    before = field_value(w, ".step-version .number-row input")
    w.click(".step-version .number-row button", "Minor")
    wait_value(w, ".step-version .number-row input", "1.1.0")
    w.screenshot("03-version")
    w.check_no_errors("the Version step (%s → 1.1.0)" % before)


def add_sources(w, sb, work, language, colours, captions):
    paths = [write_png(os.path.join(work, "raw", language, "%d.png" % i), 1290, 2796, c)
             for i, c in enumerate(colours, 1)]
    sb.answer_dialog(*paths)
    w.click(".lang-tab-images-row button", "Add Images…")
    w.wait_for("document.querySelectorAll('.source-list .source-item').length === %d" % len(paths),
               "the %s screenshots" % language)
    for i, (title, description) in enumerate(captions):
        item = ".source-list .source-item:nth-child(%d)" % (i + 1)
        w.type(item + ' input[placeholder^="Title"]', title)
        w.type(item + ' input[placeholder^="Short description"]', description)
        wait_value(w, item + ' input[placeholder^="Title"]', title)
        wait_value(w, item + ' input[placeholder^="Short description"]', description)
    check_local_images(w, ".source-list img", len(paths), "the %s screenshots" % language)


def languages_step(w, sb, work):
    stage(w, "Languages")
    show_step(w, "Languages")
    add_sources(w, sb, work, "en", [(200, 80, 60), (60, 160, 90)],
                [("Forecasts at a glance", "Ten days ahead"), ("Live radar", "Rain before it falls")])
    w.click(".lang-tab-add")
    w.click(".lang-picker-item", "French\nfr-FR")
    w.wait_for("(() => { const t = document.querySelector('.lang-tab-active .lang-tab-name');"
               " return !!t && t.textContent === 'French'; })()", "the French tab")
    add_sources(w, sb, work, "fr", [(90, 60, 200), (220, 180, 40)],
                [("La météo d'un coup d'œil", "Dix jours à l'avance"), ("Radar en direct", "La pluie avant qu'elle tombe")])
    w.screenshot("04-languages")
    w.check_no_errors("the Languages step")


def screenshots_step(w, folder):
    stage(w, "Screenshots")
    show_step(w, "Screenshots")
    check(not w.exists(".notice-card"), "the Screenshots step still misses sources: " + (w.text(".notice-card") or ""))
    w.click(".generate-row button", "Generate Manual")
    w.wait_for("document.querySelectorAll('.preview-grid img.preview-img').length > 0", "the generated previews",
               timeout=240)
    w.find(".generate-row button", "Generate Manual", timeout=240)  # the run has ended
    check(not w.exists(".error-card"), "the generation failed: %s" % w.text(".error-card"))
    count = w.read("document.querySelectorAll('.preview-grid img.preview-img').length")
    check_local_images(w, ".preview-grid img.preview-img", count, "the generated previews")
    w.screenshot("05-screenshots")
    w.check_no_errors("the Screenshots step")


def store_text_step(w):
    stage(w, "Store text")
    show_step(w, "Store text")
    texts = {
        "English": ("Weather Pro shows the forecast for the next ten days.", "weather,forecast,radar"),
        "French": ("Weather Pro montre la météo des dix prochains jours.", "météo," * 20),  # over 100
    }
    for language, (description, keywords) in texts.items():
        w.click(".lang-tab-bar .lang-tab", language)
        w.wait_for("(() => { const t = document.querySelector('.lang-tab-bar .lang-tab-active .lang-tab-name');"
                   " return !!t && t.textContent === %s; })()" % json.dumps(language), "the %s tab" % language)
        w.type('textarea[aria-label="Description"]', description)
        w.type('input[aria-label="Keywords"]', keywords)
        wait_value(w, 'textarea[aria-label="Description"]', description)
        wait_value(w, 'input[aria-label="Keywords"]', keywords)
    # French is active: its keywords are over the limit and the counter says so.
    over = w.read("(() => { const f = document.querySelector('input[aria-label=\"Keywords\"]').closest('.settings-field');"
                  " const c = f.querySelector('.char-count'); return [c.className, c.textContent]; })()")
    check("char-over" in over[0] and over[1] == "%d/100" % len("météo," * 20), "the keywords counter: %r" % over)
    w.screenshot("06-store-text")
    w.click(".lang-tab-bar .lang-tab", "English")
    wait_value(w, 'textarea[aria-label="Description"]', texts["English"][0])
    w.check_no_errors("the Store text step")
    return texts


def reopen(binary, sb, shots, folder, texts):
    stage(None, "reopen")
    w = Window(binary, sb, shots, "journey", log_name="program-again")
    try:
        w.click(".picker-recent-item", "weatherpro")
        w.wait_text(".ws-proj-name", "Weather Pro")
        show_step(w, "Version")
        wait_value(w, ".step-version .number-row input", "1.1.0")
        show_step(w, "Store text")
        w.click(".lang-tab-bar .lang-tab", "French")
        wait_value(w, 'textarea[aria-label="Description"]', texts["French"][0])
        show_step(w, "App")
        check_local_images(w, ".logo-upload-row img", 1, "the icon preview after reopening")
        w.screenshot("07-reopened")
        w.check_no_errors("the reopened window")
    finally:
        code = w.close()
    check(code == 0, "the reopened window ended with code %s:\n%s" % (code, w.program_log()))


def main():
    binary, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(shots, exist_ok=True)
    for name in os.listdir(shots):
        if name.startswith("journey-") and name.endswith(".png"):
            os.remove(os.path.join(shots, name))  # an earlier run's pictures prove nothing
    sb = Sandbox()
    ok = False
    w = None
    try:
        parent = os.path.join(sb.work, "projects")
        os.makedirs(parent)
        folder = os.path.join(parent, "weatherpro")
        logo = write_png(os.path.join(sb.work, "art", "logo.png"), 1024, 1024, (30, 120, 220))
        w = Window(binary, sb, shots, "journey")
        create_project(w, sb, parent)
        app_step(w, sb, logo, folder)
        version_step(w)
        languages_step(w, sb, sb.work)
        screenshots_step(w, folder)
        texts = store_text_step(w)
        code = w.close()
        check(code == 0, "the window ended with code %s" % code)
        reopen(binary, sb, shots, folder, texts)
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
    try:
        sys.exit(main())
    except JourneyError as e:
        print("journey failed: %s" % e, file=sys.stderr)
        sys.exit(1)

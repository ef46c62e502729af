"""A new user's release in the real program: the picker creates "Weather Pro" for
iOS and Android, each step's page is filled in through clicks and typing, both
stores get the first release; once it is live the user raises the version,
builds and submits the second one, which lands on a new version and never on the
live one; the window is closed and opened again, and the project is as it was
left.

Usage: release_journey.py BINARY SHOTS_DIR
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import FakeAndroid, JourneyError, Sandbox, StoreFakeServer, Window, run_journey, write_png  # noqa: E402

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
    logo_path = read_project(folder).get("logo_path", "")
    check(logo_path.startswith(folder) and os.path.isfile(logo_path), "the icon in the project file: %r" % logo_path)
    w.check_no_errors("the App step")


def version_step(w):
    stage(w, "Version")
    show_step(w, "Version")
    before = field_value(w, ".step-version .number-row input")
    # A version that is not one is shown as such, and kept as typed until mended.
    w.type(".step-version .number-row input", "1.x")
    w.wait_text(".step-version .hint-error", "Use one to three numbers separated by dots")
    w.type(".step-version .number-row input", before)
    w.wait_gone(".step-version .hint-error")
    w.click(".step-version .number-row button", "Minor")
    wait_value(w, ".step-version .number-row input", "1.1.0")
    w.screenshot("04-version")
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
    w.screenshot("05-languages")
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
    w.screenshot("06-screenshots")
    w.check_no_errors("the Screenshots step")


VERSION_CODE = ("(() => { const f = [...document.querySelectorAll('.step-version .settings-field')].find((x) => {"
                " const l = x.querySelector('label'); return !!l && l.textContent === 'Android versionCode'; });"
                " return f ? Number(f.querySelector('input').value) : null; })()")


def version_code(w):
    return w.read(VERSION_CODE)


def build_step(w, folder):
    stage(w, "Build")
    show_step(w, "Version")
    code_before = int(version_code(w))
    show_step(w, "Build")
    w.click(".step-build button", "Build AAB (Google Play)")
    # The drawer streams the build's log while it runs.
    w.wait_text(".drawer-log", "dx: building", timeout=120)
    w.screenshot("07-build-running")
    w.wait_for("[...document.querySelectorAll('.step-build button')].some((b) => "
               "b.innerText.trim() === 'Build AAB (Google Play)' && !b.disabled)", "the build to end", timeout=300)
    check(w.exists(".drawer-chip-active") and "finished" in w.text(".drawer-chip-active"),
          "the build did not finish: %s\n%s" % (w.text(".drawer-bar"), w.text(".drawer-log")[-3000:]))
    bundles = [os.path.join(d, n) for d, _, names in os.walk(folder) for n in names if n.endswith(".aab")]
    check(bundles, "no AAB in the project after the build")
    verified = subprocess.run(["jarsigner", "-verify", bundles[0]], capture_output=True, text=True, timeout=120)
    check("jar verified" in verified.stdout, "the AAB is not signed: %s%s" % (verified.stdout, verified.stderr))
    w.screenshot("08-build")
    show_step(w, "Version")
    w.wait_for("%s > %d" % (VERSION_CODE, code_before), "the version code to rise above %d" % code_before)
    w.check_no_errors("the Build step")
    return code_before  # the bundle's own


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
    w.screenshot("09-store-text")
    # The user shortens them; then both languages get Play's one-liner and the support address.
    texts["French"] = (texts["French"][0], "météo,prévisions,radar")
    w.type('input[aria-label="Keywords"]', texts["French"][1])
    wait_value(w, 'input[aria-label="Keywords"]', texts["French"][1])
    check(not w.exists(".char-count.char-over"), "a counter is still over its limit")
    for language, short in (("French", "La météo des dix prochains jours"), ("English", "Ten days of weather")):
        w.click(".lang-tab-bar .lang-tab", language)
        w.wait_for("(() => { const t = document.querySelector('.lang-tab-bar .lang-tab-active .lang-tab-name');"
                   " return !!t && t.textContent === %s; })()" % json.dumps(language), "the %s tab" % language)
        w.type('input[aria-label="Short description"]', short)
        wait_value(w, 'input[aria-label="Short description"]', short)
        w.type('textarea[aria-label="What\'s new"]', "First release" if language == "English" else "Première version")
    w.type('input[aria-label="Support URL"]', "https://weather.example/support")
    wait_value(w, 'input[aria-label="Support URL"]', "https://weather.example/support")
    wait_value(w, 'textarea[aria-label="Description"]', texts["English"][0])
    w.check_no_errors("the Store text step")
    return texts


def check_row_ok(w, label, timeout=60):
    w.wait_for("[...document.querySelectorAll('.check-row.check-ok .check-label')].some((e) => e.textContent === %s)"
               % json.dumps(label), "the %r check to pass" % label, timeout)


def field_in_card(title, label, nth=0):
    """A script giving the input of the field labelled `label` in the card headed `title`."""
    return ("js:(() => { const c = [...document.querySelectorAll('.ws-content .card')].find((k) => {"
            " const h = k.querySelector('h2'); return !!h && h.textContent === %s; });"
            " if (!c) return null;"
            " const f = [...c.querySelectorAll('.build-config-field')].filter((x) => {"
            "   const l = x.querySelector('label'); return !!l && l.textContent === %s; })[%d];"
            " return f ? f.querySelector('input, textarea') : null; })()" % (json.dumps(title), json.dumps(label), nth))


def button_in_card(title, text):
    return ("js:(() => { const c = [...document.querySelectorAll('.ws-content .card')].find((k) => {"
            " const h = k.querySelector('h2'); return !!h && h.textContent === %s; });"
            " return c ? [...c.querySelectorAll('button')].find((b) => b.innerText.trim() === %s) : null; })()"
            % (json.dumps(title), json.dumps(text)))


def card_text(w, title):
    return w.read("(() => { const c = [...document.querySelectorAll('.ws-content .card')].find((k) => {"
                  " const h = k.querySelector('h2'); return !!h && h.textContent === %s; });"
                  " return c ? c.innerText : ''; })()" % json.dumps(title))


def wait_card_text(w, title, text, timeout=60):
    w.wait_for("(() => { const c = [...document.querySelectorAll('.ws-content .card')].find((k) => {"
               " const h = k.querySelector('h2'); return !!h && h.textContent === %s; });"
               " return !!c && c.innerText.includes(%s); })()" % (json.dumps(title), json.dumps(text)),
               "%r in the %s card" % (text, title), timeout)


def openssl_key(args, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["openssl", "genpkey"] + args + ["-out", path], check=True, capture_output=True, timeout=120)
    with open(path) as f:
        return f.read()


def accounts_step(w, sb, folder, fake):
    stage(w, "Accounts")
    show_step(w, "Accounts")
    # The upload keystore, made by the real keytool, its password in the private keyring.
    upload = "Android upload key"
    keys = os.path.join(sb.home, "keys")
    for label, value in (("Name", "Ada Weather"), ("Organisation", "Ortavela Weather"), ("Country code", "CH"),
                         ("Keystore password", "journey-secret-1"), ("Repeat password", "journey-secret-2")):
        w.type(field_in_card(upload, label), value)
    # A mistyped repeat is refused with a clear text, and nothing is made.
    w.click(button_in_card(upload, "Create keystore"))
    wait_card_text(w, upload, "The passwords don't match.")
    check(not os.path.isdir(keys) or not any(n.endswith(".jks") for n in os.listdir(keys)),
          "a keystore was made from mismatched passwords")
    w.type(field_in_card(upload, "Repeat password"), "journey-secret-1")
    w.click(button_in_card(upload, "Create keystore"))
    check_row_ok(w, "Upload keystore", timeout=120)
    check_row_ok(w, "Keystore password")
    stores = [n for n in os.listdir(keys) if n.endswith((".jks", ".keystore"))] if os.path.isdir(keys) else []
    check(stores, "no keystore in the keys folder %s" % keys)

    # The App Store Connect key, made by the real openssl, chosen through its card.
    p8 = os.path.join(sb.work, "Downloads", "AuthKey_JRNY4KEY12.p8")
    openssl_key(["-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"], p8)
    # From here on App Store Connect takes only tokens this key signed, as the service does.
    fake.command("key JRNY4KEY12 " + p8)
    sb.answer_dialog(p8)
    w.click(button_in_card("Apple", "Choose .p8…"))
    w.wait_for("(() => { const e = %s; return !!e && e.value === 'JRNY4KEY12'; })()"
               % field_in_card("Apple", "Key ID")[3:], "the Key ID from the file name")
    w.type(field_in_card("Apple", "Issuer ID"), "57246542-96fe-1a63-e053-0824d011072a")
    w.click(button_in_card("Apple", "Save and test"))

    # The service account's key: a real RSA key in the JSON Google hands out.
    rsa = openssl_key(["-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"],
                      os.path.join(sb.work, "Downloads", "rsa.pem"))
    account = os.path.join(sb.work, "Downloads", "weather-pro-play.json")
    with open(account, "w") as f:
        json.dump({"type": "service_account", "project_id": "weather-pro", "private_key_id": "0123abcd",
                   "private_key": rsa, "client_email": "release@weather-pro.iam.gserviceaccount.com",
                   "client_id": "100000000000000000001", "token_uri": "https://oauth2.googleapis.com/token"}, f)
    sb.answer_dialog(account)
    w.click(button_in_card("Google Play", "Choose JSON…"))
    wait_card_text(w, "Google Play", "release@weather-pro.iam.gserviceaccount.com")
    w.click(button_in_card("Google Play", "Save and test"))

    wait_card_text(w, "Apple", "Connected · com.ortavela.weatherpro found", timeout=120)
    wait_card_text(w, "Google Play", "Connected · can edit com.ortavela.weatherpro", timeout=120)
    # The encrypted backup of the keys folder, restored here with the command the page gives.
    backup = os.path.join(sb.work, "Backups", "weather-keys.enc")
    os.makedirs(os.path.dirname(backup))
    w.type(field_in_card("Backup", "Backup password"), "backup-secret-1")
    w.type(field_in_card("Backup", "Repeat password"), "backup-secret-1")
    sb.answer_dialog(backup)
    w.click(button_in_card("Backup", "Export encrypted backup…"))
    check_row_ok(w, "Encrypted backup of your keys", timeout=120)
    restored = subprocess.run(
        ["bash", "-c", 'openssl enc -d -aes-256-cbc -pbkdf2 -pass env:MQ_BACKUP_PASS -in "$1" | tar tz', "restore",
         backup], capture_output=True, text=True, timeout=120, env=dict(os.environ, MQ_BACKUP_PASS="backup-secret-1"))
    names = restored.stdout.split()
    for wanted in ("upload.jks", "AuthKey_JRNY4KEY12.p8", "weather-pro-play.json"):
        check(any(n.endswith(wanted) for n in names), "%s is not in the backup: %r %s" % (wanted, names, restored.stderr))
    w.screenshot("03-accounts")
    w.check_no_errors("the Accounts step")


def release_stage(store, heading):
    """A script giving the release stage headed `heading` in the card of `store`."""
    return ("[...document.querySelectorAll('.platform-card')].filter((c) => c.querySelector('h2').textContent === %s)"
            ".flatMap((c) => [...c.querySelectorAll('.release-stage')])"
            ".find((s) => s.querySelector('h3').textContent === %s)" % (json.dumps(store), json.dumps(heading)))


def project_lock_file(w, folder):
    """The project's lock file as the program names it: in the journey's runtime
    folder, by the first 128 bits of the SHA-256 of the folder's resolved path."""
    import hashlib
    digest = hashlib.sha256(os.path.realpath(folder).encode()).hexdigest()[:32]
    locks = os.path.join(w.sandbox.runtime, "marquelind")
    os.makedirs(locks, mode=0o700, exist_ok=True)
    return os.path.join(locks, digest + ".lock")


def add_release_record(w, folder, record):
    """Adds a release record to the project file as another copy of the program
    does: under the project's advisory lock, written whole and renamed into place."""
    import fcntl
    with open(project_lock_file(w, folder), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        state = read_project(folder)
        state["releases"] = [record] + state.get("releases", [])
        temporary = os.path.join(folder, ".marquelind.json.journey")
        with open(temporary, "w") as f:
            json.dump(state, f, indent=2, ensure_ascii=False)
        os.replace(temporary, os.path.join(folder, "marquelind.json"))


def history_has(version, store, action):
    """A script: whether the history holds a row of the store, version and action."""
    return ("[...document.querySelectorAll('table.history tbody tr')].some((r) => {"
            " const c = [...r.querySelectorAll('td')].map((d) => d.textContent);"
            " return c[1] === %s && c[2].split(' ')[0] === %s && c[3].startsWith(%s); })"
            % (json.dumps(store), json.dumps(version), json.dumps(action)))


def run_stage(w, store, heading, button, timeout=240, expect="publish-success", done=None):
    """Clicks the stage's button and waits until its pill shows the outcome; the pill.
    `done`, a script, says when a run that ends as the one before did has ended."""
    stage_js = release_stage(store, heading)
    pill = "(() => { const s = %s; const p = s && s.querySelector('.publish-status-row .publish-status');" \
           " return p ? [p.className, p.textContent] : null; })()" % stage_js
    # The pill may still show an earlier run's outcome just after the click: the
    # outcome waited for is a new one.
    before = json.dumps(w.read(pill))
    w.click("js:(() => { const s = %s; return s ? [...s.querySelectorAll('button')].find((b) =>"
            " b.innerText.trim() === %s) : null; })()" % (stage_js, json.dumps(button)))
    if done is None:
        w.wait_for("(() => { const p = %s; return !!p && (p[0].includes('publish-success') ||"
                   " p[0].includes('publish-error')) && JSON.stringify(p) !== JSON.stringify(%s); })()"
                   % (pill, before), "%s %s to end" % (store, heading), timeout)
    else:
        w.wait_for("(() => { const p = %s; return !!p && (p[0].includes('publish-success') ||"
                   " p[0].includes('publish-error')) && (%s); })()" % (pill, done),
                   "%s %s to end" % (store, heading), timeout)
    result = w.read(pill)
    check(expect in result[0], "%s %s: %s\n%s" % (store, heading, result[1], (w.text(".drawer") or "")[-3000:]))
    return result[1]


def submit_step(w, folder):
    stage(w, "Submit")
    show_step(w, "Submit")
    pills = {}
    pills["Play listing"] = run_stage(w, "Google Play", "1 · Listing", "Upload listing")
    pills["Play release"] = run_stage(w, "Google Play", "2 · Release", "Release AAB")
    pills["App Store listing"] = run_stage(w, "App Store", "1 · Listing", "Upload listing")
    w.click("js:(() => { const s = %s; return s ? s.querySelector('label.toggle-row input') : null; })()"
            % release_stage("App Store", "3 · App Review"))
    # Here no IPA can be built or uploaded (that needs a Mac): App Review says so.
    refused = run_stage(w, "App Store", "3 · App Review", "Submit for review", expect="publish-error")
    check(refused == "No build to submit — upload an IPA first.", "App Review without a build: %r" % refused)
    # The Mac that uploaded build 2 records it in the shared project file; the
    # window's watch picks the record up and App Review then submits that build.
    add_release_record(w, folder, {"at": "2026-12-26 22:00", "platform": "ios", "version": "1.1.0", "build": 2,
                                "action": "Uploaded build"})
    w.wait_for("[...document.querySelectorAll('table.history tbody tr')].some((r) => r.innerText.includes('Uploaded build'))",
               "the Mac's upload record in the history")
    pills["App Review"] = run_stage(w, "App Store", "3 · App Review", "Submit for review")
    print("journey: " + "; ".join("%s: %s" % kv for kv in pills.items()), flush=True)
    check(pills["Play release"].endswith("on internal"), "the Play release pill: %r" % pills["Play release"])
    check("submitted for review" in pills["App Review"], "the App Review pill: %r" % pills["App Review"])
    # What the stores hold now, read back from both.
    w.click(button_in_card("In the stores now", "Refresh from the stores"))
    wait_card_text(w, "In the stores now", "Updated ", timeout=120)
    status = card_text(w, "In the stores now")
    print("journey: in the stores now: " + " / ".join(status.splitlines()), flush=True)
    check("App Store" in status and "Google Play" in status and "1.1.0" in status,
          "the store status card: %r" % status)
    # The release records, in the page and in the project file.
    w.wait_for("document.querySelectorAll('table.history tbody tr').length >= 2", "the release records")
    history = w.read("[...document.querySelectorAll('table.history tbody tr')].map((r) => r.innerText)")
    check(any("Released to internal" in r for r in history), "no Play release in the history: %r" % history)
    check(any("Submitted for review" in r for r in history), "no App Review in the history: %r" % history)
    releases = read_project(folder).get("releases", [])
    check({r.get("platform") for r in releases} >= {"android", "ios"}, "the project's releases: %r" % releases)
    w.screenshot("10-submit")
    w.check_no_errors("the Submit step")


def second_release(w, folder, fake):
    """The first release is live in both stores; the user raises the version,
    builds again and submits 1.2.0 to both."""
    stage(w, "second release")
    fake.command("release")
    show_step(w, "Version")
    wait_value(w, ".step-version .number-row input", "1.1.0")
    w.click(".step-version .number-row button", "Minor")
    wait_value(w, ".step-version .number-row input", "1.2.0")
    w.check_no_errors("the Version step (1.1.0 → 1.2.0)")
    fake.command("bundle %d" % build_step(w, folder))

    stage(w, "Submit 1.2.0")
    show_step(w, "Submit")
    pills = {}
    pills["Play listing"] = run_stage(w, "Google Play", "1 · Listing", "Upload listing",
                                      done=history_has("1.2.0", "Google Play", "Listing uploaded"))
    pills["Play release"] = run_stage(w, "Google Play", "2 · Release", "Release AAB")
    pills["App Store listing"] = run_stage(w, "App Store", "1 · Listing", "Upload listing",
                                           done=history_has("1.2.0", "App Store", "Listing uploaded"))
    add_release_record(w, folder, {"at": "2026-12-27 09:00", "platform": "ios", "version": "1.2.0", "build": 3,
                                "action": "Uploaded build"})
    w.wait_for(history_has("1.2.0", "App Store", "Uploaded build"), "the Mac's 1.2.0 upload record in the history")
    pills["App Review"] = run_stage(w, "App Store", "3 · App Review", "Submit for review")
    print("journey: second release: " + "; ".join("%s: %s" % kv for kv in pills.items()), flush=True)
    check(pills["Play listing"] == "Uploaded" and pills["App Store listing"] == "Uploaded",
          "the listing pills: %r" % pills)
    check(pills["Play release"].startswith("1.2.0 (") and pills["Play release"].endswith("on internal"),
          "the Play release pill: %r" % pills["Play release"])
    check(pills["App Review"] == "1.2.0 (3) submitted for review", "the App Review pill: %r" % pills["App Review"])

    w.click(button_in_card("In the stores now", "Refresh from the stores"))
    w.wait_for("(() => { const c = [...document.querySelectorAll('.ws-content .card')].find((k) => {"
               " const h = k.querySelector('h2'); return !!h && h.textContent === 'In the stores now'; });"
               " return !!c && c.innerText.includes('1.2.0 — prepare for submission'); })()",
               "1.2.0 in the store status card", 120)
    status = card_text(w, "In the stores now")
    print("journey: in the stores now: " + " / ".join(status.splitlines()), flush=True)
    check("1.1.0 — ready for sale" in status, "the live version in the store status card: %r" % status)
    check("internal: 1.2.0" in status, "the second Play release in the store status card: %r" % status)

    # Both releases are in the history, in the page and in the project file.
    for version in ("1.1.0", "1.2.0"):
        for store, action in (("Google Play", "Listing uploaded"), ("Google Play", "Released to internal"),
                              ("App Store", "Listing uploaded"), ("App Store", "Submitted for review")):
            check(w.read(history_has(version, store, action)), "no %s %r of %s in the history" % (store, action, version))
    releases = read_project(folder).get("releases", [])
    check({(r.get("platform"), r.get("version")) for r in releases} >= {("android", "1.1.0"), ("ios", "1.1.0"),
                                                                          ("android", "1.2.0"), ("ios", "1.2.0")},
          "the project's releases: %r" % releases)
    w.screenshot("12-second-release")
    w.check_no_errors("the second release")


def check_second_release_operations(operations):
    """The stores saw the second release go to a version of its own."""
    check(operations.count("appStoreVersions.create") == 1,
          "App Store versions created: %d, not 1" % operations.count("appStoreVersions.create"))
    check("appStoreVersions.update" not in operations, "a version string was changed: %r" % operations)
    check(operations.count("reviewSubmissions.update") == 2, "submissions: %r" % operations)
    check(operations.count("edits.bundles.upload") == 2, "bundle uploads: %r" % operations)


def reopen(binary, sb, shots, folder, texts, env):
    stage(None, "reopen")
    w = Window(binary, sb, shots, "journey", env=env, log_name="program-again")
    try:
        w.click(".picker-recent-item", "weatherpro")
        w.wait_text(".ws-proj-name", "Weather Pro")
        show_step(w, "Version")
        wait_value(w, ".step-version .number-row input", "1.2.0")
        show_step(w, "Store text")
        w.click(".lang-tab-bar .lang-tab", "French")
        wait_value(w, 'textarea[aria-label="Description"]', texts["French"][0])
        show_step(w, "Screenshots")
        w.wait_for("document.querySelectorAll('.preview-grid img.preview-img').length > 0", "the previews again")
        count = w.read("document.querySelectorAll('.preview-grid img.preview-img').length")
        check_local_images(w, ".preview-grid img.preview-img", count, "the previews after reopening")
        show_step(w, "Submit")
        w.wait_for("[...document.querySelectorAll('table.history tbody tr')].some((r) =>"
                   " r.innerText.includes('Submitted for review'))", "the release records after reopening")
        show_step(w, "Accounts")
        check_row_ok(w, "Keystore password")  # read back from the keyring
        show_step(w, "App")
        check_local_images(w, ".logo-upload-row img", 1, "the icon preview after reopening")
        w.screenshot("11-reopened")
        w.check_no_errors("the reopened window")
    finally:
        code = w.close()
    check(code == 0, "the reopened window ended with code %s:\n%s" % (code, w.program_log()))


def main():
    binary, shots, fake_exe, android_exe = (os.path.abspath(a) for a in sys.argv[1:5])
    os.makedirs(shots, exist_ok=True)
    for name in os.listdir(shots):
        if name.startswith("journey-") and name.endswith(".png"):
            os.remove(os.path.join(shots, name))  # an earlier run's pictures prove nothing
    sb = Sandbox()
    ok = False
    w = None
    fake = None
    android = None
    try:
        parent = os.path.join(sb.work, "projects")
        os.makedirs(parent)
        folder = os.path.join(parent, "weatherpro")
        logo = write_png(os.path.join(sb.work, "art", "logo.png"), 1024, 1024, (30, 120, 220))
        sb.start_keyring()
        fake = StoreFakeServer(fake_exe)
        android = FakeAndroid(android_exe, sb)
        env = dict(fake.env(), **android.env())
        w = Window(binary, sb, shots, "journey", env=env)
        create_project(w, sb, parent)
        app_step(w, sb, logo, folder)
        accounts_step(w, sb, folder, fake)
        version_step(w)
        languages_step(w, sb, sb.work)
        screenshots_step(w, folder)
        fake.command("bundle %d" % build_step(w, folder))
        texts = store_text_step(w)
        submit_step(w, folder)
        second_release(w, folder, fake)
        code = w.close()
        check(code == 0, "the window ended with code %s" % code)
        reopen(binary, sb, shots, folder, texts, env)
        operations, violations = fake.finish()
        fake = None
        check(not violations, "requests off the stores' contract:\n  " + "\n  ".join(violations))
        print("journey: store operations " + ", ".join(operations), flush=True)
        check_second_release_operations(operations)
        outside = sb.written_outside()
        check(not outside, "written outside the journey's folders: %r" % outside)
        ok = True
        print("journey: done", flush=True)
    finally:
        if w is not None:
            w.kill()
            if not ok:
                print("--- the program's log ---\n" + w.program_log(), file=sys.stderr)
        if fake is not None:
            fake.finish()
        if android is not None:
            android.finish()
        sb.stop_keyring()
        if ok:
            sb.remove()
        else:
            print("the journey's folders are kept in " + sb.root, file=sys.stderr)
    return 0


if __name__ == "__main__":
    run_journey(main)

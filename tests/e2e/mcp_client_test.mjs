// Starts `marquelind mcp` the way an assistant does, through the official SDK's
// stdio client, with a temporary HOME holding the settings and two projects, and
// checks what the tools answer and what lands in the project file.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const binary = process.env.MQ_BINARY;
assert.ok(binary, "MQ_BINARY names the marquelind executable");

const home = fs.mkdtempSync(path.join(os.tmpdir(), "mq-e2e-"));
const project = path.join(home, "apps", "demo");
const gone = path.join(home, "apps", "gone");
fs.mkdirSync(project, { recursive: true });
fs.writeFileSync(
  path.join(project, "marquelind.json"),
  JSON.stringify(
    {
      app_name: "Demo",
      project_slug: "demo",
      ios_bundle_id: "com.example.demo",
      android_bundle_id: "com.example.demo",
      platform_type: "android",
      version: "1.2.0",
      ios_build_number: 3,
      android_version_code: 7,
      locales: ["en-US", "fr-FR"],
      store_texts: {
        "fr-FR": {
          description: "Une appli",
          keywords: "",
          promo_text: "",
          whats_new: "",
          short_description: "",
        },
      },
    },
    null,
    2,
  ),
);
// A second project with one raw screenshot (a 1×1 PNG) for the screenshot tool,
// exporting only the Android phone size.
const shots = path.join(home, "apps", "shots");
fs.mkdirSync(shots, { recursive: true });
const rawShot = path.join(home, "raw.png");
fs.writeFileSync(
  rawShot,
  Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
    "base64",
  ),
);
fs.writeFileSync(
  path.join(shots, "marquelind.json"),
  JSON.stringify({
    app_name: "Shots",
    project_slug: "shots",
    android_bundle_id: "com.example.shots",
    platform_type: "android",
    version: "1.0.0",
    ios_build_number: 1,
    android_version_code: 1,
    locales: ["en-US"],
    locale_sources: { "en-US": [rawShot] },
    locale_texts: { "en-US": [["Hello", "World"]] },
    export_ios: false,
    export_android: true,
    android_targets: [true, false],
  }),
);
const configDir = path.join(home, ".config", "framequill");
fs.mkdirSync(configDir, { recursive: true });
fs.writeFileSync(
  path.join(configDir, "settings.json"),
  JSON.stringify({ fal_key: "", inference_steps: 28, recent_projects: [project, gone] }),
);

// Only what the server needs: a HOME of our own, and no stray settings of the machine.
const env = { HOME: home, PATH: process.env.PATH ?? "/usr/bin:/bin" };
const transport = new StdioClientTransport({ command: binary, args: ["mcp"], env, cwd: home, stderr: "pipe" });
let stderr = "";
transport.stderr?.on("data", (chunk) => (stderr += chunk));
const client = new Client({ name: "marquelind-e2e", version: "1.0.0" });

function resultJson(result) {
  assert.equal(result.isError, false, result.content?.[0]?.text);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return JSON.parse(result.content[0].text);
}

try {
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: "marquelind", version: "0.1.68" });
  assert.match(client.getInstructions() ?? "", /^Marquelind prepares an app/);
  assert.ok(client.getServerCapabilities()?.tools, "the server offers tools");

  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    [
      "list_projects",
      "get_project",
      "set_app",
      "set_version",
      "set_languages",
      "set_screens",
      "set_store_text",
      "generate_screenshots",
      "build",
    ],
  );
  const again = await client.listTools();
  assert.deepEqual(again.tools, tools);

  const listed = resultJson(await client.callTool({ name: "list_projects", arguments: {} }));
  assert.deepEqual(listed.projects, [
    { app_name: "Demo", platform: "Android", project, version: "1.2.0" },
    { missing: true, project: gone },
  ]);

  const report = resultJson(
    await client.callTool({ name: "get_project", arguments: { project, language: "fr-FR" } }),
  );
  assert.equal(report.app_name, "Demo");
  assert.equal(report.platform, "Android");
  assert.equal(report.project, project);
  assert.deepEqual(Object.keys(report.build_readiness), ["aab", "apk"]);
  assert.deepEqual(report.languages, [
    { code: "en-US", name: "English" },
    { code: "fr-FR", name: "French" },
  ]);
  assert.deepEqual(report.store_text["fr-FR"].description, { chars: 9, limit: 4000, text: "Une appli" });
  assert.deepEqual(report.store_text["en-US"].description, { chars: 0, limit: 4000 });

  const version = resultJson(
    await client.callTool({
      name: "set_version",
      arguments: { project, bump: "minor", android_version_code: 12 },
    }),
  );
  assert.deepEqual(version, {
    android_version_code: 12,
    auto_increment_build: true,
    ios_build_number: 3,
    version: "1.3.0",
  });
  const onDisk = JSON.parse(fs.readFileSync(path.join(project, "marquelind.json"), "utf8"));
  assert.equal(onDisk.version, "1.3.0");
  assert.equal(onDisk.android_version_code, 12);
  assert.equal(onDisk.app_name, "Demo");
  assert.equal(onDisk.store_texts["fr-FR"].description, "Une appli");

  const refused = await client.callTool({ name: "set_version", arguments: { project, version: "one" } });
  assert.equal(refused.isError, true);
  assert.equal(refused.content[0].text, "one is not a version the stores take; use numbers like 1.2.0");
  assert.equal(JSON.parse(fs.readFileSync(path.join(project, "marquelind.json"), "utf8")).version, "1.3.0");

  const unknown = await client.callTool({ name: "nope", arguments: {} });
  assert.equal(unknown.isError, true);
  assert.deepEqual(unknown.content, [{ type: "text", text: "no tool nope" }]);

  const noImages = await client.callTool({ name: "generate_screenshots", arguments: { project } });
  assert.equal(noImages.isError, true);
  assert.equal(
    noImages.content[0].text,
    "No images for locale(s): en-US, fr-FR. Add images in each language tab.",
  );

  const generated = resultJson(
    await client.callTool({ name: "generate_screenshots", arguments: { project: shots } }),
  );
  const phoneFolder = path.join(shots, "fastlane", "metadata", "android", "en-US", "images", "phoneScreenshots");
  assert.deepEqual(generated, {
    files: 1,
    folders: [phoneFolder],
    log: [
      "─── Generating locale: en-US (1 image(s)) ───",
      "[en-US] Processing image 1/1…",
      "Saved: Android Phone [en-US] #1",
      "Done! Manual screenshots generated for 1 locale(s).",
    ],
  });
  assert.equal(fs.readFileSync(path.join(phoneFolder, "01.png")).subarray(1, 4).toString(), "PNG");
  const shotsOnDisk = JSON.parse(fs.readFileSync(path.join(shots, "marquelind.json"), "utf8"));
  assert.deepEqual(shotsOnDisk.output_paths, [["Android Phone [en-US] #1", path.join(phoneFolder, "01.png")]]);
  assert.equal(shotsOnDisk.generated_urls.length, 1);

  await client.ping();
  console.log("MCP client test passed");
} catch (err) {
  if (stderr) console.error("server stderr:\n" + stderr);
  throw err;
} finally {
  await client.close();
  fs.rmSync(home, { recursive: true, force: true });
}

// Starts the test server that joins the media library, through the official SDK's
// stdio client, with a temporary HOME and library folder: the library's nine tools
// follow the host's nine, an idea is planned, found on the calendar and fulfilled
// into a media file added by path.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const binary = process.env.MQ_LIBRARY_BINARY;
assert.ok(binary, "MQ_LIBRARY_BINARY names the test server with the media library");

const home = fs.mkdtempSync(path.join(os.tmpdir(), "mq-e2e-library-"));
const library = path.join(home, "library");
const clip = path.join(home, "media", "intro take.mp4");
fs.mkdirSync(path.dirname(clip), { recursive: true });
fs.writeFileSync(clip, "not really a video");

const env = { HOME: home, ORTAVELA_LIBRARY: library, TZ: "UTC", PATH: process.env.PATH ?? "/usr/bin:/bin" };
const transport = new StdioClientTransport({ command: binary, args: [], env, cwd: home, stderr: "pipe" });
let stderr = "";
transport.stderr?.on("data", (chunk) => (stderr += chunk));
const client = new Client({ name: "marquelind-library-e2e", version: "1.0.0" });

function resultJson(result) {
  assert.equal(result.isError, false, result.content?.[0]?.text);
  return JSON.parse(result.content[0].text);
}

try {
  await client.connect(transport);
  assert.match(client.getInstructions() ?? "", /^Marquelind prepares an app.* The media library is shared by /s);

  const { tools } = await client.listTools();
  assert.equal(tools.length, 18);
  assert.deepEqual(
    tools.slice(9).map((t) => t.name),
    [
      "list_media",
      "get_media",
      "calendar",
      "plan_media",
      "fulfil_plan",
      "set_media_status",
      "set_media_tags",
      "set_media_notes",
      "add_media",
    ],
  );
  assert.equal(tools[0].name, "list_projects");

  const idea = resultJson(
    await client.callTool({
      name: "plan_media",
      arguments: { title: "Intro take", date: "2026-11-04T09:00", notes: "Outline", tags: ["launch"] },
    }),
  );
  assert.match(idea.id, /^plan:\d+-intro-take$/);
  assert.equal(idea.status, "planned");
  assert.equal(fs.readdirSync(library).filter((n) => n.endsWith(".json")).length, 1);

  const week = resultJson(
    await client.callTool({ name: "calendar", arguments: { from: "2026-11-02", to: "2026-11-09" } }),
  );
  assert.deepEqual(week.days.map((d) => d.day), ["2026-11-04"]);
  assert.equal(week.days[0].items[0].id, idea.id);

  const added = resultJson(await client.callTool({ name: "add_media", arguments: { paths: [clip] } }));
  assert.equal(added.added.length, 1);
  const take = added.added[0];
  assert.equal(take.id, "library:" + clip);
  assert.equal(take.title, "intro take");
  assert.deepEqual(take.files, [{ path: clip, role: "video" }]);

  const done = resultJson(await client.callTool({ name: "fulfil_plan", arguments: { plan: idea.id, id: take.id } }));
  assert.deepEqual(done.tags, ["launch"]);
  assert.equal(done.has_notes, true);
  const media = resultJson(await client.callTool({ name: "get_media", arguments: { id: take.id } }));
  assert.equal(media.notes, "Outline");
  assert.equal(media.missing, undefined);

  const after = resultJson(
    await client.callTool({ name: "calendar", arguments: { from: "2026-11-02", to: "2026-11-09" } }),
  );
  assert.deepEqual(after.days, []);
  const gone = await client.callTool({ name: "get_media", arguments: { id: idea.id } });
  assert.equal(gone.isError, true);
  assert.equal(gone.content[0].text, `no item ${idea.id} (list_media gives them)`);

  // The host's tools are still there behind the library's.
  const unknown = await client.callTool({ name: "List_media", arguments: {} });
  assert.deepEqual(unknown.content, [{ type: "text", text: "no tool List_media" }]);

  console.log("MCP library client test passed");
} catch (err) {
  if (stderr) console.error("server stderr:\n" + stderr);
  throw err;
} finally {
  await client.close();
  fs.rmSync(home, { recursive: true, force: true });
}

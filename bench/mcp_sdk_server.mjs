// What a user would write instead of `marquelind mcp`: a stdio server on the MCP
// TypeScript SDK offering the same nine tool descriptors (read from
// MQ_TOOLS_FILE), whose get_project makes the reads ours makes for the same
// report: the settings and the project file, a stat of each screenshot file, a
// listing of the project folder (for built apps), the project's .env files (their
// values go into the report), and the identity sources Cargo.toml and
// Dioxus.toml only while an identity field is blank (ours reads them only then).
// Run by mcp_roundtrip_bench from the folder where tests/e2e installed the SDK
// from its lock file.
import fs from "node:fs";
import path from "node:path";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { CallToolRequestSchema, ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

const tools = JSON.parse(fs.readFileSync(process.env.MQ_TOOLS_FILE, "utf8"));
const server = new Server({ name: "sdk-bench", version: "1.0.0" }, { capabilities: { tools: {} } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  const settingsFile = path.join(process.env.HOME, ".config", "framequill", "settings.json");
  const settings = JSON.parse(fs.readFileSync(settingsFile, "utf8"));
  const folder = request.params.arguments.project;
  const state = JSON.parse(fs.readFileSync(path.join(folder, "marquelind.json"), "utf8"));
  const screens = {};
  for (const code of state.locales) {
    screens[code] = (state.locale_sources[code] || []).map((file, i) => ({
      exists: fs.statSync(file, { throwIfNoEntry: false })?.isFile() ?? false,
      path: file,
      screen: i + 1,
    }));
  }
  const entries = fs.readdirSync(folder);
  const builds = entries.filter((name) => /\.(ipa|aab|apk)$/.test(name));
  const readPairs = (file) => {
    try {
      return fs.readFileSync(file, "utf8").split("\n").filter((l) => l.includes("="));
    } catch {
      return null;
    }
  };
  const sources = { ".env": readPairs(path.join(folder, ".env")) };
  if (entries.includes("fastlane")) sources["fastlane/.env"] = readPairs(path.join(folder, "fastlane", ".env"));
  if (!state.app_name || !state.project_slug || !state.ios_bundle_id || !state.android_bundle_id) {
    for (const name of ["Cargo.toml", "Dioxus.toml"]) sources[name] = readPairs(path.join(folder, name));
  }
  const report = { ...state, builds, recent: settings.recent_projects.includes(folder), screens, sources };
  return { content: [{ type: "text", text: JSON.stringify(report) }] };
});
await server.connect(new StdioServerTransport());

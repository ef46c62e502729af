// What a user would write instead of `marquelind mcp`: a stdio server on the MCP
// TypeScript SDK offering the same nine tool descriptors (read from
// MQ_TOOLS_FILE), whose get_project reads the settings and the project file,
// states each screenshot file, and reads the project's Cargo.toml, Dioxus.toml and
// .env files as ours does (their values go into the report). Run by mcp_roundtrip_bench from the folder where
// tests/e2e installed the SDK from its lock file.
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
  const sources = {};
  for (const name of ["Cargo.toml", "Dioxus.toml", ".env", ".env.local"]) {
    try {
      sources[name] = fs.readFileSync(path.join(folder, name), "utf8").split("\n").filter((l) => l.includes("="));
    } catch {
      sources[name] = null;
    }
  }
  const report = { ...state, recent: settings.recent_projects.includes(folder), screens, sources };
  return { content: [{ type: "text", text: JSON.stringify(report) }] };
});
await server.connect(new StdioServerTransport());

// One tool call through the official SDK's stdio client, the way an assistant
// makes it: node mcp_call.mjs BINARY TOOL ARGUMENTS_JSON. Prints the tool's result
// as JSON on standard output; the server gets this process's environment (the
// journey's own HOME).
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [binary, tool, args] = process.argv.slice(2);
const transport = new StdioClientTransport({ command: binary, args: ["mcp"], env: process.env, stderr: "pipe" });
let stderr = "";
transport.stderr?.on("data", (chunk) => (stderr += chunk));
const client = new Client({ name: "marquelind-journey", version: "1.0.0" });
try {
  await client.connect(transport);
  const result = await client.callTool({ name: tool, arguments: JSON.parse(args) });
  process.stdout.write(JSON.stringify(result) + "\n");
} catch (error) {
  process.stderr.write(`${error}\n${stderr}\n`);
  process.exitCode = 1;
} finally {
  await client.close();
}

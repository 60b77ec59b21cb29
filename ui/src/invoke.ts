// The page's one way to the back end: the window's bridge when the page runs
// in the desktop window, else the loopback host that served it.
import { noteCommand } from "./lib/changes";

interface Bridge {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { pinebox?: Bridge } };
  }
}

// The host hands its token in the fragment; kept for reloads that drop it.
function hostToken(): string {
  const m = /(?:^#|&)token=([^&]*)/.exec(window.location.hash);
  if (m) {
    const token = decodeURIComponent(m[1]);
    sessionStorage.setItem("pinebox-token", token);
    return token;
  }
  return sessionStorage.getItem("pinebox-token") ?? "";
}

function parse(text: string): unknown {
  return text === "" ? null : JSON.parse(text);
}

export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  _options?: unknown,
): Promise<T> {
  return noteCommand(command, send<T>(command, args));
}

async function send<T>(command: string, args: Record<string, unknown>): Promise<T> {
  const bridge = window.webkit?.messageHandlers?.pinebox;
  if (bridge) {
    // The bridge always answers {ok, value}: a rejection keeps the command's
    // own error value rather than becoming a plain Error.
    const reply = parse(String(await bridge.postMessage({ cmd: command, args }))) as {
      ok: boolean;
      value: unknown;
    };
    if (!reply.ok) throw reply.value;
    return reply.value as T;
  }
  const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Pinebox-Token": hostToken() },
    body: JSON.stringify(args),
  });
  const value = parse(await response.text());
  if (!response.ok) throw value;
  return value as T;
}

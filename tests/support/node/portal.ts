import { spawn, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { buildDir } from "./host-process";
import { stopProcess } from "./stop-process";

// A desktop session's portal for one test file: a private session bus, Debian's real
// xdg-desktop-portal frontend on it, and the test tool portal-backend behind the frontend as
// the desktop's GlobalShortcuts implementation, which the test drives as the desktop would.
export interface BackendEvent {
  event: string;
  session?: string;
  shortcuts?: { id: string; description: string; preferred_trigger: string }[];
  [key: string]: unknown;
}

export interface PortalDesktop {
  // What a program started in this session finds: the session bus's address.
  env: NodeJS.ProcessEnv;
  // Sends one backend command (see tests/tools/portal_backend.cpp) and waits until it is done.
  command(line: string): Promise<void>;
  // Writes a command without waiting, for timing.
  send(line: string): void;
  // What the frontend asked of the desktop since the last call.
  taken(): BackendEvent[];
  // Waits until an event of that kind came, and returns all taken so far.
  until(event: string): Promise<BackendEvent[]>;
  // Ends the portal frontend, with every session it held, and starts it again.
  restartFrontend(): Promise<void>;
  stop(): Promise<void>;
}

// No service directory: nothing on this bus starts by activation, so only what the test runs is there.
const BUS_CONFIG = (dir: string) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

const PORTAL_FILE = `[portal]
DBusName=org.freedesktop.impl.portal.desktop.talvanetest
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=talvanetest
`;

function firstLine(child: ChildProcess, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", (line) => {
      lines.close();
      resolve(line.trim());
    });
    child.once("exit", (code) => reject(new Error(`${what} ended with ${code}`)));
  });
}

async function waitForName(env: NodeJS.ProcessEnv, name: string): Promise<void> {
  for (let i = 0; i < 200; i++) {
    const probe = spawn(
      "dbus-send",
      [
        "--session",
        "--print-reply",
        "--dest=org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner",
        `string:${name}`,
      ],
      { env, stdio: ["ignore", "pipe", "ignore"] },
    );
    let out = "";
    probe.stdout!.on("data", (chunk: Buffer) => (out += chunk.toString()));
    await once(probe, "exit");
    if (out.includes("boolean true")) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${name} did not appear on the bus`);
}

export interface SessionBus {
  env: NodeJS.ProcessEnv; // PATH, HOME and DBUS_SESSION_BUS_ADDRESS for programs of this session
  root: string; // a private folder of this bus, removed with it
  stop(): Promise<void>;
}

// A session bus of its own, on which nothing starts by activation.
export async function startSessionBus(): Promise<SessionBus> {
  const root = mkdtempSync(join(tmpdir(), "talvane-bus-"));
  const busDir = join(root, "bus");
  mkdirSync(busDir);
  writeFileSync(join(root, "bus.conf"), BUS_CONFIG(busDir));
  const bus = spawn("dbus-daemon", ["--config-file", join(root, "bus.conf"), "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await firstLine(bus, "dbus-daemon");
  return {
    env: { PATH: process.env.PATH, HOME: root, DBUS_SESSION_BUS_ADDRESS: address },
    root,
    async stop() {
      await stopProcess(bus);
      rmSync(root, { recursive: true, force: true });
    },
  };
}

export async function startPortalDesktop(): Promise<PortalDesktop> {
  const session = await startSessionBus();
  const { env, root } = session;
  const portals = join(root, "portals");
  mkdirSync(portals);
  writeFileSync(join(portals, "talvanetest.portal"), PORTAL_FILE);

  const backend = spawn(join(buildDir(), "portal-backend"), [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const events: BackendEvent[] = [];
  let wake: (() => void) | undefined;
  createInterface({ input: backend.stdout! }).on("line", (line) => {
    events.push(JSON.parse(line) as BackendEvent);
    wake?.();
  });
  const next = async (pick: (e: BackendEvent) => boolean, what: string): Promise<number> => {
    const deadline = Date.now() + 20000;
    for (;;) {
      const index = events.findIndex(pick);
      if (index >= 0) return index;
      if (Date.now() > deadline) throw new Error(`the portal backend did not report ${what}`);
      await new Promise<void>((r) => {
        wake = r;
        setTimeout(r, 200);
      });
    }
  };
  await next((e) => e.event === "ready", "ready");
  events.splice(0);

  const startFrontend = async () => {
    const frontend = spawn("/usr/libexec/xdg-desktop-portal", ["--replace"], {
      env: { ...env, XDG_CURRENT_DESKTOP: "talvanetest", XDG_DESKTOP_PORTAL_DIR: portals },
      stdio: "ignore",
    });
    await waitForName(env, "org.freedesktop.portal.Desktop");
    return frontend;
  };
  let frontend = await startFrontend();

  // Acknowledgements are taken out of the record as they are waited for.
  const acknowledged = async () => {
    const index = await next((e) => e.event === "done" || e.event === "failed", "a command's end");
    const [ack] = events.splice(index, 1);
    if (ack.event === "failed") throw new Error(`portal backend: ${ack.command}: ${ack.error}`);
  };
  return {
    env,
    async command(line) {
      backend.stdin!.write(`${line}\n`);
      await acknowledged();
    },
    send(line) {
      backend.stdin!.write(`${line}\n`);
    },
    taken() {
      return events.splice(0).filter((e) => e.event !== "done");
    },
    async until(event) {
      await next((e) => e.event === event, event);
      return events.splice(0).filter((e) => e.event !== "done");
    },
    async restartFrontend() {
      await stopProcess(frontend);
      frontend = await startFrontend();
    },
    async stop() {
      await stopProcess(frontend);
      await stopProcess(backend);
      await session.stop();
    },
  };
}

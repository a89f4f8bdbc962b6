import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { AccessToken, TokenVerifier } from "livekit-server-sdk";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { launchLabBrowser, openConsole, toneWav } from "../../support/node/lab-browser.ts";
import { spawnRoomServer, type RoomServer } from "../../support/node/livekit-server.ts";
import { LAB_KEY, LAB_SECRET } from "../../support/node/passes.ts";

// scripts/lab as a user runs it, in a process group of its own so that what it leaves behind
// can be told; it holds the lab's fixed ports, so the run needs a network namespace of its own.
// Every run gets a private HOME and configuration folder: the real user's key file is never
// touched.

const home = mkdtempSync(join(tmpdir(), "lab-script-"));
afterAll(() => rmSync(home, { recursive: true, force: true }));

interface Lab {
  script: ChildProcess;
  output(): string;
  exited: Promise<number | null>;
}

const labs: Lab[] = [];
const rooms: RoomServer[] = [];
afterEach(async () => {
  for (const lab of labs.splice(0)) {
    try {
      process.kill(-lab.script.pid!, "SIGKILL");
    } catch {
      // Already gone.
    }
  }
  await Promise.all(rooms.splice(0).map((room) => room.stop("SIGKILL")));
});

function startLab(env: NodeJS.ProcessEnv, args: string[] = []): Lab {
  const script = spawn("scripts/lab", args, {
    env: { PATH: process.env.PATH, HOME: join(home, "home"), ...env },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let output = "";
  script.stdout!.on("data", (chunk) => (output += chunk));
  script.stderr!.on("data", (chunk) => (output += chunk));
  const exited = new Promise<number | null>((resolve) => script.once("exit", (code) => resolve(code)));
  const lab = { script, output: () => output, exited };
  labs.push(lab);
  return lab;
}

// The first start runs setup and the build, which on a busy machine takes a while.
async function ready(lab: Lab) {
  await expect
    .poll(() => lab.output().includes("lab: open http://127.0.0.1:17883/") || lab.script.exitCode !== null, {
      timeout: 200000,
    })
    .toBe(true);
  expect(lab.script.exitCode, lab.output()).toBeNull();
}

// The processes of a group, with their command lines.
function group(pgid: number): { pid: number; command: string }[] {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .flatMap((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        if (Number(fields[2]) !== pgid) return [];
        return [{ pid: Number(pid), command: readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ") }];
      } catch {
        return [];
      }
    });
}

// Resolves with the script's exit code once the script and all it started are gone; the script
// leads its group, so an empty group says both.
async function ended(lab: Lab): Promise<number | null> {
  await expect.poll(() => group(lab.script.pid!), { timeout: 40000 }).toEqual([]);
  return lab.exited;
}

const keyFileOf = (config: string) => join(config, "talvane", "lab-keys");
const readPair = (file: string) => {
  const [key, secret] = readFileSync(file, "utf8").trimEnd().split(": ");
  return { key, secret };
};

// Whether the server on 17880 takes a pass signed with the pair: the room list needs a valid one.
async function serverTakes(key: string, secret: string): Promise<number> {
  const token = new AccessToken(key, secret, { ttl: 60 });
  token.addGrant({ roomList: true });
  const answer = await fetch("http://127.0.0.1:17880/twirp/livekit.RoomService/ListRooms", {
    method: "POST",
    headers: { Authorization: `Bearer ${await token.toJwt()}`, "Content-Type": "application/json" },
    body: "{}",
  });
  return answer.status;
}

async function seatPass(seat: number): Promise<string> {
  const answer = await fetch(`http://127.0.0.1:17883/seat/${seat}`, { method: "POST", headers: { "X-Talvane": "talvane" } });
  return ((await answer.json()) as string[])[0];
}

const listening = async (port: number) => {
  try {
    await fetch(`http://127.0.0.1:${port}/`);
    return true;
  } catch {
    return false;
  }
};

describe("scripts/lab", () => {
  it(
    "runs LiveKit's server and the seat service on a key pair of this machine and stops both on SIGTERM",
    { timeout: 300000 },
    async () => {
      const config = join(home, "config");
      const lab = startLab({ XDG_CONFIG_HOME: config });
      await ready(lab);

      const file = keyFileOf(config);
      expect(statSync(file).mode & 0o777).toBe(0o600);
      expect(statSync(join(config, "talvane")).mode & 0o777).toBe(0o700);
      const pair = readPair(file);
      expect(pair.secret.length).toBeGreaterThanOrEqual(43);
      expect(await serverTakes(pair.key, pair.secret)).toBe(200);
      // The well-known development pair, which any page on the machine could sign with, is refused.
      expect(await serverTakes("devkey", "secret")).toBe(401);
      expect(lab.output()).not.toContain(pair.secret);
      const commands = group(lab.script.pid!).map((p) => p.command);
      expect(commands.some((c) => c.includes("livekit-server --config lab/livekit/livekit.yaml --key-file"))).toBe(true);
      expect(commands.some((c) => c.includes("talvane-lab"))).toBe(true);
      for (const command of commands) expect(command).not.toContain(pair.secret);

      const browser = await launchLabBrowser(toneWav());
      try {
        await openConsole(browser, 0);
        // A console is connected, so LiveKit's server would wait on a first SIGTERM for it to leave.
        lab.script.kill("SIGTERM");
        await ended(lab);
        expect(await listening(17880)).toBe(false);
        expect(await listening(17883)).toBe(false);
      } finally {
        await browser.close();
      }
    },
  );

  it(
    "keeps its key file across starts and refuses one open to other users, leaving it as it is",
    { timeout: 300000 },
    async () => {
      const config = join(home, "reused");
      const first = startLab({ XDG_CONFIG_HOME: config });
      await ready(first);
      const file = keyFileOf(config);
      const made = readFileSync(file, "utf8");
      first.script.kill("SIGTERM");
      await ended(first);

      // Under HOME when no configuration folder is set.
      const second = startLab({ HOME: join(config, ".."), XDG_CONFIG_HOME: "" });
      await ready(second);
      expect(second.output()).toContain(`made the lab key pair in ${join(home, ".config", "talvane", "lab-keys")}`);
      second.script.kill("SIGTERM");
      await ended(second);

      const again = startLab({ XDG_CONFIG_HOME: config });
      await ready(again);
      expect(again.output()).toContain(`lab key pair from ${file}`);
      expect(readFileSync(file, "utf8")).toBe(made);
      const { key, secret } = readPair(file);
      expect((await new TokenVerifier(key, secret).verify(await seatPass(0))).sub).toBe("Sam");
      expect(await serverTakes(key, secret)).toBe(200);
      again.script.kill("SIGTERM");
      await ended(again);

      chmodSync(file, 0o644);
      const refused = startLab({ XDG_CONFIG_HOME: config });
      expect(await ended(refused), refused.output()).not.toBe(0);
      expect(refused.output()).toContain(`the lab key file ${file} is open to other users (mode 0644)`);
      expect(refused.output()).not.toContain(secret);
      expect(readFileSync(file, "utf8")).toBe(made);
      expect(statSync(file).mode & 0o777).toBe(0o644);
      expect(await listening(17880)).toBe(false);
    },
  );

  it("uses the key pair of the environment settings instead of a key file", { timeout: 300000 }, async () => {
    const config = join(home, "from-env");
    const lab = startLab({ XDG_CONFIG_HOME: config, TALVANE_LAB_KEY: LAB_KEY, TALVANE_LAB_SECRET: LAB_SECRET });
    await ready(lab);
    expect(await serverTakes(LAB_KEY, LAB_SECRET)).toBe(200);
    expect((await new TokenVerifier(LAB_KEY, LAB_SECRET).verify(await seatPass(1))).sub).toBe("Riley");
    expect(() => statSync(join(config, "talvane"))).toThrow();
    for (const { command } of group(lab.script.pid!)) expect(command).not.toContain(LAB_SECRET);
    lab.script.kill("SIGTERM");
    await ended(lab);
  });

  it("leaves 17880 to a server the user runs only when told to", { timeout: 300000 }, async () => {
    rooms.push(await spawnRoomServer({ port: 17880, rtcTcpPort: 17881, rtcUdpPort: 17882 }));
    const refused = startLab({ XDG_CONFIG_HOME: join(home, "external") });
    expect(await ended(refused)).toBe(1);
    expect(refused.output()).toContain("something already listens on 127.0.0.1:17880");

    const lab = startLab({ XDG_CONFIG_HOME: join(home, "external"), TALVANE_LAB_KEY: LAB_KEY, TALVANE_LAB_SECRET: LAB_SECRET }, [
      "--external-room-server",
    ]);
    await ready(lab);
    expect(group(lab.script.pid!).some((p) => p.command.includes("livekit-server"))).toBe(false);
    const browser = await launchLabBrowser(toneWav());
    try {
      await openConsole(browser, 2);
    } finally {
      await browser.close();
    }
    lab.script.kill("SIGTERM");
    await ended(lab);
    expect(await listening(17880)).toBe(true);
  });
});

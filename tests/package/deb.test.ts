import { execFile } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  writeFileSync,
  readFileSync,
  readlinkSync,
  readdirSync,
  rmSync,
  statSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHost, waitFor, type Host } from "../support/node/host-process";
import { descendants } from "../support/node/proc";

// The Debian package as a user meets it: built, checked by Debian's own tools, installed with
// apt, started from its menu entry's command, and purged without a trace.
const exec = promisify(execFile);
const root = fileURLToPath(new URL("../..", import.meta.url));
const deb = join(root, "build-package", "talvane_0.1.0_amd64.deb");
const appId = "local.talvane.pilot";
const iconSizes = [16, 24, 32, 48, 64, 128, 256, 512];

const shipped = [
  "/usr/bin/talvane",
  `/usr/share/applications/${appId}.desktop`,
  `/usr/share/metainfo/${appId}.metainfo.xml`,
  ...iconSizes.map((n) => `/usr/share/icons/hicolor/${n}x${n}/apps/${appId}.png`),
  "/usr/share/man/man1/talvane.1.gz",
  "/usr/share/doc/talvane/copyright",
  "/usr/share/doc/talvane/changelog.gz",
];

async function run(command: string, args: string[], options: { cwd?: string } = {}) {
  return exec(command, args, { maxBuffer: 64 << 20, ...options });
}

// The exit code and all output, for tools whose complaints must be shown rather than thrown.
async function check(command: string, args: string[]): Promise<{ code: number; output: string }> {
  try {
    const { stdout, stderr } = await run(command, args);
    return { code: 0, output: stdout + stderr };
  } catch (error) {
    const e = error as { code?: number; stdout?: string; stderr?: string };
    return { code: typeof e.code === "number" ? e.code : -1, output: `${e.stdout ?? ""}${e.stderr ?? ""}` };
  }
}

// apt-get and dpkg changes need root: as root directly, otherwise through sudo without a prompt.
async function asRoot(args: string[]) {
  const [command, ...rest] = process.getuid?.() === 0 ? args : ["sudo", "-n", ...args];
  try {
    return await run(command, rest, { cwd: dirname(deb) });
  } catch (error) {
    const e = error as { stderr?: string; message: string };
    throw new Error(`cannot run "${args.join(" ")}" as root, so the package cannot be installed here: ${e.stderr || e.message}`, {
      cause: error,
    });
  }
}

async function isInstalled(): Promise<boolean> {
  const { output } = await check("dpkg-query", ["-W", "-f=${db:Status-Status}", "talvane"]);
  return output.trim() === "installed";
}

function field(control: string, name: string): string {
  return new RegExp(`^${name}: (.*)$`, "m").exec(control)?.[1] ?? "";
}

function packageNames(depends: string): string[] {
  return depends
    .split(",")
    .map((d) => d.trim().split(/\s/)[0])
    .sort();
}

// Loaded when present, and the host works without them.
const optional: Record<string, string> = {
  libxcursor1: "libX11 opens it for themed cursors",
};

// The files mapped by a process and all its descendants (the web engine's helpers).
function mappedFiles(pid: number): string[] {
  const files = new Set<string>();
  for (const p of [pid, ...descendants(pid)]) {
    files.add(readlinkSync(`/proc/${p}/exe`));
    for (const line of readFileSync(`/proc/${p}/maps`, "utf8").split("\n")) {
      const path = line.split(/\s+/)[5];
      if (path?.startsWith("/usr/") || path?.startsWith("/lib")) files.add(path);
    }
  }
  return [...files];
}

// The packages owning the files; dpkg knows merged-/usr libraries by their /lib name.
async function owningPackages(files: string[]): Promise<Set<string>> {
  const aliases = files.flatMap((f) => (f.startsWith("/usr/lib/") ? [f, f.slice(4)] : [f]));
  const { output } = await check("dpkg", ["-S", ...aliases]);
  const owners = new Set<string>();
  const owned = new Set<string>();
  for (const line of output.split("\n")) {
    const match = /^([^/]+): (\/.*)$/.exec(line);
    if (!match) continue;
    for (const name of match[1].split(", ")) owners.add(name.split(":")[0]);
    owned.add(match[2]);
  }
  expect(files.filter((f) => !owned.has(f) && !owned.has(f.slice(4)))).toEqual([]);
  return owners;
}

let extracted: string;
beforeAll(async () => {
  await run(join(root, "scripts/package"), []);
  extracted = mkdtempSync(join(tmpdir(), "talvane-deb-"));
  await run("dpkg-deb", ["-x", deb, extracted]);
}, 600_000);
afterAll(() => {
  if (extracted) rmSync(extracted, { recursive: true, force: true });
});

describe("the package file", () => {
  it("holds the host, its entry, metadata, icons, manual, changelog and copyright, and nothing else", async () => {
    const { stdout } = await run("dpkg-deb", ["-c", deb]);
    const files = stdout
      .split("\n")
      .filter((line) => line.startsWith("-"))
      .map((line) => line.slice(line.indexOf("./") + 1));
    expect(files.sort()).toEqual([...shipped].sort());
    expect(stdout).toMatch(/^-rwxr-xr-x root\/root .* \.\/usr\/bin\/talvane$/m);
    // Every folder readable and searchable by all, owned by root.
    for (const line of stdout.split("\n").filter((l) => l.startsWith("d"))) expect(line).toMatch(/^drwxr-xr-x root\/root /);
  });

  it("describes itself with the fields apt and software centres show", async () => {
    const { stdout: control } = await run("dpkg-deb", ["-f", deb]);
    expect(
      Object.fromEntries(["Package", "Version", "Architecture", "Section", "Priority"].map((f) => [f, field(control, f)])),
    ).toEqual({
      Package: "talvane",
      Version: "0.1.0",
      Architecture: "amd64",
      Section: "comm",
      Priority: "optional",
    });
    expect(field(control, "Maintainer")).toMatch(/^[^<>]+ <[^@\s]+@[^@\s]+>$/);
    expect(field(control, "Homepage")).toMatch(/^https:\/\//);
    expect(field(control, "Description")).toBe("push-to-talk voice console for two squads of four");
  });

  it("depends on exactly what dpkg-shlibdeps finds in the shipped binary", async () => {
    const { stdout: control } = await run("dpkg-deb", ["-f", deb, "Depends"]);
    // dpkg-shlibdeps wants a source package around the binary; a minimal one will do.
    const source = mkdtempSync(join(tmpdir(), "talvane-shlibdeps-"));
    try {
      mkdirSync(join(source, "debian"));
      writeFileSync(join(source, "debian/control"), "Source: talvane\n\nPackage: talvane\nArchitecture: any\n");
      const { stdout } = await run("dpkg-shlibdeps", ["-O", join(extracted, "usr/bin/talvane")], { cwd: source });
      const computed = stdout.replace(/^shlibs:Depends=/, "").trim();
      // Versions included: the field is the computed one, not a hand-written list.
      expect(control.trim()).toBe(computed);
      expect(packageNames(control)).toEqual(expect.arrayContaining(["libqt6webenginecore6", "libqt6webenginewidgets6"]));
    } finally {
      rmSync(source, { recursive: true, force: true });
    }
  });

  it("ships a stripped executable", async () => {
    const { stdout } = await run("readelf", ["-S", "--wide", join(extracted, "usr/bin/talvane")]);
    expect(stdout).not.toMatch(/\.symtab|\.debug_/);
  });

  it("ships each icon at the size its folder names, as the very image of icons/icon.ico or icon.icns", () => {
    const containers = Buffer.concat(["icon.ico", "icon.icns"].map((f) => readFileSync(join(root, "icons", f))));
    for (const n of iconSizes) {
      const png = readFileSync(join(extracted, `usr/share/icons/hicolor/${n}x${n}/apps/${appId}.png`));
      expect(png.subarray(1, 4).toString()).toBe("PNG");
      expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([n, n]);
      expect(containers.includes(png)).toBe(true);
    }
  });

  it("states the licence in Debian's machine-readable copyright format, word for word the LICENSE", () => {
    const copyright = readFileSync(join(extracted, "usr/share/doc/talvane/copyright"), "utf8");
    expect(copyright).toMatch(/^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/\n/);
    expect(copyright).toMatch(/^Files: \*\nCopyright: .+\nLicense: Expat$/m);
    const body = copyright.split("\nLicense: Expat\n").at(-1)!;
    const unfolded = body
      .split("\n")
      .map((line) => (line === " ." ? "" : line.slice(1)))
      .join("\n")
      .trim();
    const license = readFileSync(join(root, "LICENSE"), "utf8");
    expect(license).toContain(unfolded);
  });
});

describe("Debian's validators", () => {
  it("lintian reports no error and no warning", async () => {
    const { code, output } = await check("lintian", ["--fail-on", "error,warning", deb]);
    expect(output.split("\n").filter((l) => /^[EW]: /.test(l))).toEqual([]);
    expect(code).toBe(0);
  });

  it("desktop-file-validate accepts the menu entry", async () => {
    expect(await check("desktop-file-validate", [join(extracted, `usr/share/applications/${appId}.desktop`)])).toEqual({
      code: 0,
      output: "",
    });
  });

  // The tree check also finds the entry the metadata launches; --no-net leaves the homepage
  // unasked, as the test machine may have no way out.
  it("appstreamcli accepts the metadata and the entry it launches", async () => {
    const { code, output } = await check("appstreamcli", ["validate-tree", "--no-net", extracted]);
    expect(output).toContain("Validation was successful");
    expect(output).not.toMatch(/^\s*[EW]: /m);
    expect(code).toBe(0);
  });
});

describe("installed with apt, started and purged", () => {
  let listed: string[] = [];
  let host: Host | undefined;

  beforeAll(async () => {
    if (await isInstalled()) await asRoot(["apt-get", "purge", "-y", "talvane"]);
    await asRoot(["apt-get", "install", "-y", "--no-install-recommends", deb]);
    listed = (await run("dpkg", ["-L", "talvane"])).stdout.trim().split("\n");
  }, 300_000);
  afterAll(async () => {
    await host?.stop();
    if (await isInstalled()) await asRoot(["apt-get", "purge", "-y", "talvane"]);
  }, 120_000);

  it("is installed with exactly the files of the package", async () => {
    expect(await isInstalled()).toBe(true);
    const files = listed.filter((path) => statSync(path).isFile());
    expect(files.sort()).toEqual([...shipped].sort());
  });

  it("opens window Talvane with the document from the menu entry's command", async () => {
    const entry = readFileSync(`/usr/share/applications/${appId}.desktop`, "utf8");
    const command = /^Exec=(\S+)$/m.exec(entry)![1];
    const { stdout } = await run("sh", ["-c", `command -v ${command}`]);
    expect(stdout.trim()).toBe("/usr/bin/talvane");

    // The host helpers start $TALVANE_BUILD_DIR/talvane: here the installed one.
    process.env.TALVANE_BUILD_DIR = "/usr/bin";
    host = await startHost({ windowManager: true });
    expect(readlinkSync(`/proc/${host.process.pid}/exe`)).toBe("/usr/bin/talvane");
    const window = await host.windowId();
    expect(window).toMatch(/^\d+$/);
    expect(await host.evaluate("[location.origin, document.title, typeof window.__TALVANE__]")).toEqual([
      "talvane://app",
      "Talvane · Friday Night",
      "object",
    ]);
    // The document may still be parsing when its title is already there.
    const started = host;
    await waitFor(() => started.evaluate<boolean>(`Boolean(document.body?.innerText.includes("PRIVATE PILOT"))`), "the console");
    // The window belongs to the menu entry, so a dock shows the entry's name and icon for it.
    const wmClass = (await exec("xprop", ["-id", window, "WM_CLASS"], { env: host.xserver.env })).stdout;
    expect(wmClass).toContain(`"${/^StartupWMClass=(.+)$/m.exec(entry)![1]}"`);
  });

  // On a machine that never built Talvane, apt brings only the hard dependencies: every file the
  // running host and its web engine map must come from one of them.
  it("maps no file of a package it does not depend on", async () => {
    const closure = new Set(
      (
        await run("apt-cache", [
          "depends",
          "--recurse",
          "--installed",
          "--no-recommends",
          "--no-suggests",
          "--no-conflicts",
          "--no-breaks",
          "--no-replaces",
          "--no-enhances",
          "talvane",
        ])
      ).stdout
        .split("\n")
        .filter((line) => /^[a-z0-9]/.test(line))
        .map((line) => line.split(":")[0]),
    );
    const files = mappedFiles(host!.process.pid!);
    // The web engine's helper process and Qt's X11 platform plugin, loaded at run time.
    expect(files).toEqual(
      expect.arrayContaining(["/usr/lib/qt6/libexec/QtWebEngineProcess", expect.stringMatching(/\/platforms\/libqxcb\.so$/)]),
    );
    const owners = await owningPackages(files);
    const outside: string[] = [];
    for (const name of owners) {
      if (closure.has(name) || name in optional) continue;
      const { stdout } = await run("dpkg-query", ["-W", "-f=${Essential}", name]);
      if (stdout.trim() !== "yes") outside.push(name);
    }
    expect(outside).toEqual([]);
  });

  it("leaves nothing behind when purged", async () => {
    await host?.stop();
    host = undefined;
    await asRoot(["apt-get", "purge", "-y", "talvane"]);
    expect(await isInstalled()).toBe(false);
    expect(listed.filter((path) => existsSync(path) && !statSync(path).isDirectory())).toEqual([]);
    // A folder that stays is another package's (dpkg -S knows it); the package's own are gone.
    for (const folder of listed.filter((path) => existsSync(path))) {
      expect((await check("dpkg", ["-S", folder])).code, `${folder} is still there and nobody's`).toBe(0);
    }
    expect(existsSync("/usr/share/doc/talvane")).toBe(false);
    expect(readdirSync("/var/lib/dpkg/info").filter((f) => f.startsWith("talvane."))).toEqual([]);
  });
});

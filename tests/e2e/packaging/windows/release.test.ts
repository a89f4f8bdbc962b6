// The Windows release as it is handed out: the installer under wine (installed, then removed, as a
// user without administrator rights would), and the Authenticode signatures scripts/sign-windows
// puts on the executable and the installer, checked with a certificate made here for the test.
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir, userInfo } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { runUnderWine, windowsBuildDir } from "../../../support/node/wine";

const msi = () => join(windowsBuildDir(), "talvane-windows-x64.msi");
const exe = () => join(windowsBuildDir(), "release", "talvane.exe");
let work: string;

function run(program: string, args: string[], options: { cwd?: string } = {}) {
  return spawnSync(program, args, { encoding: "utf8", cwd: options.cwd, maxBuffer: 16 << 20 });
}

beforeAll(() => {
  const built = run("cmake", ["--build", windowsBuildDir(), "--target", "windows-release"]);
  expect(built.status, built.stderr).toBe(0);
  work = mkdtempSync(join(tmpdir(), "talvane-release-"));
});

afterAll(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("the installer", () => {
  let prefix: string;
  let home: string;
  const programs = () => join(home, "AppData", "Local", "Programs", "Talvane");
  const shortcut = () => join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "Talvane.lnk");
  const dataFolder = () => join(home, "AppData", "Local", "local.talvane.pilot");

  beforeAll(() => {
    prefix = join(work, "wine");
    home = join(prefix, "drive_c", "users", userInfo().username);
  });

  // wine keeps the Add/Remove Programs entry of a per-user installation under HKLM, Windows
  // under HKCU: the entry is looked for in both.
  function uninstallEntries(): string {
    return ["HKCU", "HKLM"]
      .map((root) => {
        const query = runUnderWine("reg", {
          prefix,
          args: ["query", `${root}\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall`, "/s"],
        });
        return query.stdout;
      })
      .join("\n")
      .split(/\r?\n\r?\n/)
      .filter((entry) => /DisplayName\s+REG_SZ\s+Talvane\s*$/m.test(entry))
      .join("\n");
  }

  it("is a per-user installation that asks for no administrator", () => {
    expect(run("msiinfo", ["suminfo", msi()]).stdout).toMatch(/^Source: 10 /m); // compressed, no elevation
    const properties = run("msiinfo", ["export", msi(), "Property"]).stdout;
    expect(properties).not.toMatch(/^ALLUSERS\t/m);
    expect(properties).toMatch(/^ProductVersion\t0\.1\.0$/m);
    expect(properties).toMatch(/^Manufacturer\ttalvane$/m);
    const shortcuts = run("msiinfo", ["export", msi(), "Shortcut"]).stdout;
    expect(shortcuts).toMatch(/\tTalvane\t.*\[INSTALLDIR\]talvane\.exe\t.*\ttalvane\.ico\t/);
  });

  // Seven programs under wine one after another, each with a minute of its own: on a small, busy
  // machine the two msiexec runs alone can take more than the usual two minutes.
  it(
    "installs talvane.exe, a Start menu entry and an Add/Remove Programs entry, and removes them all but the user's data",
    { timeout: 420000 },
    () => {
      const installed = runUnderWine("msiexec", { prefix, args: ["/i", `Z:${msi().replaceAll("/", "\\")}`, "/qn"] });
      expect(installed.status, installed.stderr).toBe(0);
      expect(readFileSync(join(programs(), "talvane.exe"))).toEqual(readFileSync(exe()));
      expect(existsSync(join(programs(), "README.txt"))).toBe(true);
      // The link names its target in the installation folder.
      expect(readFileSync(shortcut()).toString("latin1")).toMatch(/Programs\\Talvane\\talvane\.exe/);
      const entry = uninstallEntries();
      expect(entry).toMatch(/DisplayVersion\s+REG_SZ\s+0\.1\.0\s*$/m);
      expect(entry).toMatch(/Publisher\s+REG_SZ\s+talvane\s*$/m);
      expect(entry).toMatch(
        /Comments\s+REG_SZ\s+Uninstalling Talvane leaves your settings in %LOCALAPPDATA%\\local\.talvane\.pilot/,
      );

      // What the program wrote for the user while it was installed.
      mkdirSync(dataFolder(), { recursive: true });
      writeFileSync(join(dataFolder(), "Local State"), "{}");

      const removed = runUnderWine("msiexec", { prefix, args: ["/x", `Z:${msi().replaceAll("/", "\\")}`, "/qn"] });
      expect(removed.status, removed.stderr).toBe(0);
      expect(existsSync(programs())).toBe(false);
      expect(existsSync(shortcut())).toBe(false);
      expect(uninstallEntries()).toBe("");
      expect(runUnderWine("reg", { prefix, args: ["query", "HKCU\\Software\\talvane"] }).status).not.toBe(0);
      expect(readFileSync(join(dataFolder(), "Local State"), "utf8")).toBe("{}");
    },
  );
});

describe("signing", () => {
  let certificate: { pkcs12: string; password: string; ca: string };

  // A throwaway root and a code-signing certificate it issued, with the key in a PKCS#12 file.
  beforeAll(() => {
    const dir = join(work, "certificate");
    mkdirSync(dir);
    const openssl = (...args: string[]) => {
      const made = run("openssl", args, { cwd: dir });
      expect(made.status, made.stderr).toBe(0);
    };
    openssl(
      "req",
      "-x509",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-keyout",
      "ca.key",
      "-out",
      "ca.pem",
      "-days",
      "2",
      "-subj",
      "/CN=Talvane Test Root",
      "-addext",
      "basicConstraints=critical,CA:TRUE",
      "-addext",
      "keyUsage=critical,keyCertSign",
    );
    openssl(
      "req",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-keyout",
      "signer.key",
      "-out",
      "signer.csr",
      "-subj",
      "/CN=Talvane Test Signer",
    );
    writeFileSync(
      join(dir, "signer.ext"),
      "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n",
    );
    openssl(
      "x509",
      "-req",
      "-in",
      "signer.csr",
      "-CA",
      "ca.pem",
      "-CAkey",
      "ca.key",
      "-CAcreateserial",
      "-days",
      "2",
      "-extfile",
      "signer.ext",
      "-out",
      "signer.pem",
    );
    writeFileSync(join(dir, "password"), "correct horse battery\n");
    openssl(
      "pkcs12",
      "-export",
      "-inkey",
      "signer.key",
      "-in",
      "signer.pem",
      "-certfile",
      "ca.pem",
      "-passout",
      "file:password",
      "-out",
      "signer.pfx",
    );
    certificate = { pkcs12: join(dir, "signer.pfx"), password: join(dir, "password"), ca: join(dir, "ca.pem") };
  });

  const verify = (file: string) => run("osslsigncode", ["verify", "-in", file, "-CAfile", certificate.ca]);
  const sign = (password: string, ...files: string[]) =>
    run(resolve("scripts/sign-windows"), ["--pkcs12", certificate.pkcs12, "--password-file", password, ...files]);

  it("puts an Authenticode signature by the certificate given on talvane.exe and the installer", () => {
    const files = [join(work, "talvane.exe"), join(work, "talvane.msi")];
    copyFileSync(exe(), files[0]);
    copyFileSync(msi(), files[1]);
    // Without a certificate the release is unsigned.
    for (const file of files) expect(verify(file).status, file).not.toBe(0);
    const signed = sign(certificate.password, ...files);
    expect(signed.status, signed.stderr).toBe(0);
    for (const file of files) {
      const verified = verify(file);
      expect(verified.status, verified.stdout + verified.stderr).toBe(0);
      expect(verified.stdout).toMatch(/Subject: \/CN=Talvane Test Signer/);
      expect(verified.stdout).toMatch(/Signature verification: ok/);
    }
    // Still the same program: it starts and, with no runtime here, ends as before.
    const started = runUnderWine(files[0], { env: { ...process.env, DISPLAY: "" } });
    expect(started.status).toBe(101);
  });

  it("refuses a wrong password and leaves the file as it was", () => {
    const file = join(work, "unsigned.exe");
    copyFileSync(exe(), file);
    const wrong = join(work, "wrong-password");
    writeFileSync(wrong, "wrong\n");
    const refused = sign(wrong, file);
    expect(refused.status).toBe(1);
    expect(refused.stderr).toMatch(/^sign-windows: could not sign .*unsigned\.exe:/);
    expect(refused.stderr).toMatch(/Wrong password/);
    expect(readFileSync(file)).toEqual(readFileSync(exe()));
  });
});

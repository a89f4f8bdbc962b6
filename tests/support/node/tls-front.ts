// A wss front for the lab's server under a test name: an invitation needs a secure named
// address. TLS ends here and the bytes go on to the server's signalling port; media does not
// pass through it (ICE goes to the server's own ports).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { connect, type AddressInfo, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer } from "node:tls";

export const TEST_NAME = "lab.talvane.test";

// Chromium switches that resolve the test name to loopback and accept the test certificate.
export const TEST_NAME_FLAGS = [`--host-resolver-rules=MAP ${TEST_NAME} 127.0.0.1`, "--ignore-certificate-errors"];

// A certificate for the test names, as files (a front in another process reads them).
export function selfSignedFiles(hosts: string[]): { key: string; cert: string } {
  const dir = mkdtempSync(join(tmpdir(), "room-tls-"));
  const files = { key: join(dir, "key.pem"), cert: join(dir, "cert.pem") };
  const names = hosts.map((host) => `DNS:${host}`).join(",");
  execFileSync(
    "openssl",
    [
      ...["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", `/CN=${hosts[0]}`],
      ...["-addext", `subjectAltName=${names}`, "-keyout", files.key, "-out", files.cert],
    ],
    { stdio: "ignore" },
  );
  return files;
}

export interface TlsFront {
  url: string;
  port: number;
  close(): Promise<void>;
}

export async function startTlsFront(targetPort: number): Promise<TlsFront> {
  const open = new Set<Socket>();
  const files = selfSignedFiles([TEST_NAME]);
  const server = createServer({ key: readFileSync(files.key), cert: readFileSync(files.cert) }, (secure) => {
    const plain = connect(targetPort, "127.0.0.1");
    for (const socket of [secure, plain]) {
      open.add(socket);
      socket.once("close", () => open.delete(socket));
    }
    secure.pipe(plain).pipe(secure);
    secure.on("error", () => plain.destroy());
    plain.on("error", () => secure.destroy());
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `wss://${TEST_NAME}:${port}`,
    port,
    // Connections a client left open would hold the close back.
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => resolve());
        for (const socket of open) socket.destroy();
      }),
  };
}

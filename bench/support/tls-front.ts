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

function selfSigned(): { key: string; cert: string } {
  const dir = mkdtempSync(join(tmpdir(), "room-tls-"));
  execFileSync(
    "openssl",
    [
      ...["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", `/CN=${TEST_NAME}`],
      ...["-addext", `subjectAltName=DNS:${TEST_NAME}`, "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem")],
    ],
    { stdio: "ignore" },
  );
  return { key: readFileSync(join(dir, "key.pem"), "utf8"), cert: readFileSync(join(dir, "cert.pem"), "utf8") };
}

export async function startTlsFront(targetPort: number): Promise<{ url: string; close(): Promise<void> }> {
  const open = new Set<Socket>();
  const server = createServer(selfSigned(), (secure) => {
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
    // Connections a client left open would hold the close back.
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => resolve());
        for (const socket of open) socket.destroy();
      }),
  };
}

// LiveKit's distributed mode on a private LAN: Redis on a machine of its own, each node on a
// machine of its own behind a TLS front (the server's signalling has no TLS; a deployment puts
// a proxy in front of it), and the clients' Chromium on the hub, where test names map to the
// nodes' addresses. Every node has the same key pair and the same ports, on its own address.
import type { ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { AccessToken } from "livekit-server-sdk";
import type { Browser } from "playwright-core";
import { chromiumPath, launchChromium, MEDIA_FLAGS } from "./chromium.ts";
import { ANSWERS_SCRIPT, spawnRoomServer, type RoomServer } from "./livekit-server.ts";
import { end, makeLan, type Machine } from "./netns-lan.ts";
import { LAB_KEY, LAB_SECRET } from "./passes.ts";
import { selfSignedFiles } from "./tls-front.ts";

export const NODE_PORTS = { signal: 7880, tcp: 7881, udp: 7882, tls: 7443 } as const;
const REDIS_PORT = 6379;
const START_MS = 20000;

export interface ClusterNode {
  // The name an invitation gives for it, and its address on the LAN.
  host: string;
  address: string;
  url: string;
  // LiveKit's id for it, as Redis knows it.
  id: string;
  machine: Machine;
  server: RoomServer;
}

export interface Cluster {
  nodes: ClusterNode[];
  // Chromium on the hub, capturing `wav`, trusting the fronts' test certificate.
  launchBrowser(wav: string): Promise<Browser>;
  // Puts a room on a node before anyone joins, as an operator would through the room API.
  placeRoom(room: string, node: ClusterNode): Promise<void>;
  // The id of the node Redis says hosts the room ("" when none).
  roomNode(room: string): Promise<string>;
  close(): Promise<void>;
}

// A node's configuration: the lab's settings, but media on the node's own address (the only
// one it offers) and the shared Redis; signalling stays on loopback, behind the TLS front.
export function nodeConfig(address: string, redis: string): string {
  return `port: ${NODE_PORTS.signal}
bind_addresses:
  - 127.0.0.1
rtc:
  tcp_port: ${NODE_PORTS.tcp}
  udp_port: ${NODE_PORTS.udp}
  use_external_ip: false
  node_ip: ${address}
  stun_servers: []
  ips:
    includes:
      - ${address}/32
redis:
  address: ${redis}
turn:
  enabled: false
logging:
  level: info
`;
}

// Terminates TLS and pipes each connection to the node's signalling port.
const TLS_FRONT = `
const fs = require("fs"), net = require("net"), tls = require("tls");
const [key, cert, address, port, to] = process.argv.slice(1);
tls.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (client) => {
  const node = net.connect(Number(to), "127.0.0.1");
  const close = () => (client.destroy(), node.destroy());
  client.pipe(node).pipe(client);
  for (const socket of [client, node]) socket.on("error", close).on("close", close);
}).listen(Number(port), address, () => console.log("listening"));
`;

const CREATE_ROOM = `
fetch(process.argv[1], {
  method: "POST",
  headers: { authorization: "Bearer " + process.env.TOKEN, "content-type": "application/json" },
  body: JSON.stringify({ name: process.argv[2], node_id: process.argv[3] }),
}).then(async (r) => (console.log(await r.text()), process.exit(r.ok ? 0 : 1)), () => process.exit(1));
`;

function waitForLine(child: ChildProcess, pattern: RegExp, what: string): Promise<void> {
  let output = "";
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${output}`)), START_MS);
    const look = (chunk: Buffer) => {
      output += chunk;
      if (pattern.test(output)) {
        clearTimeout(timer);
        resolve();
      }
    };
    child.stdout!.on("data", look);
    child.stderr!.on("data", look);
    child.once("exit", (code) => (clearTimeout(timer), reject(new Error(`${what} ended with ${code}: ${output}`))));
  });
}

// Redis on .2 and the nodes on .11, .12, ...
export async function startCluster(count = 2): Promise<Cluster> {
  const nodeHosts = Array.from({ length: count }, (_, i) => 11 + i);
  const lan = makeLan([2, ...nodeHosts]);
  const [redisMachine, ...nodeMachines] = lan.machines;
  const children: ChildProcess[] = [];
  const nodes: ClusterNode[] = [];
  // Redis's folder and the nodes' configurations, gone with the cluster.
  const dir = mkdtempSync(join(tmpdir(), "cluster-"));
  const close = async () => {
    await Promise.all(nodes.map((node) => node.server.stop("SIGKILL")));
    await Promise.all(children.map(end));
    lan.close();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const redisAddress = `${redisMachine.address}:${REDIS_PORT}`;
    // No password on this closed LAN, so Redis must be told to take connections from it.
    const redis = redisMachine.spawn(
      "redis-server",
      [
        "--bind",
        redisMachine.address,
        "--port",
        String(REDIS_PORT),
        "--protected-mode",
        "no",
        "--save",
        "",
        "--appendonly",
        "no",
        "--dir",
        dir,
      ],
      { stdio: ["ignore", "pipe", "pipe"], env: { PATH: process.env.PATH } },
    );
    children.push(redis);
    await waitForLine(redis, /Ready to accept connections/, "redis-server");

    const hosts = nodeMachines.map((_, i) => `node${i + 1}.talvane.test`);
    const tls = selfSignedFiles(hosts);
    for (const [i, machine] of nodeMachines.entries()) {
      const config = join(dir, `node${i + 1}.yaml`);
      writeFileSync(config, nodeConfig(machine.address, redisAddress));
      const server = await spawnRoomServer({
        port: NODE_PORTS.signal,
        rtcTcpPort: NODE_PORTS.tcp,
        rtcUdpPort: NODE_PORTS.udp,
        config,
        wrap: ["ip", "netns", "exec", machine.netns],
        probe: (address) => machine.run(process.execPath, ["-e", ANSWERS_SCRIPT, address]).then(() => undefined),
      });
      const id = /"nodeID": "([^"]+)"/.exec(server.output())?.[1];
      if (!id) {
        await server.stop("SIGKILL");
        throw new Error(`livekit-server did not say its node id: ${server.output()}`);
      }
      nodes.push({ host: hosts[i], address: machine.address, url: `wss://${hosts[i]}:${NODE_PORTS.tls}`, id, machine, server });
      const front = machine.spawn(
        process.execPath,
        ["-e", TLS_FRONT, tls.key, tls.cert, machine.address, String(NODE_PORTS.tls), String(NODE_PORTS.signal)],
        { stdio: ["ignore", "pipe", "pipe"], env: { PATH: process.env.PATH } },
      );
      children.push(front);
      await waitForLine(front, /listening/, "TLS front");
    }
  } catch (error) {
    await close();
    throw error;
  }

  const hostRules = nodes.map((node) => `MAP ${node.host} ${node.address}`).join(", ");
  return {
    nodes,
    launchBrowser: async (wav) => {
      const browser = await launchChromium(
        [
          ...MEDIA_FLAGS,
          `--use-file-for-fake-audio-capture=${wav}`,
          `--host-resolver-rules=${hostRules}`,
          // The test certificate is trusted only in this browser; the routed page has no
          // address of its own, so Chromium would otherwise keep it from the private LAN.
          "--ignore-certificate-errors",
          "--disable-features=LocalNetworkAccessChecks",
        ],
        { executablePath: lan.hub.wrapper(chromiumPath()) },
      );
      return browser;
    },
    async placeRoom(room, node) {
      const token = new AccessToken(LAB_KEY, LAB_SECRET, { ttl: 60 });
      token.addGrant({ roomCreate: true });
      const api = `http://127.0.0.1:${NODE_PORTS.signal}/twirp/livekit.RoomService/CreateRoom`;
      await node.machine.run(process.execPath, ["-e", CREATE_ROOM, api, room, node.id], {
        PATH: process.env.PATH,
        TOKEN: await token.toJwt(),
      });
    },
    roomNode: async (room) =>
      (
        await lan.hub.run("redis-cli", ["-h", redisMachine.address, "-p", String(REDIS_PORT), "HGET", "room_node_map", room])
      ).trim(),
    close,
  };
}

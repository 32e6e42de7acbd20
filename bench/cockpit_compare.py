#!/usr/bin/env python3
"""Sequential one-client round trips, our hub against Cockpit, in one run.

Ours: HTTP GET /api/v1/osrefinement/version through the hub to the agent, on
one kept-alive connection. Cockpit: a text message on an "echo" channel over
cockpit-ws's WebSocket to cockpit-bridge and back. Both clients are equally
plain (raw sockets, no parsing beyond framing), and the two sides take turns
in blocks so that load on a shared machine falls on both alike. Afterwards,
with both sides idle and connected, the PSS of each side's processes.

Usage: roundtrip.py HUB_PORT TOKEN HUB_PIDS COCKPIT_PORT COCKPIT_WS_PID
(HUB_PIDS: comma-separated hub and agent pids). Prints "key value" lines.
"""
import base64
import os
import socket
import struct
import sys
import time

WARMUP = 300
BLOCK = 500
BLOCKS = 6


class Http:
    """One kept-alive HTTP/1.1 connection to the hub."""

    def __init__(self, port, token, path="/api/v1/osrefinement/version"):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.request = (
            f"GET {path} HTTP/1.1\r\n"
            f"Host: 127.0.0.1:{port}\r\nX-Kestrum-Token: {token}\r\n\r\n"
        ).encode()
        self.buf = b""

    def round_trip(self):
        self.sock.sendall(self.request)
        while b"\r\n\r\n" not in self.buf:
            self.read()
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        if b" 200 " not in lines[0]:
            raise SystemExit(f"hub answered {lines[0]!r}")
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(self.buf) < length:
            self.read()
        body, self.buf = self.buf[:length], self.buf[length:]
        return body

    def read(self):
        data = self.sock.recv(65536)
        if not data:
            raise SystemExit("the hub closed the connection")
        self.buf += data


class CockpitEcho:
    """A WebSocket to cockpit-ws with one open "echo" channel."""

    CHANNEL = b"e1"

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (
                f"GET /cockpit/socket HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                f"Sec-WebSocket-Protocol: cockpit1\r\nOrigin: http://127.0.0.1:{port}\r\n\r\n"
            ).encode()
        )
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self.read()
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise SystemExit(f"cockpit-ws refused the WebSocket: {head[:200]!r}")
        self.control(b'{"command":"init","version":1,"host":"localhost"}')
        self.wait_control(b'"init"')
        self.control(b'{"command":"open","channel":"e1","payload":"echo"}')
        self.wait_control(b'"ready"')
        self.message = self.CHANNEL + b"\nping"

    def control(self, payload):
        self.send(b"\n" + payload)

    def wait_control(self, command):
        while True:
            msg = self.receive()
            if msg.startswith(b"\n") and command in msg:
                return
            if msg.startswith(b"\n") and b'"close"' in msg:
                raise SystemExit(f"cockpit closed: {msg!r}")

    def round_trip(self):
        self.send(self.message)
        while True:
            msg = self.receive()
            if msg == self.message:
                return msg

    def send(self, payload):
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = struct.pack("!BB", 0x81, 0x80 | n)
        else:
            head = struct.pack("!BBH", 0x81, 0x80 | 126, n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def receive(self):
        """The next whole text or binary message (servers do not mask)."""
        while True:
            self.need(2)
            opcode, n = self.buf[0] & 0x0F, self.buf[1] & 0x7F
            at = 2
            if n == 126:
                self.need(4)
                n, at = struct.unpack("!H", self.buf[2:4])[0], 4
            elif n == 127:
                self.need(10)
                n, at = struct.unpack("!Q", self.buf[2:10])[0], 10
            self.need(at + n)
            payload, self.buf = self.buf[at : at + n], self.buf[at + n :]
            if opcode == 0x8:
                raise SystemExit("cockpit-ws closed the WebSocket")
            if opcode in (0x1, 0x2):
                return payload

    def need(self, n):
        while len(self.buf) < n:
            self.read()

    def read(self):
        data = self.sock.recv(65536)
        if not data:
            raise SystemExit("cockpit-ws closed the connection")
        self.buf += data


def block(client, rounds, into):
    for _ in range(rounds):
        start = time.perf_counter_ns()
        client.round_trip()
        into.append(time.perf_counter_ns() - start)


def p50_us(samples):
    return sorted(samples)[len(samples) // 2] / 1000


def descendants(pid):
    found = [pid]
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as f:
            for child in f.read().split():
                found += descendants(int(child))
    return found


def pss_kib(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
    return total


def main():
    hub_port, token, hub_pids, cockpit_port, cockpit_ws = sys.argv[1:6]
    ours = Http(int(hub_port), token)
    body = ours.round_trip()
    print(f"hub version answer: {body[:120].decode(errors='replace')}")
    # The hub's own answer (the plugin list): what the HTTP leg and the hub
    # cost before anything is forwarded to the agent.
    local = Http(int(hub_port), token, "/api/v1/plugins/list")
    theirs = CockpitEcho(int(cockpit_port))
    for client in (ours, local, theirs):
        block(client, WARMUP, [])
    our_times, local_times, their_times = [], [], []
    for _ in range(BLOCKS):
        block(ours, BLOCK, our_times)
        block(local, BLOCK, local_times)
        block(theirs, BLOCK, their_times)
    print(f"ours_p50_us {p50_us(our_times):.1f}")
    print(f"hub_local_p50_us {p50_us(local_times):.1f}")
    print(f"cockpit_p50_us {p50_us(their_times):.1f}")
    # Idle: both connected, nothing asked for a moment.
    time.sleep(1)
    hub_side = [int(p) for p in hub_pids.split(",")]
    # The row compares cockpit-ws and cockpit-bridge; the helpers the bridge
    # starts for its session (a D-Bus daemon, an ssh agent) are named apart.
    cockpit_side, helpers = [], []
    for pid in descendants(int(cockpit_ws)):
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
        (cockpit_side if name in ("cockpit-ws", "cockpit-bridge") else helpers).append((pid, name))
    print(f"ours_pss_kib {pss_kib(hub_side)}")
    print(f"hub_pss_kib {pss_kib(hub_side[:1])}")
    print(f"agent_pss_kib {pss_kib(hub_side[1:])}")
    print(f"cockpit_pss_kib {pss_kib(p for p, _ in cockpit_side)}")
    print(f"cockpit_processes {','.join(n for _, n in cockpit_side)}")
    print(f"cockpit_helpers {pss_kib(p for p, _ in helpers) / 1024:.2f} MiB ({', '.join(n for _, n in helpers)})")

if __name__ == "__main__":
    main()

"""Stands in for the service manager's notification socket.

Usage: notify_listen.py SOCKET_PATH CMDLINE_PART...
Receives one datagram, prints it, then for each CMDLINE_PART prints whether a
process whose command line contains it was running at that moment.
"""
import os
import socket
import sys

path = sys.argv[1]
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
sock.settimeout(120)
data = sock.recv(4096)
cmdlines = []
for pid in os.listdir("/proc"):
    if pid.isdigit():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdlines.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            pass
print(data.decode(), flush=True)
for part in sys.argv[2:]:
    print(f"{part} running={any(part in c for c in cmdlines)}", flush=True)

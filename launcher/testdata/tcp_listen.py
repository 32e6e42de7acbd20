"""Listens on a free loopback port, prints it, and waits until killed."""
import socket
import time

sock = socket.socket()
sock.bind(("127.0.0.1", 0))
sock.listen(1)
print(sock.getsockname()[1], flush=True)
while True:
    time.sleep(60)

#!/usr/bin/env python3
"""A host program for an rqvel station's TCP host port (docs/HOST-PROTOCOL.md).

It asks the station's version, sets the data rate and the framing, sends one message and
prints what the station receives until the end of the message has arrived (or the time is up).
On a station with loopback audio the station hears its own transmission:

    rqvel --headless --audio loopback --host-tcp 4000 &
    python3 host_example.py --port 4000

Exit status: 0 when the message came back whole, 1 otherwise.
"""
import argparse
import socket
import sys
import time


class Station:
    """The host port's byte stream: replies to commands and received message bytes."""

    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port), timeout=5)
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data)

    def read_until(self, marker, seconds):
        """Bytes up to and including `marker`; None when it did not come in time."""
        end = time.monotonic() + seconds
        while marker not in self.pending:
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                more = self.sock.recv(4096)
            except socket.timeout:
                return None
            if not more:
                return None
            self.pending += more
        at = self.pending.index(marker) + len(marker)
        data, self.pending = self.pending[:at], self.pending[at:]
        return data

    def query(self, command):
        """A query's reply: the command's own text, the value, CR LF."""
        self.send(command.encode() + b"\r\n")
        reply = self.read_until(b"\r\n", 3)
        if reply is None or not reply.startswith(command.encode()):
            raise RuntimeError("no reply to %s (got %r)" % (command, reply))
        return reply[len(command):-2].decode()

    def set(self, command):
        """A setting command has no reply; a query after it shows it was taken."""
        self.send(command.encode() + b"\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--message", default="HELLO FROM A HOST PROGRAM\r\n")
    parser.add_argument("--wait", type=float, default=30, help="seconds to wait for the message to come back")
    args = parser.parse_args()

    station = Station(args.host, args.port)
    print("version:", station.query("<<CMD:VER?>>"))
    station.set("<<CMD:DATA RATE>>2400S")
    station.set("<<CMD:MODE SYNC_EOM>>")
    print("data rate:", station.query("<<CMD:DATA RATE?>>"), "framing:", station.query("<<CMD:MODE?>>"))

    # A message is the bytes the host writes, ended by a pause of 150 ms. It must not begin
    # with "<<CMD:" nor hold "<>" or ">>": such text is answered with an error reply.
    message = args.message.encode()
    station.send(message)
    # In SYNC_EOM the station hands over exactly the message bytes (end pattern removed).
    received = station.read_until(message, args.wait)
    print("received:", repr(received))
    station.sock.close()
    return 0 if received == message else 1


if __name__ == "__main__":
    sys.exit(main())

"""Two portmapper calls over UDP, as small as ONC RPC allows, for checking a network's rpcbind
without an RPC server of our own (run on a PC of the private network):

    rpc_probe.py set PROGRAM VERSION PORT   registers PROGRAM (over TCP at PORT) on this PC's
                                            rpcbind; prints "set"
    rpc_probe.py ping BROADCAST_ADDRESS     asks every portmapper on the link, as discovery
                                            tools do; prints the address of each that answers

Status 1 with one line on stderr when the call is refused or unanswered.
"""
import socket
import struct
import sys
import time

PORTMAPPER_PORT = 111
PORTMAPPER_PROGRAM = 100000
PORTMAPPER_VERSION = 2
RPC_VERSION = 2
CALL, REPLY = 0, 1
MSG_ACCEPTED, SUCCESS = 0, 0
AUTH_NONE = 0
PROCEDURE_NULL, PROCEDURE_SET = 0, 1
PROTOCOL_TCP = 6
# rpcbind takes a registration only from a loopback address with a port below 1024.
RESERVED_PORTS = range(1023, 600, -1)
ANSWER_WAIT_S = 2


def call(xid, procedure, arguments=b""):
    """A portmapper call: header, no credentials, no verifier, then the arguments."""
    return struct.pack(">6I4I", xid, CALL, RPC_VERSION, PORTMAPPER_PROGRAM, PORTMAPPER_VERSION,
                       procedure, AUTH_NONE, 0, AUTH_NONE, 0) + arguments


def accepted_result(reply, xid):
    """The result words of a successful reply to `xid`, or None for any other datagram."""
    if len(reply) < 24:
        return None
    got_xid, kind, status, _flavour, verifier_length = struct.unpack(">5I", reply[:20])
    if (got_xid, kind, status) != (xid, REPLY, MSG_ACCEPTED) or verifier_length > 400:
        return None
    body = reply[20 + (verifier_length + 3) // 4 * 4:]
    if len(body) < 4 or struct.unpack(">I", body[:4])[0] != SUCCESS:
        return None
    return body[4:]


def bound_to_reserved_port():
    for port in RESERVED_PORTS:
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            udp.bind(("127.0.0.1", port))
            return udp
        except OSError:
            udp.close()
    raise SystemExit("rpc_probe: no free port below 1024 to register from")


def register(program, version, port):
    xid = 1
    with bound_to_reserved_port() as udp:
        udp.settimeout(ANSWER_WAIT_S)
        arguments = struct.pack(">4I", program, version, PROTOCOL_TCP, port)
        udp.sendto(call(xid, PROCEDURE_SET, arguments), ("127.0.0.1", PORTMAPPER_PORT))
        try:
            result = accepted_result(udp.recv(4096), xid)
        except socket.timeout:
            raise SystemExit("rpc_probe: no rpcbind answered on this PC") from None
    if result != struct.pack(">I", 1):
        raise SystemExit(f"rpc_probe: rpcbind refused to register program {program}")
    print("set")


def ping(broadcast_address):
    xid = 2
    answered = set()
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
        udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        udp.sendto(call(xid, PROCEDURE_NULL), (broadcast_address, PORTMAPPER_PORT))
        deadline = time.monotonic() + ANSWER_WAIT_S
        while True:
            udp.settimeout(max(deadline - time.monotonic(), 0.001))
            try:
                reply, (address, _port) = udp.recvfrom(4096)
            except socket.timeout:
                break
            if accepted_result(reply, xid) is not None:
                answered.add(address)
    if not answered:
        raise SystemExit(f"rpc_probe: no portmapper answered at {broadcast_address}")
    print("\n".join(sorted(answered)))


def main(args):
    if args[:1] == ["set"] and len(args) == 4:
        register(*map(int, args[1:]))
    elif args[:1] == ["ping"] and len(args) == 2:
        ping(args[1])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])

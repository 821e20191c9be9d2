"""A raw SCPI client of `varnel serve` over a loopback socket, for the tests that drive it
without PyVISA."""
import socket

TIMEOUT_S = 10


class Client:
    """A raw SCPI connection: lines out, lines in."""

    def __init__(self, server):
        self.socket = socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT_S)
        self.reader = self.socket.makefile("rb")

    def send(self, data):
        self.socket.sendall(data if isinstance(data, bytes) else data.encode() + b"\n")

    def query(self, text):
        self.send(text)
        return self.read_line()

    def read_line(self):
        return self.reader.readline().decode().rstrip("\n")

    def read_response(self):
        """One response: a line, or a definite-length block (#<n><length><bytes>) and its newline,
        whose bytes may hold newlines of their own."""
        if self.reader.peek(1)[:1] != b"#":
            return self.read_line()
        head = self.reader.read(2)
        length = self.reader.read(int(head[1:2]))
        block = self.reader.read(int(length))
        assert self.reader.read(1) == b"\n", "a block ends its response"
        return (head + length + block).decode(errors="replace")

    def closed_by_server(self):
        try:
            return self.socket.recv(1) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.reader.close()
        self.socket.close()

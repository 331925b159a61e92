# SPDX-License-Identifier: MIT
"""A WebSocket client of text messages (RFC 6455), enough for WebDriver BiDi on 127.0.0.1:
the handshake, masked frames out, fragmented frames in, pings answered. Standard library alone."""

import base64
import hashlib
import os
import socket
import struct

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"  # RFC 6455's key suffix
OP_CONTINUATION, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0, 1, 2, 8, 9, 10
FINAL = 0x80
MASKED = 0x80
LENGTH_16, LENGTH_64 = 126, 127


class WebSocketError(Exception):
    pass


class WebSocket:
    def __init__(self, host, port, path, timeout=30):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (
            "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)
        )
        self.sock.sendall(request.encode())
        self.buffer = b""
        self.partial = b""  # the fragments of a message so far
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        if " 101 " not in lines[0] + " ":
            raise WebSocketError("the server refused the WebSocket: " + lines[0])
        expected = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        accept = [line.split(":", 1)[1].strip() for line in lines[1:]
                  if line.lower().startswith("sec-websocket-accept:")]
        if accept != [expected]:
            raise WebSocketError("the server's handshake does not match the key")

    def _fill(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise WebSocketError("the server closed the connection")
        self.buffer += chunk

    def _frame(self):
        """The first whole frame in the buffer, taken out of it: (first byte, payload), or
        None while it has not all come (a timeout then loses nothing)."""
        data = self.buffer
        if len(data) < 2:
            return None
        length, at = data[1] & 0x7F, 2
        if length == LENGTH_16:
            if len(data) < 4:
                return None
            length, at = struct.unpack(">H", data[2:4])[0], 4
        elif length == LENGTH_64:
            if len(data) < 10:
                return None
            length, at = struct.unpack(">Q", data[2:10])[0], 10
        mask = None
        if data[1] & MASKED:
            mask, at = data[at:at + 4], at + 4
        if len(data) < at + length:
            return None
        payload, self.buffer = data[at:at + length], data[at + length:]
        if mask:
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        return data[0], payload

    def _send_frame(self, opcode, payload):
        head = bytes([FINAL | opcode])
        if len(payload) < LENGTH_16:
            head += bytes([MASKED | len(payload)])
        elif len(payload) < 1 << 16:
            head += bytes([MASKED | LENGTH_16]) + struct.pack(">H", len(payload))
        else:
            head += bytes([MASKED | LENGTH_64]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def send(self, text):
        self._send_frame(OP_TEXT, text.encode())

    def receive(self, timeout):
        """The next text message; raises socket.timeout when none comes within `timeout` s."""
        self.sock.settimeout(timeout)
        while True:
            frame = self._frame()
            if frame is None:
                self._fill()
                continue
            first, payload = frame
            opcode = first & 0x0F
            if opcode == OP_PING:
                self._send_frame(OP_PONG, payload)
            elif opcode == OP_CLOSE:
                raise WebSocketError("the server closed the WebSocket")
            elif opcode in (OP_TEXT, OP_BINARY, OP_CONTINUATION):
                self.partial += payload
                if first & FINAL:
                    message, self.partial = self.partial, b""
                    return message.decode()

    def close(self):
        try:
            self._send_frame(OP_CLOSE, b"")
        except OSError:
            pass
        self.sock.close()

#!/usr/bin/python3
"""The TLS side of the Windows test programs' loopback servers under Wine.

Wine's Schannel can be a TLS client but cannot serve a certificate, so a
Windows test server (tests/support/loopback_http_core.cpp) that should speak
TLS listens in plain TCP and asks this Linux process, on its control port, to
serve TLS for it: the client under test then runs its real Schannel
handshake, certificate checks and HTTP over TLS against this process, which
passes the bytes on unchanged (delays, stalls and cuts included) to the
Windows server. scripts/test-windows starts it; nothing else uses it.

Control protocol, one TCP connection per served port, on 127.0.0.1:
    -> "forward <plain port> <wanted TLS port or 0>\\n"
    <- "ok <TLS port>\\n"   or   "fail <reason>\\n"
The TLS port is served until that control connection closes (the Windows
server ended, or its process did).

    tls_front.py CERT_CHAIN KEY PORT_FILE
Listens for control connections on a port chosen by the system and writes it
to PORT_FILE; runs until killed.
"""
import asyncio
import os
import socket
import ssl
import sys


async def pump(reader, writer):
    """Copies until the end; a reset on one side resets the other."""
    reset = False
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, ssl.SSLError, OSError):
        reset = True
    finally:
        try:
            if reset:
                writer.transport.abort()
            else:
                writer.close()
        except Exception:
            pass


def make_serve(plain_port):
    async def serve(tls_reader, tls_writer):
        try:
            plain_reader, plain_writer = await asyncio.open_connection("127.0.0.1", plain_port)
        except OSError:
            tls_writer.close()
            return
        await asyncio.gather(pump(tls_reader, plain_writer), pump(plain_reader, tls_writer))

    return serve


def main():
    cert, key, port_file = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    async def control(reader, writer):
        server = None
        try:
            line = (await reader.readline()).decode("ascii", "replace").split()
            if len(line) != 3 or line[0] != "forward":
                writer.write(b"fail bad request\n")
                return
            plain, wanted = int(line[1]), int(line[2])
            try:
                server = await asyncio.start_server(make_serve(plain), "127.0.0.1", wanted, ssl=context,
                                                    reuse_address=True)
            except OSError as e:
                writer.write(("fail %s\n" % e.strerror).encode("ascii", "replace"))
                return
            port = server.sockets[0].getsockname()[1]
            writer.write(b"ok %d\n" % port)
            await writer.drain()
            await reader.read()  # until the Windows side closes
        except (ConnectionError, ValueError, OSError):
            pass
        finally:
            if server is not None:
                server.close()
            writer.close()

    async def run():
        control_server = await asyncio.start_server(control, "127.0.0.1", 0)
        port = control_server.sockets[0].getsockname()[1]
        tmp = port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, port_file)
        async with control_server:
            await control_server.serve_forever()

    asyncio.run(run())


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 that holds everything it sends back to its
clients, over all their connections together, to one rate: a server whose
uplink is full, unlike nginx's limit_rate, which holds each request alone.
Usage: rate_limited_proxy.py LISTEN_PORT TARGET_PORT BYTES_PER_SECOND [COUNT_FILE]
Prints "listening" once it accepts connections; keeps the number of bytes
sent so far in COUNT_FILE when given, at most 0.1 s old while bytes flow
and exact once every connection that carried them has closed."""
import asyncio, os, sys, time

listen_port, target_port, rate = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
count_file = sys.argv[4] if len(sys.argv) > 4 else None
CHUNK = 64 * 1024
BURST = 0.05  # seconds of unused rate that may be spent at once


class Uplink:
    """Virtual finish times: each chunk is sent once the link would have
    carried every byte before it at the rate."""

    def __init__(self):
        self.free_at = time.monotonic()
        self.sent = 0
        self.reported_at = 0.0

    def report(self, now):
        if count_file:
            self.reported_at = now
            with open(count_file + ".new", "w") as out:
                out.write(str(self.sent))
            os.replace(count_file + ".new", count_file)

    async def carry(self, size):
        now = time.monotonic()
        self.sent += size
        if now - self.reported_at > 0.1:
            self.report(now)
        self.free_at = max(self.free_at, now - BURST) + size / rate
        if self.free_at > now:
            await asyncio.sleep(self.free_at - now)


uplink = Uplink()


async def pump(reader, writer, limited):
    try:
        while data := await reader.read(CHUNK):
            if limited:
                await uplink.carry(len(data))
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        writer.close()
        if limited:
            uplink.report(time.monotonic())


async def serve(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer, False), pump(server_reader, client_writer, True))


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", listen_port)
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
